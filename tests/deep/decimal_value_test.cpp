// Decimal texts as numbers: equal values in other notations, significant digits, and 2 / x
// rounded to a number of digits (checked against MPFR's own reading of the result).
#include <gtest/gtest.h>
#include <mpfr.h>

#include <string>

#include "deep/deep.h"
#include "deep/deep_mpfr.h"

namespace {

struct SameCase {
    const char* a;
    const char* b;
    bool same;
};

class SameDecimalValueTest : public testing::TestWithParam<SameCase> {};

TEST_P(SameDecimalValueTest, ComparesValuesNotTexts) {
    const SameCase& c = GetParam();
    EXPECT_EQ(deep::SameDecimalValue(c.a, c.b), c.same) << c.a << " vs " << c.b;
    EXPECT_EQ(deep::SameDecimalValue(c.b, c.a), c.same) << c.b << " vs " << c.a;
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, SameDecimalValueTest,
    testing::Values(SameCase{"1e-5", "1.0000000000000000000e-5", true},
                    SameCase{"0.00001", "1e-5", true}, SameCase{"1,5", "15e-1", true},
                    SameCase{"+2", "2.000", true}, SameCase{"0", "-0.000e7", true},
                    SameCase{"100", "1e2", true}, SameCase{"1e-5", "1.0000000000000000001e-5", false},
                    SameCase{"-1", "1", false}, SameCase{"1e2", "1e3", false},
                    SameCase{"10", "1", false}, SameCase{"1", "x", false}));

TEST(SignificantDigits, CountFromTheFirstDigitOtherThanZero) {
    EXPECT_EQ(deep::SignificantDigits("1.00e050"), 3);
    EXPECT_EQ(deep::SignificantDigits("0.00500"), 3);
    EXPECT_EQ(deep::SignificantDigits("-5000"), 4);
    EXPECT_EQ(deep::SignificantDigits("12,3"), 3);
    EXPECT_EQ(deep::SignificantDigits("0"), 0);
    EXPECT_EQ(deep::SignificantDigits("0.000e9"), 0);
}

// The text has exactly the digits asked for and is 2 / x correctly rounded to them: it is
// within half a unit of its last digit from 2 / x computed in MPFR at far more bits.
TEST(TwoOverDecimal, RoundsToTheDigitsAskedFor) {
    for (const char* x : {"3", "7e905", "1.00E50", "6", "0.5", "9.87654321e-100000", "1,5"}) {
        for (int64_t digits : {1, 2, 20, 22, 45}) {
            const std::string q = deep::TwoOverDecimal(x, digits);
            EXPECT_EQ(deep::SignificantDigits(q), digits) << q;
            ASSERT_EQ(deep::CheckDecimalText(q), deep::DecimalText::Number) << q;
            deep::detail::Mpfr exact(600), written(600), half(600);
            deep::detail::ReadDecimal(exact.get(), x);
            mpfr_ui_div(exact.get(), 2, exact.get(), MPFR_RNDN);
            deep::detail::ReadDecimal(written.get(), q);
            // half a unit of the last digit: 0.5 * 10^(exponent of q's first digit - digits + 1)
            const std::string e = q.substr(q.find('e') + 1);
            const long exponent = std::stol(e) - static_cast<long>(digits) + 1;
            deep::detail::ReadDecimal(half.get(), "5e" + std::to_string(exponent - 1));
            mpfr_sub(written.get(), written.get(), exact.get(), MPFR_RNDN);
            mpfr_abs(written.get(), written.get(), MPFR_RNDN);
            EXPECT_LE(mpfr_cmp(written.get(), half.get()), 0) << x << " to " << digits << ": " << q;
        }
    }
    EXPECT_EQ(deep::TwoOverDecimal("3", 5), "6.6667e-1");
    EXPECT_EQ(deep::TwoOverDecimal("2e-50", 1), "1e+50");
}

}  // namespace
