/*
 * Checks the arbitrary-precision side of deep views against MPFR's own parser and against orbits
 * that can be followed by hand. Decimal texts are first classified, then read into MPFR numbers; a
 * view keeps its middle and radius as such texts, so a radius like 1e-500, far below the range of
 * a double, is not lost. The precision is worked out from the view by one call and handed to the
 * orbit computation by the caller. Both the reference orbit and the full-precision loop return an
 * empty optional when the stop flag ends them. Several tests use c = -1, whose orbit 0, -1, 0, -1
 * never escapes, so only the limit or the stop can end it.
 */
#include "render/deep.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "render/deep_mpfr.h"
#include "render/kernel.h"

namespace render {
namespace {

using deep::Mpfr;

// The checked build runs the full-precision loop many times slower: it compares fewer
// pixels there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCheckedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kCheckedBuild = true;
#else
constexpr bool kCheckedBuild = false;
#endif
#else
constexpr bool kCheckedBuild = false;
#endif

// Decimal texts

struct TextCase {
    const char* text;
    DecimalText expected;
    // True only for a text that is a number in range and above zero: 1e1000000 is expected to give
    // false, just as -0 and malformed texts are.
    bool positive;
};

// The range is judged by the value, not by the written exponent: 0,1e-1000000 equals 1e-1000001
// and still fits, while 0,01e-1000000 equals 1e-1000002 and does not.
const TextCase kTexts[] = {
    {"0", DecimalText::Number, false},
    {"-0", DecimalText::Number, false},
    {"0,000e-99999999999", DecimalText::Number, false},  // zero is never out of range
    {"-0,75", DecimalText::Number, false},
    {"+1.5", DecimalText::Number, true},
    {"2e-1000", DecimalText::Number, true},
    {"1,5E-3000", DecimalText::Number, true},
    {"1e+5", DecimalText::Number, true},
    {"1E0", DecimalText::Number, true},
    {".5", DecimalText::Number, true},
    {",5", DecimalText::Number, true},
    {"5.", DecimalText::Number, true},
    {"-000123,4500", DecimalText::Number, false},
    {"0.00000000000000000000000000000000000000000000000000001", DecimalText::Number, true},
    {"-1.401155189092050600e-0000000000000000000000000000000000", DecimalText::Number, false},
    // The limit: sizes below 10^1000000 and down to 10^-1000001.
    {"1e999999", DecimalText::Number, true},
    {"9.99e999999", DecimalText::Number, true},
    {"1e1000000", DecimalText::OutOfRange, false},
    {"0,1e-1000000", DecimalText::Number, true},
    {"1e-1000001", DecimalText::Number, true},
    {"0,01e-1000000", DecimalText::OutOfRange, false},
    {"1e-1000002", DecimalText::OutOfRange, false},
    {"1e-999999999", DecimalText::OutOfRange, false},
    {"-1e99999999999999999999999999999999999999", DecimalText::OutOfRange, false},
    {"1e-99999999999999999999999999999999999999", DecimalText::OutOfRange, false},
    {"", DecimalText::NotANumber, false},
    {"-", DecimalText::NotANumber, false},
    {"+", DecimalText::NotANumber, false},
    {".", DecimalText::NotANumber, false},
    {",", DecimalText::NotANumber, false},
    {"-.e5", DecimalText::NotANumber, false},
    {"e5", DecimalText::NotANumber, false},
    {"1e", DecimalText::NotANumber, false},
    {"1e+", DecimalText::NotANumber, false},
    {"1e-", DecimalText::NotANumber, false},
    {"1e5.0", DecimalText::NotANumber, false},
    {"1.2.3", DecimalText::NotANumber, false},
    {"1,2.3", DecimalText::NotANumber, false},
    {"--1", DecimalText::NotANumber, false},
    {"+-1", DecimalText::NotANumber, false},
    {" 1", DecimalText::NotANumber, false},
    {"1 ", DecimalText::NotANumber, false},
    {"0x10", DecimalText::NotANumber, false},
    {"inf", DecimalText::NotANumber, false},
    {"nan", DecimalText::NotANumber, false},
    {"1e5e5", DecimalText::NotANumber, false},
    {"1d5", DecimalText::NotANumber, false},
    {"½", DecimalText::NotANumber, false},
};

class DeepTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(DeepTextTest, ChecksTheText) {
    const TextCase& c = GetParam();
    // The suite has no name generator, so cases are named by index; the quoted text tells which
    // one failed and makes outer blanks visible.
    EXPECT_EQ(CheckDecimalText(c.text), c.expected) << '"' << c.text << '"';
    EXPECT_EQ(IsPositiveDecimalText(c.text), c.positive) << '"' << c.text << '"';
}

INSTANTIATE_TEST_SUITE_P(Texts, DeepTextTest, ::testing::ValuesIn(kTexts));

// The value MPFR reads from the same text with a point, at 200 bits.
bool ReadsAsMpfrDoes(const std::string& text) {
    std::string withPoint = text;
    // mpfr_set_str does not take a comma as a decimal point in every locale, so the reference
    // value is read from a text with a point.
    for (char& ch : withPoint) {
        if (ch == ',') ch = '.';
    }
    Mpfr ours(200), theirs(200);
    deep::ReadDecimal(ours.get(), text);
    mpfr_set_str(theirs.get(), withPoint.c_str(), 10, MPFR_RNDN);
    // mpfr_equal_p holds -0 and +0 equal, so the sign bits are compared as well; otherwise "-0"
    // could lose its sign unnoticed.
    return mpfr_equal_p(ours.get(), theirs.get()) &&
           mpfr_signbit(ours.get()) == mpfr_signbit(theirs.get());
}

TEST(DeepText, ReadsEveryDigitAndTheExponent) {
    for (const char* text : {"-0,75", "2e-1000", "1,5E-3000", "-1e-99999", "0,1e-999999", "-0",
                             "123456789012345678901234567890,123456789e-40", "5."}) {
        EXPECT_TRUE(ReadsAsMpfrDoes(text)) << text;
    }
    // 3000 digits: the last one still moves the value at a precision that holds them.
    std::string digits = "0,";
    for (int k = 0; k < 3000; ++k) digits += static_cast<char>('0' + (k * 7 + 3) % 10);
    // The texts have 3001 decimals, which need about 3001 * 3.32 = 9969 bits; 10100 bits keep a
    // difference of 1 in the last decimal apart.
    Mpfr a(10100), b(10100);
    deep::ReadDecimal(a.get(), digits + "1");
    deep::ReadDecimal(b.get(), digits + "2");
    EXPECT_FALSE(mpfr_equal_p(a.get(), b.get()));
    EXPECT_TRUE(ReadsAsMpfrDoes(digits + "5e-7"));
}

TEST(DeepText, PrecisionFollowsTheSpacingAndThePicture) {
    DeepView v{"-0,75", "0,1", "1e-100", 640, 360, 1000};
    const int64_t shallow = DeepPrecisionBits(v);
    // log2(2 / 5.6e-103) = 341.3, 10 bits for 640, 64 more.
    EXPECT_GE(shallow, 341 + 10 + 64);
    EXPECT_LE(shallow, 344 + 10 + 64);
    v.radius = "1e-100000";
    const double decade = std::log2(10.0);
    // From 1e-100 to 1e-100000 the radius shrinks by 99900 decades of about 3.32 bits each; the
    // tolerance of 2 absorbs rounding to whole bits.
    EXPECT_NEAR(DeepPrecisionBits(v) - shallow, 99900 * decade, 2);
    v.width = 2560;
    // The radius is still 1e-100000 here, and four times the width adds log2(4) = 2 bits.
    EXPECT_NEAR(DeepPrecisionBits(v) - shallow, 99900 * decade + 2, 2);
    // A middle far from 0 needs its own bits above the spacing.
    v = {"1e30", "0", "1e-100", 640, 360, 1000};
    // The width is back at 640, so the result compares with the first view again: the middle's
    // log2(1e30) takes the place of the single bit that the 2 in log2(2 / spacing) gave.
    EXPECT_NEAR(DeepPrecisionBits(v) - shallow, 30 * decade - 1, 2);
}

// Stopping

TEST(DeepStop, ReferenceOrbitEndsOnTheStop) {
    // c = -1 never escapes: without the stop the orbit would run to the limit.
    const DeepView v{"-1", "0", "1e-500", 9, 5, 2'000'000'000};
    std::atomic<bool> stop{false};
    std::vector<int64_t> progress;
    const auto report = [&](int64_t done) {
        progress.push_back(done);
        // The flag is raised from inside the progress callback, so the stop comes at a known step
        // and the test needs no second thread or timing.
        if (done >= 5000) stop = true;
    };
    EXPECT_FALSE(ComputeDeepReference(v, DeepPrecisionBits(v), &stop, report).has_value());
    ASSERT_FALSE(progress.empty());
    EXPECT_GE(progress.back(), 5000);
    // The last report must lie from 5000 to 5999, so reports have to come often enough and cease
    // soon after the flag is set.
    EXPECT_LT(progress.back(), 6000);
    for (std::size_t k = 1; k < progress.size(); ++k) EXPECT_GT(progress[k], progress[k - 1]);
}

TEST(DeepStop, ReferenceOrbitReportsItsEnd) {
    const DeepView v{"-1", "0", "1e-500", 9, 5, 1000};
    int64_t last = 0;
    const auto reference =
        ComputeDeepReference(v, DeepPrecisionBits(v), nullptr, [&](int64_t done) { last = done; });
    ASSERT_TRUE(reference.has_value());
    EXPECT_EQ(last, 1000);
    // The orbit holds its start as well as its 1000 steps, Z0 to Z1000. The zeros sit at the even
    // indices 0, 2, ..., 1000, which makes 501 tiny entries.
    EXPECT_EQ(reference->Length(), 1001);
    // Z alternates between exactly 0 and -1: every other value is listed as tiny.
    EXPECT_EQ(reference->tiny.size(), 501u);
}

TEST(DeepStop, FullPrecisionLoopEndsOnTheStop) {
    const DeepView v{"-1", "0", "1e-20", 9, 5, 2'000'000'000};
    // Set before the call: a loop that ignored the flag would go on for two billion steps, as the
    // points this close to -1 do not escape either.
    std::atomic<bool> stop{true};
    EXPECT_FALSE(FullPrecisionCount(v, 1, 1, 200, &stop).has_value());
}

// The middle row of a three-row picture is the middle itself. Points whose orbits are
// exact in binary: the limit, |z|^2 = 4 exactly (no escape), and escapes by the rule.
struct PointCase {
    const char* re;
    const char* im;
    int32_t expected;
};

// The count is the step at which |z|^2 first exceeds 4, or the limit of 100. For c = 1 the orbit
// is 1, 2, 5: 2 gives exactly 4 and goes on, 5 escapes, so the count is 3. For c = 0,5 it is 0.5,
// 0.75, 1.06, 1.63, 3.15, hence 5.
const PointCase kPoints[] = {
    {"0", "0", 100}, {"-1", "0", 100}, {"0,25", "0", 100},     {"-2", "0", 100},
    {"0", "2", 2},   {"1", "0", 3},    {"-2,5", "0", 1},       {"0", "1", 100},
    {"0,5", "0", 5}, {"3e5", "0", 1},  {"-1e-5000", "1", 100},
};

class FullPrecisionPointTest : public ::testing::TestWithParam<PointCase> {};

TEST_P(FullPrecisionPointTest, CountsByTheWindowsRule) {
    const PointCase& c = GetParam();
    const DeepView v{c.re, c.im, "1e-30", 1, 3, 100};
    // Column 0 of one and row 1 of three is the exact middle, so the radius does not shift the
    // point. An empty optional would fail the comparison too.
    EXPECT_EQ(FullPrecisionCount(v, 0, 1, 128), c.expected);
    // The same count is required at a much higher precision, so it may not hinge on the number of
    // bits.
    EXPECT_EQ(FullPrecisionCount(v, 0, 1, 4000), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Points, FullPrecisionPointTest, ::testing::ValuesIn(kPoints));

}  // namespace
}  // namespace render
