// Deriving a view from its numbers: steps, middle and axis rows, flags and the mode.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/fp.h"
#include "render/render.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A view with the bounds and height given, the width of the window's sizes.
render::ViewState Bounds(double xa, double xe, double ya, double ye, int height = 405) {
    render::ViewState v;
    v.maxit = 500;
    v.nx = height * 17 / 15;
    v.ny = height;
    v.xa = xa;
    v.xe = xe;
    v.ya = ya;
    v.ye = ye;
    return v;
}

struct ViewCase {
    double ya;
    double ye;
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
        render::ViewState v = Bounds(-2, 1, c.ya, c.ye, c.height);
        render::DeriveView(v, colour);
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
        ViewCase{-1, 1, 406, 202, true, true, 1},     // 405 * 0.5 = 202.5
        ViewCase{-1, 1, 408, 204, true, true, 1},     // 407 * 0.5 = 203.5
        ViewCase{-1, 3, 405, 303, false, true, 3},    // 404 * 0.75
        ViewCase{0, 1, 405, 404, false, true, 3},     // axis on the bottom row
        ViewCase{-1, 0, 405, 0, false, true, 3},      // axis on the top row
        ViewCase{1, -1, 405, 202, true, true, 1},     // reversed, still symmetric
        ViewCase{2, -1, 405, 135, false, true, 3},    // reversed: 404 * (1/3) = 134.67
        ViewCase{0.5, 1, 405, 808, false, false, 5},  // no axis: row outside the picture
        ViewCase{1e-11, 2e-11, 405, 808, true, false, 1}));

TEST(PreparedView, StepsFollowTheBounds) {
    const render::ViewState v = render::MakeView(459, 405, 500, -2.02, 0.7, -1.2, 1.2, false);
    EXPECT_EQ(v.maxit, 500);
    EXPECT_EQ(v.nx, 459);
    EXPECT_EQ(v.ny, 405);
    EXPECT_EQ(v.xa, -2.02);
    EXPECT_EQ(v.dx, (0.7 - -2.02) / 458);
    EXPECT_EQ(v.dy, (1.2 - -1.2) / 404);
}

struct ErrorCase {
    double xa;
    double xe;
    double ya;
    double ye;
    const char* message;
};

class PreparedViewError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(PreparedViewError, RaisesTheMessage) {
    const ErrorCase& c = GetParam();
    render::ViewState v = Bounds(c.xa, c.xe, c.ya, c.ye, 1215);
    try {
        render::DeriveView(v, false);
        ADD_FAILURE() << "no error";
    } catch (const platform::Error& e) {
        EXPECT_STREQ(e.what(), c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Errors, PreparedViewError,
    ::testing::Values(ErrorCase{-2, 1, 0.5, 0.5, "Floating point division by zero"},
                      ErrorCase{-2, 1, 0, 0, "Invalid floating point operation"},
                      // Same sign, one unit apart in the last bit: 1214 * 2^53 leaves the
                      // 64-bit range of the rounding.
                      ErrorCase{-2, 1, 0.9999999999999999, 1, "Invalid floating point operation"},
                      ErrorCase{-2, 1, kNaN, 1, "Invalid floating point operation"},
                      ErrorCase{-1e308, 1e308, -1, 1, "Floating point overflow"},
                      ErrorCase{-2, 1, -1e308, 1e308, "Floating point overflow"},
                      ErrorCase{-2, 1, -1e200, 1e200, "Floating point overflow"}));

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

// A plot mode made from loops and colour means those loops and that colour.
TEST(PlotModeOf, MeansItsLoopsAndColour) {
    for (const render::LoopFamily family : {render::LoopFamily::Mirrored,
                                            render::LoopFamily::FromAxis,
                                            render::LoopFamily::EveryPixel}) {
        for (const bool colour : {false, true}) {
            const int32_t mode = render::PlotModeOf(family, colour);
            EXPECT_EQ(render::PlotFamily(mode), family);
            EXPECT_EQ(render::PlotInColour(mode), colour);
        }
    }
}

}  // namespace
