// Tests of the numeric input module and the conversions Start uses.
// Expected values are literals, or come from std::from_chars / std::to_chars on literal
// texts, never from the code under test.
#include "input/numeric.h"

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <system_error>

#include "platform/fp.h"

namespace {

using input::FilterIntegerKey;
using input::FilterRealKey;
using input::IsNearZero;
using input::MapDecimalKey;
using input::RealToText;
using input::RoundToPowerOfTen;
using input::StartTextToInteger;
using input::StartTextToReal;
using input::TextToInteger;
using input::TextToReal;
using input::TextToRealOrFraction;

constexpr double kInf = std::numeric_limits<double>::infinity();
// NaN never compares equal, not even to itself, so an expectation holding this constant has to go
// through SameDouble; EXPECT_EQ on it would fail for a correct result.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Sentinels that show whether a function stored into its out parameters.
constexpr int32_t kUntouchedInt = 0x5A5A5A5A;
// Exactly representable in binary (.75 is 3/4), so a plain equality check can show that the
// variable was left alone. No table expects this number as a converted value, and a new case
// should not either.
constexpr double kUntouchedReal = 123456.75;

// Parses a literal decimal text with the standard library (correctly rounded).
double Parse(const std::string& s) {
    // from_chars leaves its output unchanged when it fails, so a bad literal returns 0.0 here
    // together with the failure recorded below.
    double v = 0.0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // EXPECT rather than ASSERT, because the fatal macros need a function returning void. The
    // check covers the error code but not where parsing stopped, so the text has to be a number up
    // to its last character, within the range of double and without a leading "+".
    EXPECT_EQ(r.ec, std::errc()) << s;
    return v;
}

// Shortest text that reads back as x (C locale independent).
std::string Shortest(double x) {
    // 64 bytes are ample: the shortest form of a double takes at most 24 characters, as in
    // "-2.2250738585072014e-308".
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, x);
    // to_chars writes no terminating zero, so the string is built from the two pointers. Passing
    // buf alone would read past the digits.
    return std::string(buf, r.ptr);
}

// Same bits, or both NaN.
::testing::AssertionResult SameDouble(double expected, double actual) {
    // Two NaNs match whatever their sign or payload. The "-nAN" case needs this, as its expected
    // value is the plain kNaN.
    if (std::isnan(expected) && std::isnan(actual)) return ::testing::AssertionSuccess();
    // 0.0 == -0.0 holds, so the sign bits are compared as well. Without that, "-0" converting to
    // +0.0 would pass unnoticed.
    if (expected == actual && std::signbit(expected) == std::signbit(actual)) {
        return ::testing::AssertionSuccess();
    }
    // An AssertionResult carries its own message, so a failing EXPECT_TRUE shows both numbers with
    // enough digits to tell neighbouring doubles apart, instead of just "false".
    return ::testing::AssertionFailure()
           << "expected " << Shortest(expected) << ", got " << Shortest(actual);
}

// Makes case texts fit for test output. Tabs become visible as \t, which matters because blanks
// and tabs are treated differently by the real scanner.
std::string Printable(const std::string& s) {
    std::string out;
    for (const char c : s) {
        if (c == '\t') {
            out += "\\t";
        } else {
            out.push_back(c);
        }
    }
    // The limit is measured after tabs are expanded. A text of 300 blanks is shown as its first 57
    // characters plus "...", 60 in all.
    return out.size() > 60 ? out.substr(0, 57) + "..." : out;
}

// Key filters

struct KeyCase {
    char key;
    // Left at 0 in the integer key table, since FilterIntegerKey takes no separator.
    char sep;
    // 0 means that the filter swallowed the key. Key 0 itself therefore looks the same before and
    // after.
    char expected;
};

std::ostream& operator<<(std::ostream& os, const KeyCase& c) {
    // Keys are printed as numbers because control codes are unreadable as characters. The step
    // through unsigned char keeps '\xE4' at 228; where char is signed, a direct cast to int would
    // print -28.
    return os << "key " << int(static_cast<unsigned char>(c.key)) << " sep '" << c.sep << "' -> "
              << int(static_cast<unsigned char>(c.expected));
}

// Empty on purpose: the parameter is all the state a case has. A separate fixture type per
// function keeps the tables apart, although several of them share one case struct.
class IntegerKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(IntegerKeyTest, Filters) {
    // The filter rewrites its argument in place and GetParam() returns a const reference, so it
    // works on a copy.
    char key = GetParam().key;
    FilterIntegerKey(key);
    EXPECT_EQ(int(static_cast<unsigned char>(key)),
              int(static_cast<unsigned char>(GetParam().expected)));
}

// The filter looks at one key at a time and is not the grammar of TextToInteger. '#' passes here
// although "#5" does not convert, while '-', '%', '&' and 'x' are swallowed although "-42",
// "%101", "&17" and "x1F" do convert.
INSTANTIATE_TEST_SUITE_P(
    Keys, IntegerKeyTest,
    ::testing::Values(KeyCase{8, 0, 8}, KeyCase{13, 0, 13}, KeyCase{27, 0, 27},
                      KeyCase{'#', 0, '#'}, KeyCase{'$', 0, '$'}, KeyCase{'0', 0, '0'},
                      KeyCase{'5', 0, '5'}, KeyCase{'9', 0, '9'}, KeyCase{'a', 0, 0},
                      KeyCase{' ', 0, 0}, KeyCase{'-', 0, 0}, KeyCase{'.', 0, 0},
                      KeyCase{',', 0, 0}, KeyCase{'+', 0, 0}, KeyCase{'E', 0, 0},
                      KeyCase{'e', 0, 0}, KeyCase{'x', 0, 0}, KeyCase{'/', 0, 0},
                      KeyCase{'\t', 0, 0}, KeyCase{1, 0, 0}, KeyCase{127, 0, 0}, KeyCase{'%', 0, 0},
                      KeyCase{'&', 0, 0}, KeyCase{'\xE4', 0, 0}, KeyCase{0, 0, 0}));

class MapDecimalKeyTest : public ::testing::TestWithParam<KeyCase> {};

// Unlike the filters, MapDecimalKey returns its result and swallows nothing: either decimal
// character becomes the separator and other keys come back as they were, including 'a', which
// FilterRealKey would turn into 0.
TEST_P(MapDecimalKeyTest, Maps) {
    EXPECT_EQ(MapDecimalKey(GetParam().key, GetParam().sep), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Keys, MapDecimalKeyTest,
                         ::testing::Values(KeyCase{',', ',', ','}, KeyCase{'.', ',', ','},
                                           KeyCase{',', '.', '.'}, KeyCase{'.', '.', '.'},
                                           KeyCase{'a', ',', 'a'}, KeyCase{'5', '.', '5'},
                                           KeyCase{'/', ',', '/'}, KeyCase{8, ',', 8},
                                           KeyCase{'.', '\'', '\''}));

class RealKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(RealKeyTest, Filters) {
    char key = GetParam().key;
    // Two effects show in one call: a decimal key is replaced by the separator, and a key outside
    // the accepted set becomes 0. With sep ',', '.' ends as ',' while '+' ends as 0.
    FilterRealKey(key, GetParam().sep);
    EXPECT_EQ(int(static_cast<unsigned char>(key)),
              int(static_cast<unsigned char>(GetParam().expected)));
}

// '/' passes so that fractions can be typed. '+' and 'i' are swallowed although TextToReal accepts
// "+1.5" and "inf", so such texts reach the converter by other means than these keys.
INSTANTIATE_TEST_SUITE_P(
    CommaSeparator, RealKeyTest,
    ::testing::Values(KeyCase{'.', ',', ','}, KeyCase{',', ',', ','}, KeyCase{8, ',', 8},
                      KeyCase{13, ',', 13}, KeyCase{27, ',', 27}, KeyCase{'#', ',', '#'},
                      KeyCase{'$', ',', '$'}, KeyCase{'-', ',', '-'}, KeyCase{'/', ',', '/'},
                      KeyCase{'0', ',', '0'}, KeyCase{'7', ',', '7'}, KeyCase{'9', ',', '9'},
                      KeyCase{'E', ',', 'E'}, KeyCase{'e', ',', 'e'}, KeyCase{'+', ',', 0},
                      KeyCase{' ', ',', 0}, KeyCase{'a', ',', 0}, KeyCase{'x', ',', 0},
                      KeyCase{'i', ',', 0}, KeyCase{'\t', ',', 0}, KeyCase{1, ',', 0},
                      KeyCase{'\xE4', ',', 0}));

// Repeats just the keys whose result could depend on the separator, plus a few that must not
// change with it.
INSTANTIATE_TEST_SUITE_P(PointSeparator, RealKeyTest,
                         ::testing::Values(KeyCase{'.', '.', '.'}, KeyCase{',', '.', '.'},
                                           KeyCase{'-', '.', '-'}, KeyCase{'e', '.', 'e'},
                                           KeyCase{'+', '.', 0}, KeyCase{' ', '.', 0}));

// A separator outside the filter's set is mapped and then swallowed.
INSTANTIATE_TEST_SUITE_P(OtherSeparator, RealKeyTest,
                         ::testing::Values(KeyCase{'.', '\'', 0}, KeyCase{',', '\'', 0},
                                           KeyCase{'1', '\'', '1'}));

// Integer text

struct IntCase {
    std::string text;
    bool ok;
    // 0 in the failing cases: a failed scan of a non-empty text stores 0 instead of leaving the
    // variable alone. Compare FractionCase, where a failure keeps the old value.
    int32_t value;
    // 0 on success. On failure it is the one-based index of the offending character, or the length
    // plus one when the text ends too early: "5#" gives 2 for the '#', and "$" gives 2 because a
    // digit is missing after it.
    int32_t position;
};

std::ostream& operator<<(std::ostream& os, const IntCase& c) {
    return os << "'" << Printable(c.text) << "' -> " << (c.ok ? "ok " : "fail ") << c.value << " @"
              << c.position;
}

class TextToIntegerTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(TextToIntegerTest, Scans) {
    const IntCase& c = GetParam();
    // Both variables start from a sentinel that no case expects, so a path that forgets to store
    // shows up even where the right answer is 0.
    int32_t value = kUntouchedInt;
    int32_t position = kUntouchedInt;
    EXPECT_EQ(TextToInteger(c.text, value, position), c.ok);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(position, c.position);
}

// "2147483648" is 2^31, one more than int32_t holds, yet it succeeds: the low 32 bits are kept,
// which read as INT32_MIN. Callers cannot take success as proof that the number typed fits.
INSTANTIATE_TEST_SUITE_P(CommonForms, TextToIntegerTest,
                         ::testing::Values(IntCase{"500", true, 500, 0},
                                           IntCase{"0500", true, 500, 0},
                                           IntCase{"$100", true, 256, 0},
                                           IntCase{"2147483648", true, INT32_MIN, 0},
                                           IntCase{"#5", false, 0, 1}, IntCase{"5#", false, 0, 2},
                                           IntCase{"$", false, 0, 2}, IntCase{"$$5", false, 0, 2}));

// Blanks and tabs are skipped in front, then at most one sign may follow, with a digit or base
// prefix directly after it. "- 42" thus fails at 2, the blank behind the sign, and "\t-\t1" at 3.
// Trailing blanks are errors: "1 " fails at 2.
INSTANTIATE_TEST_SUITE_P(SignsAndBlanks, TextToIntegerTest,
                         ::testing::Values(IntCase{"-", false, 0, 2}, IntCase{"+", false, 0, 2},
                                           IntCase{" ", false, 0, 2}, IntCase{"\t", false, 0, 2},
                                           IntCase{"  \t 42", true, 42, 0},
                                           IntCase{" -42", true, -42, 0},
                                           IntCase{"+42", true, 42, 0},
                                           IntCase{"- 42", false, 0, 2},
                                           IntCase{"+-1", false, 0, 2}, IntCase{"--1", false, 0, 2},
                                           IntCase{"1 ", false, 0, 2}, IntCase{"12a", false, 0, 3},
                                           IntCase{"1.0", false, 0, 2}, IntCase{"-0", true, 0, 0},
                                           IntCase{"0", true, 0, 0}, IntCase{"000", true, 0, 0},
                                           IntCase{"00000000000000000000000000000001", true, 1, 0},
                                           IntCase{"\t-\t1", false, 0, 3}));

// The prefixes $, x and 0x select base 16, % base 2 and & base 8, and a sign goes before the
// prefix. The zero of "0x" counts as part of the prefix only at the start: in "00x1" the second
// zero is already a digit, so the x at 3 is an error. "0x0x1" fails at 4 in the same way.
INSTANTIATE_TEST_SUITE_P(
    Bases, TextToIntegerTest,
    ::testing::Values(
        IntCase{"x1F", true, 31, 0}, IntCase{"X1f", true, 31, 0}, IntCase{"$aBc", true, 0xABC, 0},
        IntCase{"0x10", true, 16, 0}, IntCase{"0X10", true, 16, 0}, IntCase{"-0x10", true, -16, 0},
        IntCase{"%101", true, 5, 0}, IntCase{"&17", true, 15, 0}, IntCase{"-&17", true, -15, 0},
        IntCase{"%2", false, 0, 2}, IntCase{"&8", false, 0, 2}, IntCase{"$g", false, 0, 2},
        IntCase{"1F", false, 0, 2}, IntCase{"0x", false, 0, 3}, IntCase{"x", false, 0, 2},
        IntCase{"%", false, 0, 2}, IntCase{"00x1", false, 0, 3}, IntCase{"0x0x1", false, 0, 4},
        IntCase{"$0000ff", true, 255, 0}, IntCase{"%0", true, 0, 0}, IntCase{"-$", false, 0, 3}));

// Two limits apply in turn. The number must fit 64 bits, decimal up to 2^63-1 (or -2^63) and the
// other bases up to 64 one bits; otherwise the position is that of the digit that overflows, 19
// for "9223372036854775808". What fits is then cut to its low 32 bits: "4294967297" is 2^32 + 1
// and gives 1, and "-2147483649" gives INT32_MAX.
INSTANTIATE_TEST_SUITE_P(
    LimitsAndWrap, TextToIntegerTest,
    ::testing::Values(
        IntCase{"2147483647", true, INT32_MAX, 0}, IntCase{"-2147483648", true, INT32_MIN, 0},
        IntCase{"-2147483649", true, INT32_MAX, 0}, IntCase{"4294967295", true, -1, 0},
        IntCase{"4294967296", true, 0, 0}, IntCase{"4294967297", true, 1, 0},
        IntCase{"9223372036854775807", true, -1, 0}, IntCase{"9223372036854775808", false, 0, 19},
        IntCase{"92233720368547758070", false, 0, 20}, IntCase{"-9223372036854775808", true, 0, 0},
        IntCase{"-9223372036854775809", false, 0, 20},
        IntCase{"0009223372036854775808", false, 0, 22}, IntCase{"$FFFFFFFFFFFFFFFF", true, -1, 0},
        IntCase{"$FFFFFFFF", true, -1, 0}, IntCase{"$7FFFFFFF", true, INT32_MAX, 0},
        IntCase{"-$FFFFFFFFFFFFFFFF", true, 1, 0}, IntCase{"$10000000000000000", false, 0, 18},
        IntCase{"$1FFFFFFFFFFFFFFFF", false, 0, 18},
        IntCase{"%" + std::string(64, '1'), true, -1, 0},
        IntCase{"%" + std::string(65, '1'), false, 0, 66},
        IntCase{"&1777777777777777777777", true, -1, 0},
        IntCase{"&2000000000000000000000", false, 0, 23}, IntCase{"0x8000000000000000", true, 0, 0},
        IntCase{"0x8000000080000000", true, INT32_MIN, 0}));

// 255 characters are the most that is scanned; a longer text fails with 256 whatever it contains.
// The last case reaches 256 by another route: its 255 characters are allowed, but the final "x" is
// a base prefix with no digit behind it, so the position is the length plus one.
INSTANTIATE_TEST_SUITE_P(Length, TextToIntegerTest,
                         ::testing::Values(IntCase{std::string(254, '0') + "7", true, 7, 0},
                                           IntCase{std::string(255, '0') + "7", false, 0, 256},
                                           IntCase{std::string(300, ' '), false, 0, 256},
                                           IntCase{std::string(254, ' ') + "x", false, 0, 256}));

// Empty text is the one failure that writes neither variable. A caller has to test the return
// value before it reads the position.
TEST(TextToIntegerEmpty, StoresNothing) {
    int32_t value = kUntouchedInt;
    int32_t position = kUntouchedInt;
    EXPECT_FALSE(TextToInteger("", value, position));
    EXPECT_EQ(value, kUntouchedInt);
    EXPECT_EQ(position, kUntouchedInt);
}

// Real text

struct RealCase {
    std::string text;
    bool ok;
    double value;
    int32_t position;
};

std::ostream& operator<<(std::ostream& os, const RealCase& c) {
    // Shortest instead of streaming the double directly, because a stream shows six digits by
    // default and would print many of the expected values alike.
    return os << "'" << Printable(c.text) << "' -> " << (c.ok ? "ok " : "fail ")
              << Shortest(c.value) << " @" << c.position;
}

class TextToRealTest : public ::testing::TestWithParam<RealCase> {};

TEST_P(TextToRealTest, Scans) {
    const RealCase& c = GetParam();
    double value = kUntouchedReal;
    int32_t position = kUntouchedInt;
    EXPECT_EQ(TextToReal(c.text, value, position), c.ok);
    // Bitwise sign and NaN matter in these tables, so == is not enough: "-." must give -0.0 and
    // "-nAN" a NaN.
    EXPECT_TRUE(SameDouble(c.value, value));
    EXPECT_EQ(position, c.position);
}

// Either ',' or '.' is taken as the decimal separator, but just once, so "1,5,3" fails at 4.
// Missing digits are tolerated in places: "." and "e5" are 0 and "1e-" is 1, while "1e" fails at
// 3. Leaving the range of double is no error: "1e999" is infinity and "1e-999" is zero.
INSTANTIATE_TEST_SUITE_P(
    CommonForms, TextToRealTest,
    ::testing::Values(RealCase{"-2,02", true, -2.02, 0}, RealCase{"-2.02", true, -2.02, 0},
                      RealCase{"1,5,3", false, 0.0, 4}, RealCase{"1e-3", true, 0.001, 0},
                      RealCase{"1E5", true, 100000.0, 0}, RealCase{"1e", false, 0.0, 3},
                      RealCase{"1e-", true, 1.0, 0}, RealCase{".", true, 0.0, 0},
                      RealCase{"e5", true, 0.0, 0}, RealCase{"-", false, 0.0, 2},
                      RealCase{"--1", false, 0.0, 2}, RealCase{"1 ", false, 0.0, 2},
                      RealCase{" 1", true, 1.0, 0}, RealCase{"#1", false, 0.0, 1},
                      RealCase{"$1", false, 0.0, 1}, RealCase{"1e999", true, kInf, 0},
                      RealCase{"1e-999", true, 0.0, 0}));

// Unlike the integer scanner, this one skips blanks but not tabs: "\t1" fails at 1. The words inf
// and nan match in either case, and only when nothing follows them; otherwise the error is at
// their first letter, so "inf " fails at 1 and "-infx" at 2. A minus sign survives on zero.
INSTANTIATE_TEST_SUITE_P(
    BlanksSignsSpecials, TextToRealTest,
    ::testing::Values(RealCase{"   1.5", true, 1.5, 0}, RealCase{"\t1", false, 0.0, 1},
                      RealCase{" \t1", false, 0.0, 2}, RealCase{" ", false, 0.0, 2},
                      RealCase{"  ", false, 0.0, 3}, RealCase{"+", false, 0.0, 2},
                      RealCase{"+1.5", true, 1.5, 0}, RealCase{" -1.5", true, -1.5, 0},
                      RealCase{"- 1", false, 0.0, 2}, RealCase{"+-1", false, 0.0, 2},
                      RealCase{"-0", true, -0.0, 0}, RealCase{"-.", true, -0.0, 0},
                      RealCase{"-e5", true, -0.0, 0}, RealCase{"0", true, 0.0, 0},
                      RealCase{"0.000", true, 0.0, 0}, RealCase{"007", true, 7.0, 0},
                      RealCase{"inf", true, kInf, 0}, RealCase{"Inf", true, kInf, 0},
                      RealCase{"-INF", true, -kInf, 0}, RealCase{"+iNf", true, kInf, 0},
                      RealCase{"  -inf", true, -kInf, 0}, RealCase{"nan", true, kNaN, 0},
                      RealCase{"NaN", true, kNaN, 0}, RealCase{"-nAN", true, kNaN, 0},
                      RealCase{"infinity", false, 0.0, 1}, RealCase{"In", false, 0.0, 1},
                      RealCase{"inf ", false, 0.0, 1}, RealCase{"-infx", false, 0.0, 2},
                      RealCase{"x", false, 0.0, 1}, RealCase{"1x", false, 0.0, 2},
                      RealCase{"1inf", false, 0.0, 2}, RealCase{"/", false, 0.0, 1}));

// An exponent needs a digit or a sign after the e, and the digits of a mantissa may be absent if
// the exponent has some: ".e5" is 0 but ".e" fails at 3. The twenty nines exceed a 64-bit integer,
// so the exponent must be capped, not wrapped, while scanning goes on: the trailing x is still
// found at 23. A zero mantissa stays 0 however large the exponent.
INSTANTIATE_TEST_SUITE_P(
    MantissaAndExponent, TextToRealTest,
    ::testing::Values(RealCase{".5", true, 0.5, 0}, RealCase{"5.", true, 5.0, 0},
                      RealCase{"+.5", true, 0.5, 0}, RealCase{",25", true, 0.25, 0},
                      RealCase{"1.5e-3", true, 0.0015, 0}, RealCase{"1e+5", true, 1e5, 0},
                      RealCase{"1e+", true, 1.0, 0}, RealCase{"1E-0", true, 1.0, 0},
                      RealCase{"1e0005", true, 1e5, 0}, RealCase{"1e5x", false, 0.0, 4},
                      RealCase{"1e5.5", false, 0.0, 4}, RealCase{"1e-+5", false, 0.0, 4},
                      RealCase{"1e 5", false, 0.0, 3}, RealCase{"1ee5", false, 0.0, 3},
                      RealCase{"E", false, 0.0, 2}, RealCase{"-E", false, 0.0, 3},
                      RealCase{".e", false, 0.0, 3}, RealCase{".e5", true, 0.0, 0},
                      RealCase{"1.2.3", false, 0.0, 4}, RealCase{"1,2e3", true, 1200.0, 0},
                      RealCase{"0.0000000000000000000000000000001e31", true, 1.0, 0},
                      RealCase{"12345e-4", true, 1.2345, 0},
                      RealCase{"1e99999999999999999999", true, kInf, 0},
                      RealCase{"-1e99999999999999999999", true, -kInf, 0},
                      RealCase{"1e-99999999999999999999", true, 0.0, 0},
                      RealCase{"-1e-99999999999999999999", true, -0.0, 0},
                      RealCase{"0e99999999999999999999", true, 0.0, 0},
                      RealCase{"1e99999999999999999999x", false, 0.0, 23}));

// Half of the smallest subnormal is about 2.47e-324, so "3e-324" rounds up to it and "2e-324" down
// to zero, with the sign kept. The last three cases pair long digit strings with small or large
// scales: a 1 followed by 200 zeros and "e-200" is exactly 1, so digits and exponent have to be
// combined before the range is judged.
INSTANTIATE_TEST_SUITE_P(
    RangeLimits, TextToRealTest,
    ::testing::Values(
        RealCase{"1.7976931348623157e308", true, std::numeric_limits<double>::max(), 0},
        RealCase{"1.7976931348623159e308", true, kInf, 0}, RealCase{"-1e309", true, -kInf, 0},
        RealCase{"1e400", true, kInf, 0},
        RealCase{"4.9406564584124654e-324", true, std::numeric_limits<double>::denorm_min(), 0},
        RealCase{"3e-324", true, std::numeric_limits<double>::denorm_min(), 0},
        RealCase{"2e-324", true, 0.0, 0}, RealCase{"-2e-324", true, -0.0, 0},
        RealCase{"2.2250738585072014e-308", true, std::numeric_limits<double>::min(), 0},
        RealCase{"0." + std::string(250, '0') + "1", true, 1e-251, 0},
        RealCase{std::string(200, '9') + "e200", true, kInf, 0},
        RealCase{"1" + std::string(200, '0') + "e-200", true, 1.0, 0}));

// A significand of more than 19 significant digits is first rounded to 19 digits (ties to
// even, all further digits considered), then to the nearest double. Near 2^53 the doubles
// are 2 apart, so 9007199254740993 and 9007199254740995 are ties between two doubles.
INSTANTIATE_TEST_SUITE_P(
    NineteenDigits, TextToRealTest,
    ::testing::Values(
        // Rounded down to exactly ...993, a tie, to even: ...992 (direct: ...994).
        RealCase{"9007199254740993.0000000000001", true, 9007199254740992.0, 0},
        // Rounded up to exactly ...995, a tie, to even: ...996 (direct: ...994).
        RealCase{"9007199254740994.9999999999999", true, 9007199254740996.0, 0},
        // The 20th digit is a 5 with nothing after it: ties to even at 19 digits.
        RealCase{"9007199254740993.0005", true, 9007199254740992.0, 0},
        RealCase{"9007199254740993.00050000", true, 9007199254740992.0, 0},
        RealCase{"9007199254740994.9995", true, 9007199254740996.0, 0},
        RealCase{"9007199254740994.9985", true, 9007199254740994.0, 0},
        // A non-zero digit after the 5 rounds up.
        RealCase{"9007199254740993.00051", true, 9007199254740994.0, 0},
        RealCase{"9007199254740993.0004999999", true, 9007199254740992.0, 0},
        // Exactly 19 digits are not rounded.
        RealCase{"9007199254740993.001", true, 9007199254740994.0, 0},
        // A carry through all nine digits.
        RealCase{"99999999999999999995", true, 1e20, 0},
        RealCase{"0.0000099999999999999999995", true, 1e-5, 0},
        // Scaled down, ...993 is no longer a tie: the nearest double to the 19 digits.
        RealCase{"-9007199254740993.0000000000001e-16", true, -0.9007199254740993, 0},
        // Leading zeros are not significant.
        RealCase{"0009007199254740993.0000000000001", true, 9007199254740992.0, 0}));

// The same limit of 255 characters as for integers. The 300 x's report 256 and not 1, so the
// length is judged before the content. In the 255-character "1,00...01" the last digit is far
// below what a double resolves, and the result is exactly 1.
INSTANTIATE_TEST_SUITE_P(
    Length, TextToRealTest,
    ::testing::Values(RealCase{std::string(254, ' ') + "1", true, 1.0, 0},
                      RealCase{std::string(255, ' ') + "1", false, 0.0, 256},
                      RealCase{"1," + std::string(253, '0') + "1", false, 0.0, 256},
                      RealCase{"1," + std::string(252, '0') + "1", true, 1.0, 0},
                      RealCase{std::string(300, 'x'), false, 0.0, 256}));

// The empty text leaves both variables alone here too, whereas other failures store 0.0 and a
// position.
TEST(TextToRealEmpty, StoresNothing) {
    double value = kUntouchedReal;
    int32_t position = kUntouchedInt;
    EXPECT_FALSE(TextToReal("", value, position));
    EXPECT_EQ(value, kUntouchedReal);
    EXPECT_EQ(position, kUntouchedInt);
}

// Long random significands against an independently rounded expectation: the digits are
// rounded to 19 here by hand (they are chosen so that no tie can occur) and the result is
// parsed with from_chars.
TEST(TextToRealRandom, LongSignificands) {
    // A fixed seed with an engine whose sequence the standard prescribes: a failure repeats on the
    // next run and on other platforms.
    std::mt19937_64 rng(12345);
    for (int n = 0; n < 2000; ++n) {
        std::string digits;
        // The first digit is never zero, so the first 19 digits are all significant and can be cut
        // off by position.
        digits.push_back(static_cast<char>('1' + rng() % 9));
        // Between 20 and 49 digits, so there is at least one digit to round away and digits[19]
        // exists.
        const int len = 20 + static_cast<int>(rng() % 30);
        while (static_cast<int>(digits.size()) < len) {
            digits.push_back(static_cast<char>('0' + rng() % 10));
        }
        // Index 19 is the twentieth digit, the first one dropped: 3 forces rounding down and 7
        // forces rounding up, whatever digits come after it.
        digits[19] = static_cast<char>(rng() % 2 ? '3' : '7');  // never a tie
        // -300 to 299 keeps the values finite and clear of the subnormals, so Parse cannot run
        // into its range error.
        const int exp = static_cast<int>(rng() % 600) - 300;
        const std::string text =
            digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(exp);
        std::string rounded = digits.substr(0, 19);
        if (digits[19] == '7') {
            // Adds one in the last place by hand, moving left over nines: ...1299 turns its two
            // nines into zeros and then raises the 2, giving ...1300. k is -1 afterwards if all 19
            // digits were nines.
            int k = 18;
            while (k >= 0 && rounded[k] == '9') rounded[k--] = '0';
            if (k >= 0) {
                // The loop stopped on a digit below '9', so adding one to the character yields a
                // digit again.
                ++rounded[k];
            } else {
                // All digits have become zeros, and the carry goes in front: 19 nines turn into a
                // 1 and 19 zeros, which is 10^19. The string grows by one digit instead of the
                // exponent changing, so the scale used below still fits.
                rounded = "1" + rounded;
            }
        }
        // rounded has 19 or 20 digits; the value is rounded * 10^(exp - 18).
        const double expected = Parse(rounded + "e" + std::to_string(exp - 18));
        double value = 0.0;
        int32_t position = -1;
        // ASSERT ends the test at the first wrong text. With EXPECT, one defect could print up to
        // 2000 failures.
        ASSERT_TRUE(TextToReal(text, value, position)) << text;
        EXPECT_EQ(position, 0);
        ASSERT_TRUE(SameDouble(expected, value)) << text;
    }
}

// Short texts agree with a correctly rounded conversion.
TEST(TextToRealRandom, ShortestTextsRoundTrip) {
    std::mt19937_64 rng(777);
    for (int n = 0; n < 20000; ++n) {
        // Raw random bits spread evenly over the binary exponents, subnormals included. A uniform
        // distribution over values would hardly ever produce a small number.
        uint64_t bits = rng();
        double x;
        // memcpy below copies sizeof x bytes out of bits, which is valid only while both types
        // have the same size.
        static_assert(sizeof x == sizeof bits);
        std::memcpy(&x, &bits, sizeof x);
        // An exponent field of all ones is an infinity or a NaN, about one pattern in 2048. Those
        // texts are covered by the tables, and to_chars may decorate a NaN in ways the scanner
        // does not read.
        if (!std::isfinite(x)) continue;
        const std::string text = Shortest(x);  // at most 17 digits, e.g. "-1.2345e-67"
        double value = 0.0;
        int32_t position = -1;
        ASSERT_TRUE(TextToReal(text, value, position)) << text;
        ASSERT_TRUE(SameDouble(x, value)) << text;
    }
}

// Fractions and near zero

struct FractionCase {
    std::string text;
    bool ok;
    double value;      // expected variable (kUntouchedReal when unchanged)
    int32_t position;  // expected position (kUntouchedInt when not stored)
};

std::ostream& operator<<(std::ostream& os, const FractionCase& c) {
    return os << "'" << Printable(c.text) << "' -> " << (c.ok ? "ok " : "fail ")
              << Shortest(c.value) << " @" << c.position;
}

class FractionTest : public ::testing::TestWithParam<FractionCase> {};

TEST_P(FractionTest, Converts) {
    const FractionCase& c = GetParam();
    double value = kUntouchedReal;
    int32_t position = kUntouchedInt;
    EXPECT_EQ(TextToRealOrFraction(c.text, value, position), c.ok);
    // In a failing case c.value is the sentinel, so this one check also proves that the variable
    // kept its old content.
    EXPECT_TRUE(SameDouble(c.value, value));
    EXPECT_EQ(position, c.position);
}

// The nearest double below 2^-61. Because the shortest text reads back to exactly this double, the
// limit can be tested through text to the last bit.
const std::string kBelowThreshold = Shortest(std::nextafter(0x1p-61, 0.0));
const std::string kAtThreshold = Shortest(0x1p-61);

// An empty denominator counts as 1, so "5/" is 5. The text is split at the first slash: "1/2/3"
// has the denominator "2/3", which fails at its own position 2, and with the slash at 2 this gives
// 4. A denominator too close to zero is reported at its first character: 1e-19 lies below 2^-61,
// about 4.3e-19, while 1e-18 lies above.
INSTANTIATE_TEST_SUITE_P(CommonForms, FractionTest,
                         ::testing::Values(FractionCase{"1/4", true, 0.25, 0},
                                           FractionCase{"-3/4", true, -0.75, 0},
                                           FractionCase{"3/-4", true, -0.75, 0},
                                           FractionCase{"5/", true, 5.0, 0},
                                           FractionCase{"1/0", false, kUntouchedReal, 3},
                                           FractionCase{"1.5/0", false, kUntouchedReal, 5},
                                           FractionCase{"1,5/0", false, kUntouchedReal, 5},
                                           FractionCase{"1/2/3", false, kUntouchedReal, 4},
                                           FractionCase{"1/1e-19", false, kUntouchedReal, 3},
                                           FractionCase{"1/1e-18", true, 1.0 / 1e-18, 0},
                                           FractionCase{"12/3x", false, kUntouchedReal, 5}));

// An error in the denominator is the slash's one-based position plus the position within that
// piece: in "1/4 " it is 2 + 2 = 4. An empty numerator leaves the position unset, with or without
// a denominator. The limit of 255 characters applies to each piece: "10/" with 254 blanks and a 4
// is 258 characters long and converts, while one more blank gives 3 + 256 = 259.
INSTANTIATE_TEST_SUITE_P(
    Positions, FractionTest,
    ::testing::Values(FractionCase{"", false, kUntouchedReal, kUntouchedInt},
                      FractionCase{"/4", false, kUntouchedReal, kUntouchedInt},
                      FractionCase{"/", false, kUntouchedReal, kUntouchedInt},
                      FractionCase{"x/4", false, kUntouchedReal, 1},
                      FractionCase{"1 /4", false, kUntouchedReal, 2},
                      FractionCase{"1/4 ", false, kUntouchedReal, 4},
                      FractionCase{"1/ 4", true, 0.25, 0}, FractionCase{" 1/4", true, 0.25, 0},
                      FractionCase{"1/-", false, kUntouchedReal, 4},
                      FractionCase{"1/e", false, kUntouchedReal, 4},
                      FractionCase{"1//2", false, kUntouchedReal, 3},
                      FractionCase{"1.5", true, 1.5, 0}, FractionCase{"1,5", true, 1.5, 0},
                      FractionCase{"1x", false, kUntouchedReal, 2},
                      FractionCase{"1e999", true, kInf, 0},
                      FractionCase{std::string(256, '1') + "/2", false, kUntouchedReal, 256},
                      FractionCase{"1/" + std::string(256, '1'), false, kUntouchedReal, 258},
                      FractionCase{"10/" + std::string(255, ' ') + "4", false, kUntouchedReal, 259},
                      FractionCase{"10/" + std::string(254, ' ') + "4", true, 2.5, 0}));

// These denominators all scan well, so the failure comes from their value, and the position is the
// first character behind the slash even if that is a blank, as in "1/ 0". A zero numerator changes
// nothing: "0/0" is an error, not a NaN. An infinite denominator is allowed and gives a zero that
// carries the sign.
INSTANTIATE_TEST_SUITE_P(
    NearZeroDenominators, FractionTest,
    ::testing::Values(FractionCase{"1/-0", false, kUntouchedReal, 3},
                      FractionCase{"1/ 0", false, kUntouchedReal, 3},
                      FractionCase{"1/.", false, kUntouchedReal, 3},
                      FractionCase{"1/e5", false, kUntouchedReal, 3},
                      FractionCase{"1/1e-999", false, kUntouchedReal, 3},
                      FractionCase{"0/0", false, kUntouchedReal, 3},
                      FractionCase{"22/" + kBelowThreshold, false, kUntouchedReal, 4},
                      FractionCase{"22/-" + kBelowThreshold, false, kUntouchedReal, 4},
                      FractionCase{"1/" + kAtThreshold, true, 0x1p61, 0},
                      FractionCase{"1/-" + kAtThreshold, true, -0x1p61, 0},
                      FractionCase{"0/1e-18", true, 0.0, 0}, FractionCase{"1/1e999", true, 0.0, 0},
                      FractionCase{"1/-1e999", true, -0.0, 0}));

struct NearZeroCase {
    double x;
    bool expected;
};

std::ostream& operator<<(std::ostream& os, const NearZeroCase& c) {
    return os << Shortest(c.x) << " -> " << c.expected;
}

class NearZeroTest : public ::testing::TestWithParam<NearZeroCase> {};

TEST_P(NearZeroTest, Threshold) { EXPECT_EQ(IsNearZero(GetParam().x), GetParam().expected); }

// The limit itself is not near zero and the neighbouring doubles just inside it are, so the
// comparison is strict and works on the magnitude. NaN counts as not near zero.
INSTANTIATE_TEST_SUITE_P(
    Boundary, NearZeroTest,
    ::testing::Values(NearZeroCase{0.0, true}, NearZeroCase{-0.0, true},
                      NearZeroCase{0x1p-61, false}, NearZeroCase{-0x1p-61, false},
                      NearZeroCase{std::nextafter(0x1p-61, 0.0), true},
                      NearZeroCase{-std::nextafter(0x1p-61, 0.0), true},
                      NearZeroCase{4.336808689942018e-19, false},  // 2^-61 as a literal
                      NearZeroCase{1e-19, true}, NearZeroCase{1e-18, false},
                      NearZeroCase{std::numeric_limits<double>::denorm_min(), true},
                      NearZeroCase{1.0, false}, NearZeroCase{kInf, false},
                      NearZeroCase{-kInf, false}, NearZeroCase{kNaN, false},
                      NearZeroCase{-kNaN, false}));

TEST(NearZero, ThresholdIsTwoToMinus61) {
    // The literal is the full decimal expansion of 2^-61, so it converts without rounding and
    // plain equality is exact. It pins the constant independently of the hexadecimal literals in
    // the tables.
    EXPECT_EQ(input::NearZeroThreshold, Parse("4.336808689942017736029811203479766845703125e-19"));
}

// Number display

struct DisplayCase {
    double x;
    char sep;
    std::string expected;
};

std::ostream& operator<<(std::ostream& os, const DisplayCase& c) {
    return os << Shortest(c.x) << " sep '" << c.sep << "' -> '" << c.expected << "'";
}

class RealToTextTest : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(RealToTextTest, Writes) {
    // The whole string is compared, so stray zeros, a padded exponent or the wrong separator fail
    // even where the number would read back correctly.
    EXPECT_EQ(RealToText(GetParam().x, GetParam().sep), GetParam().expected);
}

// At most 15 significant digits, with trailing zeros dropped, which is why 0.1 + 0.2 shows as
// "0,3". Plain notation runs from 1e-5 up to, but not including, 1e15; outside it the form is an E
// with no plus sign and no padding: "0,00001" but "1E-6", and "100000000000000" but "1E15".
INSTANTIATE_TEST_SUITE_P(
    CommonForms, RealToTextTest,
    ::testing::Values(DisplayCase{1.5e-7, ',', "1,5E-7"}, DisplayCase{2e20, ',', "2E20"},
                      DisplayCase{-1.25e16, ',', "-1,25E16"}, DisplayCase{-2.02, ',', "-2,02"},
                      DisplayCase{500.0, ',', "500"}, DisplayCase{1e-3, ',', "0,001"},
                      DisplayCase{1e-5, ',', "0,00001"},
                      DisplayCase{1.0 / 3.0, ',', "0,333333333333333"},
                      DisplayCase{1e14, ',', "100000000000000"}, DisplayCase{0.0, ',', "0"},
                      DisplayCase{0.1 + 0.2, ',', "0,3"}, DisplayCase{1e-4, ',', "0,0001"},
                      DisplayCase{1e-6, ',', "1E-6"}, DisplayCase{1e15, ',', "1E15"}));

// The notation is chosen from the rounded value: 9.9999999999999995e-6 becomes 1e-5 at 15 digits
// and is written plainly, while 9.99999999999994e-6 keeps its digits and its E. Signs are special
// at the edges: negative zero is "0", NaN has no sign, and positive infinity is the one value here
// with a "+".
INSTANTIATE_TEST_SUITE_P(
    MoreForms, RealToTextTest,
    ::testing::Values(
        DisplayCase{-0.0, ',', "0"}, DisplayCase{kInf, ',', "+Inf"},
        DisplayCase{-kInf, ',', "-Inf"}, DisplayCase{kNaN, ',', "Nan"},
        DisplayCase{-kNaN, ',', "Nan"}, DisplayCase{1.0, ',', "1"}, DisplayCase{10.0, ',', "10"},
        DisplayCase{-0.5, ',', "-0,5"}, DisplayCase{123.456, ',', "123,456"},
        DisplayCase{1234567.125, ',', "1234567,125"},
        DisplayCase{2.0 / 3.0, ',', "0,666666666666667"},
        DisplayCase{999999999999999.4, ',', "999999999999999"},
        DisplayCase{999999999999999.5, ',', "1E15"},  // E after the rounding
        DisplayCase{9.9999999999999995e-6, ',', "0,00001"},
        DisplayCase{9.99999999999994e-6, ',', "9,99999999999994E-6"},
        DisplayCase{123456789012345678.0, ',', "1,23456789012346E17"},
        DisplayCase{1.23456789012345e-10, ',', "1,23456789012345E-10"},
        DisplayCase{-1e-300, ',', "-1E-300"}, DisplayCase{1e100, ',', "1E100"},
        DisplayCase{std::numeric_limits<double>::max(), ',', "1,79769313486232E308"},
        DisplayCase{std::numeric_limits<double>::denorm_min(), ',', "4,94065645841247E-324"},
        DisplayCase{0.000123456789012345678, ',', "0,000123456789012346"},
        DisplayCase{-123456789012345.6, ',', "-123456789012346"},
        DisplayCase{12345678901234.56, ',', "12345678901234,6"}, DisplayCase{1.5, '.', "1.5"},
        DisplayCase{1.5e-7, '.', "1.5E-7"}, DisplayCase{-2.02, '.', "-2.02"},
        DisplayCase{33333333.0 * (1.0 / 100000000.0), ',', "0,33333333"}));

// The text read back gives the value rounded to 15 significant digits.
TEST(RealToTextRoundTrip, RandomDoubles) {
    std::mt19937_64 rng(2024);
    std::uniform_real_distribution<double> unit(-10.0, 10.0);
    std::uniform_int_distribution<int> exps(-30, 30);
    for (int n = 0; n < 40000; ++n) {
        double x;
        // Even rounds take raw bits and so cover the whole range of double, mostly in E notation.
        // Odd rounds draw values scaled by 2^-90 to 2^90, which brings many more cases into plain
        // notation and around its borders.
        if (n % 2 == 0) {
            const uint64_t bits = rng();
            std::memcpy(&x, &bits, sizeof x);
            if (!std::isfinite(x)) continue;
        } else {
            x = std::ldexp(unit(rng), exps(rng) * 3);
        }
        char buf[64];
        // Precision 14 counts the digits after the point, so with the one before it this is 15
        // significant digits, the number RealToText keeps.
        const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 14);
        // Zero is set apart because RealToText drops the sign of -0.0, while to_chars keeps it.
        // Parsing that text would expect -0.0, and SameDouble would reject the correct +0.0.
        const double expected = x == 0.0 ? 0.0 : Parse(std::string(buf, r.ptr));
        // Both separators must read back to the same number, since TextToReal accepts either one
        // without being told which was used.
        for (const char sep : {',', '.'}) {
            const std::string text = RealToText(x, sep);
            double value = kUntouchedReal;
            int32_t position = -1;
            ASSERT_TRUE(TextToReal(text, value, position)) << text;
            ASSERT_EQ(position, 0);
            ASSERT_TRUE(SameDouble(expected, value)) << text << " from " << Shortest(x);
            // The other separator must not appear at all, so no digit grouping has crept in.
            EXPECT_EQ(text.find(sep == ',' ? '.' : ','), std::string::npos) << text;
            EXPECT_NE(text.front(), '+') << text;
        }
    }
}

// The functions do not depend on the process locale (the program runs under German).
TEST(LocaleIndependence, GermanProcessLocale) {
    // A null argument only asks for the current locale. The returned string may be overwritten by
    // the next setlocale call, so it is copied before the locale changes.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous ? previous : "C";
    // The calls inside the condition do the switching; the second name is tried only if the first
    // is not installed. When both fail the locale is unchanged, so the skip needs no restore.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE")) {
        GTEST_SKIP() << "no German locale installed";
    }
    EXPECT_EQ(RealToText(-2.02, ','), "-2,02");
    // The telling case: the German locale has a decimal comma, so a conversion that followed it
    // would write "1,5E-7" here or stop reading "1.5e3" at the point.
    EXPECT_EQ(RealToText(1.5e-7, '.'), "1.5E-7");
    double value = 0.0;
    int32_t position = -1;
    EXPECT_TRUE(TextToReal("1.5e3", value, position));
    EXPECT_EQ(value, 1500.0);
    EXPECT_EQ(StartTextToReal("2,5", ','), 2.5);
    // The locale belongs to the whole process and would affect later tests. The checks above are
    // EXPECT, not ASSERT, so a failed one does not return before this line.
    std::setlocale(LC_ALL, saved.c_str());
}

// RoundToPowerOfTen

struct RoundCase {
    double x;
    // Exponent of the rounding unit: -8 rounds to eight decimals, 0 to whole numbers, 2 to
    // hundreds.
    int d;
    double expected;
};

std::ostream& operator<<(std::ostream& os, const RoundCase& c) {
    return os << Shortest(c.x) << " d=" << c.d << " -> " << Shortest(c.expected);
}

class RoundToPowerOfTenTest : public ::testing::TestWithParam<RoundCase> {};

TEST_P(RoundToPowerOfTenTest, Rounds) {
    // Compares to the last bit and with the sign of zero, as the results are meant to be
    // reproduced exactly and not within a tolerance.
    EXPECT_TRUE(SameDouble(GetParam().expected, RoundToPowerOfTen(GetParam().x, GetParam().d)));
}

// Ties go to the even multiple: 2.5 gives 2, 3.5 gives 4, and with d = 1 both 15 and 25 give 20.
// For negative d the expected values are an integer times the reciprocal of the power, not
// literals such as 0.33333333, because the two can differ in the last bit. With d = 400 the unit
// dwarfs any double and the result is 0.
INSTANTIATE_TEST_SUITE_P(
    Values, RoundToPowerOfTenTest,
    ::testing::Values(RoundCase{1.0 / 3.0, -8, 33333333.0 * (1.0 / 100000000.0)},
                      RoundCase{-1.0 / 3.0, -8, -33333333.0 * (1.0 / 100000000.0)},
                      RoundCase{2.0 / 3.0, -8, 66666667.0 * (1.0 / 100000000.0)},
                      RoundCase{0.123456789, -3, 123.0 * (1.0 / 1000.0)},
                      RoundCase{1.0, -8, 100000000.0 * (1.0 / 100000000.0)}, RoundCase{2.5, 0, 2.0},
                      RoundCase{3.5, 0, 4.0}, RoundCase{-2.5, 0, -2.0}, RoundCase{0.5, 0, 0.0},
                      RoundCase{1.5, 0, 2.0}, RoundCase{2.4999, 0, 2.0}, RoundCase{25.0, 1, 20.0},
                      RoundCase{35.0, 1, 40.0}, RoundCase{15.0, 1, 20.0},
                      RoundCase{1234.0, 2, 1200.0}, RoundCase{1250.0, 2, 1200.0},
                      RoundCase{1350.0, 2, 1400.0}, RoundCase{-1350.0, 2, -1400.0},
                      RoundCase{123456.0, 3, 123000.0}, RoundCase{5e22, 22, 5e22},
                      RoundCase{0.0, -8, 0.0}, RoundCase{9.2e18, 0, 9.2e18},
                      RoundCase{4e300, 400, 0.0}));

// A number comes back unchanged when its count of units does not fit a signed 64-bit integer.
// 9.3e10 with d = -8 is 9.3e18 units, just over the limit of about 9.22e18. Infinities and NaN
// pass through likewise, and so does 1.0 at d = -400.
INSTANTIATE_TEST_SUITE_P(OutOfRangeUnchanged, RoundToPowerOfTenTest,
                         ::testing::Values(RoundCase{1e11, -8, 1e11}, RoundCase{-1e11, -8, -1e11},
                                           RoundCase{9.3e10, -8, 9.3e10}, RoundCase{1e19, 0, 1e19},
                                           RoundCase{-1e19, 0, -1e19},
                                           RoundCase{9223372036854775808.0, 0,
                                                     9223372036854775808.0},
                                           RoundCase{1e300, -8, 1e300}, RoundCase{kInf, -8, kInf},
                                           RoundCase{-kInf, 0, -kInf}, RoundCase{kNaN, -8, kNaN},
                                           RoundCase{1.0, -400, 1.0}));

TEST(RoundToPowerOfTen, MinInt64InRange) {
    EXPECT_EQ(RoundToPowerOfTen(-9223372036854775808.0, 0), -9223372036854775808.0);
}

// Start conversions

struct StartIntCase {
    std::string text;
    bool ok;
    // Not looked at when ok is false, since the function then throws instead of returning.
    int32_t value;
};

std::ostream& operator<<(std::ostream& os, const StartIntCase& c) {
    return os << "'" << Printable(c.text) << "' -> " << (c.ok ? "ok " : "error ") << c.value;
}

class StartIntegerTest : public ::testing::TestWithParam<StartIntCase> {};

TEST_P(StartIntegerTest, Converts) {
    const StartIntCase& c = GetParam();
    if (c.ok) {
        EXPECT_EQ(StartTextToInteger(c.text), c.value);
        return;
    }
    try {
        StartTextToInteger(c.text);
        // Reached only if the call returned normally. An exception of another type is not caught
        // here, and the test framework reports it as a failure.
        ADD_FAILURE() << "no error";
    } catch (const platform::Error& e) {
        EXPECT_EQ(std::string(e.what()), "\"" + c.text + "\" is an invalid integer");
    }
}

// The accepted texts and the wrapping match TextToInteger, so 2^31 still turns into INT32_MIN
// without an error. The failures differ: empty, malformed, overflowing and overlong texts all end
// in the same exception, with no position.
INSTANTIATE_TEST_SUITE_P(
    Texts, StartIntegerTest,
    ::testing::Values(StartIntCase{"500", true, 500}, StartIntCase{"0500", true, 500},
                      StartIntCase{" 42", true, 42}, StartIntCase{"$100", true, 256},
                      StartIntCase{"-7", true, -7}, StartIntCase{"2147483648", true, INT32_MIN},
                      StartIntCase{"9223372036854775807", true, -1}, StartIntCase{"", false, 0},
                      StartIntCase{"abc", false, 0}, StartIntCase{"#5", false, 0},
                      StartIntCase{"5 ", false, 0}, StartIntCase{"-", false, 0},
                      StartIntCase{"1.5", false, 0}, StartIntCase{"9223372036854775808", false, 0},
                      StartIntCase{std::string(256, '1'), false, 0}));

TEST(StartIntegerMessage, Abc) {
    try {
        StartTextToInteger("abc");
        ADD_FAILURE() << "no error";
    } catch (const platform::Error& e) {
        // Spells the message out in full, while the table above builds its expectation from the
        // case text.
        EXPECT_STREQ(e.what(), "\"abc\" is an invalid integer");
    }
}

struct StartRealCase {
    std::string text;
    char sep;
    bool ok;
    // Not looked at when ok is false.
    double value;
};

std::ostream& operator<<(std::ostream& os, const StartRealCase& c) {
    return os << "'" << Printable(c.text) << "' sep '" << c.sep << "' -> "
              << (c.ok ? "ok " : "error ") << Shortest(c.value);
}

class StartRealTest : public ::testing::TestWithParam<StartRealCase> {};

TEST_P(StartRealTest, Converts) {
    const StartRealCase& c = GetParam();
    if (c.ok) {
        EXPECT_TRUE(SameDouble(c.value, StartTextToReal(c.text, c.sep)));
        return;
    }
    try {
        StartTextToReal(c.text, c.sep);
        ADD_FAILURE() << "no error";
    } catch (const platform::Error& e) {
        EXPECT_EQ(std::string(e.what()), "\"" + c.text + "\" is an invalid float");
    }
}

// Stricter than TextToReal about the separator: with ',' set, "1.5" is an error. It is laxer about
// blanks, which may also follow the number, but tabs are refused on both sides. Fractions are not
// evaluated, so "1/2" and even "5/" fail. The odd forms "1e-", "e5" and a lone "," still convert.
INSTANTIATE_TEST_SUITE_P(
    CommaSeparator, StartRealTest,
    ::testing::Values(
        StartRealCase{"1,5", ',', true, 1.5}, StartRealCase{" 1,5 ", ',', true, 1.5},
        StartRealCase{"   -2,02   ", ',', true, -2.02}, StartRealCase{"-2", ',', true, -2.0},
        StartRealCase{"1e5", ',', true, 1e5}, StartRealCase{"1e-3", ',', true, 0.001},
        StartRealCase{"1e-", ',', true, 1.0}, StartRealCase{"e5", ',', true, 0.0},
        StartRealCase{",", ',', true, 0.0}, StartRealCase{"inf", ',', true, kInf},
        StartRealCase{" -Inf ", ',', true, -kInf}, StartRealCase{"Nan", ',', true, kNaN},
        StartRealCase{"1e999", ',', true, kInf}, StartRealCase{"1.5", ',', false, 0.0},
        StartRealCase{" 1.5 ", ',', false, 0.0}, StartRealCase{"1.000,5", ',', false, 0.0},
        StartRealCase{"1/2", ',', false, 0.0}, StartRealCase{"5/", ',', false, 0.0},
        StartRealCase{"", ',', false, 0.0}, StartRealCase{"   ", ',', false, 0.0},
        StartRealCase{"1,5,3", ',', false, 0.0}, StartRealCase{"\t1", ',', false, 0.0},
        StartRealCase{"1\t", ',', false, 0.0}, StartRealCase{"1 5", ',', false, 0.0},
        StartRealCase{"abc", ',', false, 0.0}, StartRealCase{"-", ',', false, 0.0},
        StartRealCase{"$1", ',', false, 0.0}, StartRealCase{"1e", ',', false, 0.0}));

// The mirror image for '.': now "1,5" is the error. "1,000.5" fails as well, because a grouping
// character is not skipped.
INSTANTIATE_TEST_SUITE_P(PointSeparator, StartRealTest,
                         ::testing::Values(StartRealCase{"1.5", '.', true, 1.5},
                                           StartRealCase{" 2.5  ", '.', true, 2.5},
                                           StartRealCase{"-1.25e16", '.', true, -1.25e16},
                                           StartRealCase{"1,5", '.', false, 0.0},
                                           StartRealCase{"1,000.5", '.', false, 0.0},
                                           StartRealCase{"3/4", '.', false, 0.0},
                                           StartRealCase{"", '.', false, 0.0}));

TEST(StartRealMessage, KeepsOriginalText) {
    try {
        // The text has outer blanks as well as the wrong separator, so the message shows that it
        // quotes the caller's text and not a trimmed or converted copy.
        StartTextToReal(" 1.5 ", ',');
        ADD_FAILURE() << "no error";
    } catch (const platform::Error& e) {
        EXPECT_STREQ(e.what(), "\" 1.5 \" is an invalid float");
    }
}

}  // namespace
