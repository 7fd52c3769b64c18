// Checked arithmetic: the operation that would trap raises, quiet NaNs pass.
#include "platform/fp.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>

namespace {

// These limits feed the table below: kMax is the largest finite double, so kMax + kMax must
// overflow, while kInf is already infinite and adding 1 to it loses nothing.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kMax = std::numeric_limits<double>::max();

// What an operation raised: its kind and message; an empty message when it passed.
struct Outcome {
    // A passing operation has no kind of its own, so kPasses borrows Message. The empty text is
    // what separates it from a raised error of that kind.
    platform::ErrorKind kind;
    std::string message;
    // Compares kind and text, so a case also fails when the right kind comes with another wording.
    bool operator==(const Outcome&) const = default;
};

// gtest finds this by argument-dependent lookup. Without it, a failed comparison would print the
// raw bytes of the struct.
void PrintTo(const Outcome& o, std::ostream* os) {
    *os << "kind " << static_cast<int>(o.kind) << " \"" << o.message << '"';
}

const Outcome kPasses{platform::ErrorKind::Message, ""};
const Outcome kOverflow{platform::ErrorKind::Overflow, "Floating point overflow"};
const Outcome kInvalid{platform::ErrorKind::InvalidOperation, "Invalid floating point operation"};
const Outcome kDivByZero{platform::ErrorKind::DivisionByZero, "Floating point division by zero"};

// Turns a raised error into a value that the table can compare. The number computed by op is
// dropped, so these cases check what is raised and not the arithmetic. An exception of another
// type is not caught here and fails the test.
Outcome OutcomeOf(double (*op)(double, double), double a, double b) {
    try {
        op(a, b);
    } catch (const platform::Error& e) {
        return {e.kind(), e.what()};
    }
    return kPasses;
}

struct OpCase {
    const char* name;
    double (*op)(double, double);
    double a, b;
    Outcome outcome;
};

class CheckedOperation : public ::testing::TestWithParam<OpCase> {};

TEST_P(CheckedOperation, RaisesExactlyWhereHardwareWouldTrap) {
    const OpCase& c = GetParam();
    EXPECT_EQ(OutcomeOf(c.op, c.a, c.b), c.outcome);
}

// Overflow means a finite result that is too large: 1e200 * 1e200 is 1e400, above the limit of
// about 1.8e308. The product 1e-400 lies below the smallest denormal, becomes zero and passes.
// Infinity divided by zero passes as well, since only a finite nonzero dividend counts as division
// by zero, and 0 / 0 is invalid instead.
INSTANTIATE_TEST_SUITE_P(
    Table, CheckedOperation,
    ::testing::Values(OpCase{"AddFinite", platform::FAdd, 1.5, 2.25, kPasses},
                      OpCase{"AddOverflow", platform::FAdd, kMax, kMax, kOverflow},
                      OpCase{"AddInfinityPasses", platform::FAdd, kInf, 1, kPasses},
                      OpCase{"InfMinusInf", platform::FSub, kInf, kInf, kInvalid},
                      OpCase{"SubOverflow", platform::FSub, -kMax, kMax, kOverflow},
                      OpCase{"MulOverflow", platform::FMul, 1e200, 1e200, kOverflow},
                      OpCase{"ZeroTimesInf", platform::FMul, 0, kInf, kInvalid},
                      OpCase{"MulUnderflowPasses", platform::FMul, 1e-200, 1e-200, kPasses},
                      OpCase{"DivByZero", platform::FDiv, 1, 0, kDivByZero},
                      OpCase{"NegativeDivByZero", platform::FDiv, -3, -0.0, kDivByZero},
                      OpCase{"ZeroByZero", platform::FDiv, 0, 0, kInvalid},
                      OpCase{"InfByInf", platform::FDiv, kInf, kInf, kInvalid},
                      OpCase{"InfByZeroPasses", platform::FDiv, kInf, 0, kPasses},
                      OpCase{"DivOverflow", platform::FDiv, 1e300, 1e-300, kOverflow},
                      OpCase{"NanOperandsPass", platform::FAdd, kNan, 1, kPasses},
                      OpCase{"NanDividedByZeroPasses", platform::FDiv, kNan, 0, kPasses}),
    [](const auto& info) { return std::string(info.param.name); });

// A failed write is told apart by its kind and keeps the system's errno; a message alone is
// of the kind that says it all.
TEST(ErrorKinds, FileErrorsAndMessages) {
    const platform::FileError file("/tmp/x.png", "No space left on device", 28);
    EXPECT_EQ(file.kind(), platform::ErrorKind::File);
    EXPECT_EQ(file.systemError(), 28);
    // The constructor gets path and reason separately, and what() joins them with the path in
    // quotes.
    EXPECT_STREQ(file.what(), "Cannot write file \"/tmp/x.png\": No space left on device");
    const platform::Error message("\"abc\" is an invalid float");
    EXPECT_EQ(message.kind(), platform::ErrorKind::Message);
}

TEST(CheckedSqrt, NegativeIsInvalidNegativeZeroIsNot) {
    EXPECT_EQ(platform::FSqrt(4.0), 2.0);
    // -0.0 == 0.0 holds, so an equality check would miss a lost sign; signbit sees it.
    EXPECT_TRUE(std::signbit(platform::FSqrt(-0.0)));
    // A tiny negative value must raise too: the border is zero itself, with no tolerance.
    EXPECT_THROW(platform::FSqrt(-1e-300), platform::Error);
    EXPECT_TRUE(std::isnan(platform::FSqrt(kNan)));
}

TEST(Rounding, GoesToNearestWithTiesToEven) {
    // Halves are exact in binary, so these are true ties. Rounding half up would give 203 here,
    // and rounding away from zero would give -3 for -2.5.
    EXPECT_EQ(platform::FRound(202.5), 202);
    EXPECT_EQ(platform::FRound(203.5), 204);
    EXPECT_EQ(platform::FRound(-2.5), -2);
    // The next double above 2.5, hence no tie: it goes up to 3.
    EXPECT_EQ(platform::FRound(2.5000000000000004), 3);
    // -2^63 is exactly the lowest int64_t and must still be accepted.
    EXPECT_EQ(platform::FRound(-9223372036854775808.0), std::numeric_limits<int64_t>::min());
}

TEST(Rounding, OutsideTheRangeOrNanIsInvalid) {
    // The first value is 2^63, one more than the largest int64_t. The second is -2^63 - 2048, the
    // nearest double below the lowest one, so both borders are tested as tightly as doubles allow.
    for (double x : {9223372036854775808.0, -9223372036854777856.0, kInf, -kInf, kNan}) {
        try {
            platform::FRound(x);
            // Reached when nothing was raised. It records the failure with the value and lets the
            // loop go on to the next one.
            ADD_FAILURE() << x;
        } catch (const platform::Error& e) {
            EXPECT_EQ(e.kind(), platform::ErrorKind::InvalidOperation);
            EXPECT_STREQ(e.what(), "Invalid floating point operation");
        }
    }
}

}  // namespace
