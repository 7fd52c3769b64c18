// Start: the picture, the report and every way a pass can end early.
#include <QCheckBox>
#include <QPlainTextEdit>
#include <cmath>

#include "colour/colouring.h"
#include "input/numeric.h"
#include "platform/platform.h"
#include "render/kernel.h"
#include "window_fixture.h"

namespace {

using testing_support::ModalAnswerer;

TEST_F(WindowTest, DefaultStartDrawsTheMirroredSetAndReportsIt) {
    ModalAnswerer boxes;
    start();
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join("|").toStdString();

    const render::ViewState& v = render::View;
    // The 405 rows run from 0 to 404, which makes the middle row yMid 404 / 2 = 202.
    EXPECT_EQ(v.maxit, 500);
    EXPECT_EQ(v.nx, 459);
    EXPECT_EQ(v.ny, 405);
    EXPECT_EQ(v.xa, -2.02);
    EXPECT_EQ(v.ye, 1.2);
    EXPECT_EQ(v.plotMode, 1);
    EXPECT_EQ(v.yMid, 202);

    // The mirrored picture, evaluated here pixel by pixel: rows below the middle from
    // ye - row * dy, rows above mirrored, the middle row on the real axis.
    const double dx = (0.7 - -2.02) / 458, dy = (1.2 - -1.2) / 404;
    // The expected picture comes from render::EscapeCount itself, so a kernel that found no point
    // inside might still agree with an all-white picture. The count of inside pixels rules that
    // out.
    int black = 0;
    for (int col = 0; col < 459; ++col) {
        const double x = col * dx + -2.02;
        for (int row = 0; row < 405; ++row) {
            // Row 0 takes its y from row 404 and row 201 from row 203, so the expected halves
            // match exactly even where rounding would make y and -y differ. The middle row is set
            // to 0.0, since 1.2 - 202 * dy need not come out as exactly zero.
            const int source = row < 202 ? 404 - row : row;
            const double y = row == 202 ? 0.0 : 1.2 - source * dy;
            const bool inside = render::EscapeCount(x, y, 500) == 500;
            black += inside;
            ASSERT_EQ(rgbAt(surface::BackBuffer, col, row), inside ? 0x000000u : 0xFFFFFFu)
                << col << "," << row;
        }
    }
    EXPECT_GT(black, 10000);
    EXPECT_EQ(shown(), surface::BackBuffer) << "the finished picture is shown at once";

    const QStringList lines = memoLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith(QString::fromUtf8("ms benötigt")));
    bool numeric = false;
    // The suffix is measured as a decoded QString, 11 characters, because the ö takes two bytes in
    // UTF-8. What remains must be a whole number, whatever its value, as the time differs from run
    // to run.
    lines[0].chopped(QString::fromUtf8("ms benötigt").size()).toInt(&numeric);
    EXPECT_TRUE(numeric) << lines[0].toStdString();
    EXPECT_EQ(lines[1], "xAchsenSymmetrie");
    EXPECT_EQ(lines[2], "");
}

TEST_F(WindowTest, ColourStartWritesEveryPixelFromThePalette) {
    window->CheckBoxFarbe->setChecked(true);
    start();
    EXPECT_EQ(render::View.plotMode, 2);
    // Corners lie outside the radius-2 disc: they escape at step 1, palette entry 1.
    EXPECT_EQ(rgbAt(surface::BackBuffer, 0, 0), 0xFF0000u);
    EXPECT_EQ(rgbAt(surface::BackBuffer, 0, 404), 0xFF0000u);
    // c = 0 lies in the picture's middle row and is inside.
    const int col0 = static_cast<int>(std::lround(2.02 / ((0.7 + 2.02) / 458)));
    // The column works out as 2.02 * 458 / 2.72 = 340.1, rounded to 340, where x is about -0.0008:
    // not exactly c = 0, but well inside the set.
    EXPECT_EQ(rgbAt(surface::BackBuffer, col0, 202), 0x000000u);
    for (int y = 0; y < 405; y += 7)
        for (int x = 0; x < 459; x += 5) {
            const QRgb c = rgbAt(surface::BackBuffer, x, y);
            const bool known = c == 0 || std::find(std::begin(colour::IterationPalette),
                                                   std::end(colour::IterationPalette),
                                                   c) != std::end(colour::IterationPalette);
            ASSERT_TRUE(known) << x << "," << y;
        }
}

struct AxisCase {
    const char* ya;
    const char* ye;
    int mode;
    const char* axisText;
};

class SymmetryReport : public WindowTest, public ::testing::WithParamInterface<AxisCase> {};

TEST_P(SymmetryReport, ChoosesTheModeAndTheAxisLine) {
    const AxisCase& c = GetParam();
    setView("-2", "1", c.ya, c.ye, "50");
    start();
    // Mode and text are checked apart because neither follows from the other: 1e-11 and 2e-11 sum
    // to 3e-11, which counts as symmetric and gives mode 1, while the text still says that the
    // axis is out of view.
    EXPECT_EQ(render::View.plotMode, c.mode);
    const QStringList lines = memoLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[1], QString::fromLatin1(c.axisText));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SymmetryReport,
    ::testing::Values(AxisCase{"-1", "1", 1, "xAchsenSymmetrie"},
                      AxisCase{"-0,5", "1", 3, "xAchse im Bild"},
                      AxisCase{"0", "1", 3, "xAchse im Bild"},
                      AxisCase{"0,5", "1", 5, "keine xAchse"},
                      // Same sign, sum below 1e-10: symmetric, yet no axis in view.
                      AxisCase{"1e-11", "2e-11", 1, "keine xAchse"},
                      // Reversed bounds still contain the axis.
                      AxisCase{"1", "-0,5", 3, "xAchse im Bild"}));

TEST_F(WindowTest, ReportsAccumulateThreeLinesPerStart) {
    setView("-2", "1", "-1", "1", "20");
    start();
    start();
    const QStringList lines = memoLines();
    // The second report starts at index 3, so its axis line is at index 4; index 2 is the empty
    // line that ends the first report.
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[4], "xAchsenSymmetrie");
}

struct FailureCase {
    const char* name;
    const char* xa;
    const char* xe;
    const char* ya;
    const char* ye;
    const char* maxit;
    const char* message;  // without the full stop the dialog adds
};

class FailedStart : public WindowTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailedStart, EndsWithTheMessageAWhitePictureAndNoReport) {
    const FailureCase& c = GetParam();
    // A finished picture first, so that the failing pass has something to clear.
    setView("-2", "1", "-1", "1", "30");
    start();
    const QImage before = shown();
    // Empties the first pass's report, so that a line found later can only come from the failing
    // pass.
    window->Memo1->clear();

    setView(c.xa, c.xe, c.ya, c.ye, c.maxit);
    ModalAnswerer boxes;
    start();
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_EQ(boxes.texts()[0], platform::GeneralErrorText(QString::fromUtf8(c.message)));
    EXPECT_TRUE(memoLines().isEmpty());
    EXPECT_TRUE(allWhite(surface::BackBuffer));
    // The back buffer is white by now, yet the widget still shows the first picture; the forced
    // repaint below brings up the white one.
    EXPECT_EQ(shown(), before) << "no repaint is requested";
    window->PaintBox1->repaint();
    EXPECT_TRUE(allWhite(shown()));
}

// IEEE arithmetic separates the two cases of equal bounds: a non-zero number over a zero range is
// a division by zero, while 0 / 0 is an invalid operation. From -1e308 to 1e308 the range is
// 2e308, beyond the largest double of about 1.8e308. From 1e200 to 2e200 the range fits, but
// squaring 1e200 gives 1e400.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedStart,
    ::testing::Values(
        FailureCase{"BadInteger", "-2", "1", "-1", "1", "abc", "\"abc\" is an invalid integer"},
        FailureCase{"EmptyInteger", "-2", "1", "-1", "1", "", "\"\" is an invalid integer"},
        FailureCase{"BadReal", "-2", "x1", "-1", "1", "30", "\"x1\" is an invalid float"},
        FailureCase{"FractionAtStart", "-2", "1", "-1", "1/2", "30", "\"1/2\" is an invalid float"},
        FailureCase{"EqualImaginaryBounds", "-2", "1", "0,5", "0,5", "30",
                    "Floating point division by zero"},
        FailureCase{"BothBoundsZero", "-2", "1", "0", "0", "30",
                    "Invalid floating point operation"},
        FailureCase{"OverflowingRange", "-1e308", "1e308", "-1", "1", "30",
                    "Floating point overflow"},
        FailureCase{"OverflowingSquare", "1e200", "2e200", "-1", "1", "30",
                    "Floating point overflow"},
        // Column 0 computes 0 * infinity.
        FailureCase{"InfiniteBound", "-Inf", "1", "-1", "1", "30",
                    "Invalid floating point operation"},
        FailureCase{"NanImaginaryBound", "-2", "1", "Nan", "1", "30",
                    "Invalid floating point operation"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, EqualBoundsKeepTheValuesStoredBeforeTheError) {
    setView("-2", "1", "-1", "1", "30");
    start();
    // A copy, not a reference: the failing Start writes to render::View, and the old values are
    // needed afterwards.
    const render::ViewState old = render::View;
    setView("-1,5", "0,5", "0,25", "0,25", "40");
    ModalAnswerer boxes;
    start();
    ASSERT_EQ(boxes.texts().size(), 1);
    const render::ViewState& v = render::View;
    EXPECT_EQ(v.maxit, 40);
    EXPECT_EQ(v.xa, -1.5);
    EXPECT_EQ(v.xe, 0.5);
    EXPECT_EQ(v.ya, 0.25);
    EXPECT_EQ(v.ye, 0.25);
    EXPECT_EQ(v.yMid, 202);
    // From here on the fields must still hold the first pass's values. The real range shrinks from
    // 3 to 2, so a dx stored before the error would be 2 / 458 instead of 3 / 458.
    EXPECT_EQ(v.axisRow, old.axisRow);
    EXPECT_EQ(v.dx, old.dx);
    EXPECT_EQ(v.dy, old.dy);
    EXPECT_EQ(v.isSymmetric, old.isSymmetric);
    EXPECT_EQ(v.plotMode, old.plotMode);
}

// A NaN in xa lets the pass finish, unlike the NaN in ya of the NanImaginaryBound case, which ends
// in an error.
TEST_F(WindowTest, NanRealBoundDrawsEveryPointAsInside) {
    // Every comparison with NaN is false: no pre-test, no escape, the count reaches maxit.
    setView("Nan", "1", "-1", "1", "30");
    ModalAnswerer boxes;
    start();
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_EQ(memoLines().size(), 3);
    for (int y = 0; y < 405; y += 4)
        for (int x = 0; x < 459; x += 4) ASSERT_EQ(rgbAt(surface::BackBuffer, x, y), 0u);
}

TEST_F(WindowTest, AfterTheErrorDialogTheWindowGoesOnWorking) {
    setView("-2", "1", "-1", "1", "#");
    {
        // The block ends this answerer's life before the next one is made, so the second Start is
        // judged by its own boxes alone.
        ModalAnswerer boxes;
        start();
        ASSERT_EQ(boxes.texts().size(), 1);
    }
    setView("-2", "1", "-1", "1", "25");
    ModalAnswerer boxes;
    start();
    EXPECT_TRUE(boxes.texts().isEmpty());
    // Three lines, not six: the failed Start reported nothing.
    EXPECT_EQ(memoLines().size(), 3);
    EXPECT_EQ(render::View.maxit, 25);
}

}  // namespace
