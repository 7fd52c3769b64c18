// Preparing a view from the window's texts: conversions, derived values, the mode.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/fp.h"
#include "render/render.h"

namespace {

render::ViewInputs Inputs(const char* xa, const char* xe, const char* ya, const char* ye,
                          int height = 405, bool colour = false) {
    render::ViewInputs in;
    in.maxitText = "500";
    in.xaText = xa;
    in.xeText = xe;
    in.yaText = ya;
    in.yeText = ye;
    in.width = height * 17 / 15;
    in.height = height;
    in.colour = colour;
    return in;
}

struct ViewCase {
    const char* ya;
    const char* ye;
    int height;
    int axisRow;
    bool symmetric;
    bool axisInView;
    int mode;  // black and white; colour is one more
};

class PreparedView : public ::testing::TestWithParam<ViewCase> {};

TEST_P(PreparedView, DerivesAxisRowFlagsAndMode) {
    const ViewCase& c = GetParam();
    for (bool colour : {false, true}) {
        render::ViewState v;
        render::PrepareView(v, Inputs("-2", "1", c.ya, c.ye, c.height, colour), '.');
        EXPECT_EQ(v.axisRow, c.axisRow);
        EXPECT_EQ(v.isSymmetric, c.symmetric);
        EXPECT_EQ(v.axisInView, c.axisInView);
        EXPECT_EQ(v.plotMode, c.mode + (colour ? 1 : 0));
        EXPECT_EQ(v.yMid, c.height / 2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Views, PreparedView,
    ::testing::Values(
        // (ny - 1) * (ye / (ye - ya)) exactly halfway: ties go to the even row.
        ViewCase{"-1", "1", 406, 202, true, true, 1},     // 405 * 0.5 = 202.5
        ViewCase{"-1", "1", 408, 204, true, true, 1},     // 407 * 0.5 = 203.5
        ViewCase{"-1", "3", 405, 303, false, true, 3},    // 404 * 0.75
        ViewCase{"0", "1", 405, 404, false, true, 3},     // axis on the bottom row
        ViewCase{"-1", "0", 405, 0, false, true, 3},      // axis on the top row
        ViewCase{"1", "-1", 405, 202, true, true, 1},     // reversed, still symmetric
        ViewCase{"2", "-1", 405, 135, false, true, 3},    // reversed: 404 * (1/3) = 134.67
        ViewCase{"0.5", "1", 405, 808, false, false, 5},  // no axis: row outside the picture
        ViewCase{"1e-11", "2e-11", 405, 808, true, false, 1}));

TEST(PreparedView, StepsAndValuesFollowTheTexts) {
    render::ViewState v;
    render::PrepareView(v, Inputs("-2,02", "0,7", "-1,2", "1,2"), ',');
    EXPECT_EQ(v.maxit, 500);
    EXPECT_EQ(v.nx, 459);
    EXPECT_EQ(v.ny, 405);
    EXPECT_EQ(v.xa, -2.02);
    EXPECT_EQ(v.dx, (0.7 - -2.02) / 458);
    EXPECT_EQ(v.dy, (1.2 - -1.2) / 404);
}

struct ErrorCase {
    const char* xa;
    const char* xe;
    const char* ya;
    const char* ye;
    const char* message;
};

class PreparedViewError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(PreparedViewError, RaisesTheMessage) {
    const ErrorCase& c = GetParam();
    render::ViewState v;
    try {
        render::PrepareView(v, Inputs(c.xa, c.xe, c.ya, c.ye, 1215), '.');
        ADD_FAILURE() << "no error";
    } catch (const platform::Error& e) {
        EXPECT_STREQ(e.what(), c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Errors, PreparedViewError,
    ::testing::Values(ErrorCase{"-2", "1", "0.5", "0.5", "Floating point division by zero"},
                      ErrorCase{"-2", "1", "0", "0", "Invalid floating point operation"},
                      // Same sign, one unit apart in the last bit: 1214 * 2^53 leaves the
                      // 64-bit range of the rounding.
                      ErrorCase{"-2", "1", "0.9999999999999999", "1",
                                "Invalid floating point operation"},
                      ErrorCase{"-2", "1", "Nan", "1", "Invalid floating point operation"},
                      ErrorCase{"-1e308", "1e308", "-1", "1", "Floating point overflow"},
                      ErrorCase{"-2", "1", "-1e308", "1e308", "Floating point overflow"},
                      ErrorCase{"-2", "1", "-1e200", "1e200", "Floating point overflow"},
                      ErrorCase{"-2,5", "1", "-1", "1", "\"-2,5\" is an invalid float"}));

TEST(Colours, PaletteByCountModElevenAndBlackAtMaxit) {
    EXPECT_EQ(render::IterationColor(1, 500), 0xFF0000u);
    EXPECT_EQ(render::IterationColor(10, 500), 0xFFFBF0u);
    EXPECT_EQ(render::IterationColor(11, 500), 0xFFFF00u);
    EXPECT_EQ(render::IterationColor(12, 500), 0xFF0000u);
    EXPECT_EQ(render::IterationColor(500, 500), 0x000000u);
    EXPECT_EQ(render::IterationColor(1, 1), 0x000000u);
}

TEST(Report, DurationAndAxisLines) {
    EXPECT_EQ(render::DurationLine(0), "0ms benötigt");
    EXPECT_EQ(render::DurationLine(1234), "1234ms benötigt");
    render::ViewState v;
    v.isSymmetric = true;
    v.axisInView = true;
    EXPECT_EQ(render::AxisLine(v), "xAchsenSymmetrie\r\n");
    v.axisInView = false;
    EXPECT_EQ(render::AxisLine(v), "keine xAchse\r\n");
    v.isSymmetric = false;
    EXPECT_EQ(render::AxisLine(v), "keine xAchse\r\n");
    v.axisInView = true;
    EXPECT_EQ(render::AxisLine(v), "xAchse im Bild\r\n");
}

}  // namespace
