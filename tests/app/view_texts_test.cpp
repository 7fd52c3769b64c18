// The conversion from the edit texts to a view, which Start calls: the values stored in
// order, the message of the first text that is no number, and which text that was.
#include "app/view_texts.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fp.h"

namespace {

using app::ViewField;

// Values a failed conversion must leave alone where it has not got to yet.
render::ViewState Untouched() {
    // None of the numbers in the tests below equals -7 or -7.5, so a field that was stored by
    // mistake cannot pass for one left alone. Both values are exact in binary, which lets the
    // tests compare with EXPECT_EQ.
    render::ViewState v;
    v.maxit = -7;
    v.nx = -7;
    v.ny = -7;
    v.xa = v.xe = v.ya = v.ye = -7.5;
    return v;
}

// The texts stand in the order maxit, xa, xe, ya, ye. The bounds are compared exactly, so the text
// "1,1" has to become the same double as the literal 1.1.
TEST(ReadView, StoresTheValuesAndDerivesTheView) {
    render::ViewState v = Untouched();
    app::ReadView({"300", "-1,5", "0,5", "-0,4", "1,1"}, ',', 120, 90, true, v);
    // MakeView takes the size first and maxit third, unlike the list of texts. From equal inputs
    // the derived fields must come out identical, so no tolerance is used for them.
    const render::ViewState expected = render::MakeView(120, 90, 300, -1.5, 0.5, -0.4, 1.1, true);
    EXPECT_EQ(v.maxit, 300);
    EXPECT_EQ(v.nx, 120);
    EXPECT_EQ(v.ny, 90);
    EXPECT_EQ(v.xa, -1.5);
    EXPECT_EQ(v.ye, 1.1);
    EXPECT_EQ(v.dx, expected.dx);
    EXPECT_EQ(v.dy, expected.dy);
    EXPECT_EQ(v.axisRow, expected.axisRow);
    EXPECT_EQ(v.plotMode, expected.plotMode);
}

struct BadText {
    const char* name;
    app::ViewTexts texts;
    char separator;
    ViewField field;
    const char* message;
    // The picture size is no text but counts as one step between maxit and xa: a bad xa gives 2,
    // not 1.
    int stored;  // how many of maxit, size, xa, xe, ya, ye were stored before it
};

// googletest finds this by argument type and prints the name in a failure instead of the raw bytes
// of the struct.
void PrintTo(const BadText& c, std::ostream* os) { *os << c.name; }

class ReadViewRefuses : public testing::TestWithParam<BadText> {};

// Other exception types are not caught here, and googletest reports them as a failure of the row.
TEST_P(ReadViewRefuses, TheFirstTextThatIsNoNumber) {
    const BadText& c = GetParam();
    render::ViewState v = Untouched();
    try {
        app::ReadView(c.texts, c.separator, 40, 30, false, v);
        // FAIL returns from the test, so the comparisons below run only after a ViewTextError.
        FAIL() << "no error";
    } catch (const app::ViewTextError& e) {
        EXPECT_EQ(e.field(), c.field);
        EXPECT_STREQ(e.what(), c.message);
    }
    const render::ViewState before = Untouched();
    // Each threshold is the field's place in the storing order. With stored = 2, the row xa_empty,
    // maxit is 10 and nx is 40, while xa and all later fields still hold the values of Untouched.
    EXPECT_EQ(v.maxit, c.stored > 0 ? 10 : before.maxit);
    EXPECT_EQ(v.nx, c.stored > 1 ? 40 : before.nx);
    EXPECT_EQ(v.xa, c.stored > 2 ? -2.0 : before.xa);
    EXPECT_EQ(v.xe, c.stored > 3 ? 1.0 : before.xe);
    EXPECT_EQ(v.ya, c.stored > 4 ? -1.0 : before.ya);
    // ye is stored last and each row has a bad text, so no row gets as far as changing it.
    EXPECT_EQ(v.ye, before.ye);
}

// Each row spoils one text and keeps the earlier ones valid. Whole numbers serve as the valid
// texts because they read the same with either separator.
INSTANTIATE_TEST_SUITE_P(Texts, ReadViewRefuses,
                         testing::Values(BadText{"maxit",
                                                 {"zehn", "-2", "1", "-1", "1"},
                                                 ',',
                                                 ViewField::Maxit,
                                                 "\"zehn\" is an invalid integer",
                                                 0},
                                         BadText{"xa_empty",
                                                 {"10", "", "1", "-1", "1"},
                                                 ',',
                                                 ViewField::Xa,
                                                 "\"\" is an invalid float",
                                                 2},
                                         BadText{"xe_other_separator",
                                                 {"10", "-2", "1.0", "-1", "1"},
                                                 ',',
                                                 ViewField::Xe,
                                                 "\"1.0\" is an invalid float",
                                                 3},
                                         BadText{"ya_comma_with_point",
                                                 {"10", "-2", "1", "-1,0", "1"},
                                                 '.',
                                                 ViewField::Ya,
                                                 "\"-1,0\" is an invalid float",
                                                 4},
                                         BadText{"ye_fraction",
                                                 {"10", "-2", "1", "-1", "1/2"},
                                                 '.',
                                                 ViewField::Ye,
                                                 "\"1/2\" is an invalid float",
                                                 5}),
                         [](const testing::TestParamInfo<BadText>& info) {
                             // googletest accepts only letters, digits and underscores here, and
                             // the names must differ within the suite.
                             return std::string(info.param.name);
                         });

// A view that cannot be derived is not a text error: the arithmetic's own error.
TEST(ReadView, DerivationErrorIsTheArithmetics) {
    render::ViewState v;
    try {
        // All five texts are valid numbers, but ya = ye = 1 leaves a height of 0 to derive the
        // view from.
        app::ReadView({"10", "-2", "1", "1", "1"}, '.', 40, 30, false, v);
        FAIL() << "no error";
    } catch (const app::ViewTextError&) {
        // Handlers are tried in order. With this one first, a text error counts as the wrong kind
        // whether or not it would also match platform::Error.
        FAIL() << "a text error";
    } catch (const platform::Error& e) {
        EXPECT_STREQ(e.what(), platform::kFpDivByZero);
    }
}

}  // namespace
