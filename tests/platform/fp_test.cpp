// Checked arithmetic: the operation that would trap raises, quiet NaNs pass.
#include "platform/fp.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kMax = std::numeric_limits<double>::max();

std::string ErrorOf(double (*op)(double, double), double a, double b) {
    try {
        op(a, b);
    } catch (const platform::Error& e) {
        return e.what();
    }
    return "";
}

struct OpCase {
    const char* name;
    double (*op)(double, double);
    double a, b;
    const char* error;  // "" when the operation passes
};

class CheckedOperation : public ::testing::TestWithParam<OpCase> {};

TEST_P(CheckedOperation, RaisesExactlyWhereHardwareWouldTrap) {
    const OpCase& c = GetParam();
    EXPECT_EQ(ErrorOf(c.op, c.a, c.b), c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CheckedOperation,
    ::testing::Values(
        OpCase{"AddFinite", platform::FAdd, 1.5, 2.25, ""},
        OpCase{"AddOverflow", platform::FAdd, kMax, kMax, "Floating point overflow"},
        OpCase{"AddInfinityPasses", platform::FAdd, kInf, 1, ""},
        OpCase{"InfMinusInf", platform::FSub, kInf, kInf, "Invalid floating point operation"},
        OpCase{"SubOverflow", platform::FSub, -kMax, kMax, "Floating point overflow"},
        OpCase{"MulOverflow", platform::FMul, 1e200, 1e200, "Floating point overflow"},
        OpCase{"ZeroTimesInf", platform::FMul, 0, kInf, "Invalid floating point operation"},
        OpCase{"MulUnderflowPasses", platform::FMul, 1e-200, 1e-200, ""},
        OpCase{"DivByZero", platform::FDiv, 1, 0, "Floating point division by zero"},
        OpCase{"NegativeDivByZero", platform::FDiv, -3, -0.0, "Floating point division by zero"},
        OpCase{"ZeroByZero", platform::FDiv, 0, 0, "Invalid floating point operation"},
        OpCase{"InfByInf", platform::FDiv, kInf, kInf, "Invalid floating point operation"},
        OpCase{"InfByZeroPasses", platform::FDiv, kInf, 0, ""},
        OpCase{"DivOverflow", platform::FDiv, 1e300, 1e-300, "Floating point overflow"},
        OpCase{"NanOperandsPass", platform::FAdd, kNan, 1, ""},
        OpCase{"NanDividedByZeroPasses", platform::FDiv, kNan, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CheckedSqrt, NegativeIsInvalidNegativeZeroIsNot) {
    EXPECT_EQ(platform::FSqrt(4.0), 2.0);
    EXPECT_TRUE(std::signbit(platform::FSqrt(-0.0)));
    EXPECT_THROW(platform::FSqrt(-1e-300), platform::Error);
    EXPECT_TRUE(std::isnan(platform::FSqrt(kNan)));
}

TEST(Rounding, GoesToNearestWithTiesToEven) {
    EXPECT_EQ(platform::FRound(202.5), 202);
    EXPECT_EQ(platform::FRound(203.5), 204);
    EXPECT_EQ(platform::FRound(-2.5), -2);
    EXPECT_EQ(platform::FRound(2.5000000000000004), 3);
    EXPECT_EQ(platform::FRound(-9223372036854775808.0), std::numeric_limits<int64_t>::min());
}

TEST(Rounding, OutsideTheRangeOrNanIsInvalid) {
    for (double x : {9223372036854775808.0, -9223372036854777856.0, kInf, -kInf, kNan}) {
        try {
            platform::FRound(x);
            ADD_FAILURE() << x;
        } catch (const platform::Error& e) {
            EXPECT_STREQ(e.what(), "Invalid floating point operation");
        }
    }
}

}  // namespace
