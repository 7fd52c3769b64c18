// The rubber-band zoom, the mouse readout and the picture cursor, driven by mouse events
// that go through the window system like a user's.
#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QWindow>
#include <set>
#include <utility>

#include "input/numeric.h"
#include "platform/platform.h"
#include "window_fixture.h"

namespace {

// The default view at 459 x 405, mapped pixel to plane as the picture geometry says:
// column 0 shows xa, column nx - 1 shows xe; row 0 shows ye, row ny - 1 shows ya.
double planeX(int col) { return ((0.7 - -2.02) * col) / 458 + -2.02; }
// Rows count downwards while y grows upwards, hence the subtraction: row 0 gives 1.2, row 404
// gives 1.2 - 2.4 = -1.2, row 50 about 0.90297. The tests compare these doubles exactly with the
// program's, so regrouping the arithmetic here can break them by a last-bit difference.
double planeY(int row) { return 1.2 - ((1.2 - -1.2) * row) / 404; }

// Uses the number formatting of the input module, so that expected edit texts need no fixed count
// of digits.
QString shownReal(double x) {
    return QString::fromStdString(input::RealToText(x, platform::LocaleDecimalSeparator()));
}

// Tests call renderDefaultView first: it fills picture, the reference that expectBand and
// expectPictureUntouched compare with.
class ZoomTest : public WindowTest {
  protected:
    // A message box that was answered would otherwise go unnoticed, so its text fails the test
    // here. The call to the base is needed because this override replaces the one that destroys
    // the window.
    void TearDown() override {
        EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join("|").toStdString();
        WindowTest::TearDown();
    }

    // A picture with many colours, so that an inverted pixel always differs.
    void renderDefaultView() {
        setView("-2,02", "0,7", "-1,2", "1,2", "40");
        window->CheckBoxFarbe->setChecked(true);
        start();
        // A failed ASSERT leaves only this helper, not the test that called it; the test goes on
        // and may report follow-up failures.
        ASSERT_EQ(render::View.nx, 459);
        ASSERT_EQ(render::View.xa, -2.02);
        // copy() is deep, so later drawing into the back buffer cannot reach the reference.
        picture = surface::BackBuffer.copy();
        ASSERT_EQ(shown(), picture);
    }

    QStringList edits() const {
        return {window->Editxa->text(), window->Editxe->text(), window->Editya->text(),
                window->Editye->text()};
    }

    // Takes the numbers with a decimal comma, as in "Maus: (-1,42611354 | 0,9029703)", and adapts
    // them to the locale.
    static QString readout(const char* x, const char* y) {
        return "Maus: (" + local(x) + " | " + local(y) + ")";
    }

    // The back buffer must be the picture with the dashed outline of the rectangle between
    // the two corners inverted, and the screen must show it.
    void expectBand(QPoint a, QPoint b) {
        const QImage& now = surface::BackBuffer;
        ASSERT_EQ(now.size(), picture.size());
        // The corners may come in any order and may lie outside the picture. The loops visit only
        // picture pixels, so a side beyond the edge simply counts nothing.
        const int left = std::min(a.x(), b.x()), right = std::max(a.x(), b.x());
        const int top = std::min(a.y(), b.y()), bottom = std::max(a.y(), b.y());
        int inverted[4] = {}, kept[4] = {};  // top, right, bottom, left side
        for (int y = 0; y < now.height(); ++y)
            for (int x = 0; x < now.width(); ++x) {
                const QRgb was = rgbAt(picture, x, y), is = rgbAt(now, x, y);
                const bool inside = x >= left && x <= right && y >= top && y <= bottom;
                // Each outline pixel counts for one side only, and the first match wins: both top
                // corners belong to the top, the bottom right one to the right side, the bottom
                // left one to the bottom. A band of a single point is one pixel of the top side.
                const int side = !inside       ? -1
                                 : y == top    ? 0
                                 : x == right  ? 1
                                 : y == bottom ? 2
                                 : x == left   ? 3
                                               : -1;
                if (side < 0) {
                    // Holds for the inside of the rectangle too, so remains of an earlier band are
                    // found wherever they lie.
                    ASSERT_EQ(is, was) << "off the outline at " << x << "," << y;
                    continue;
                }
                if (is == was) {
                    ++kept[side];
                } else {
                    // Inverting flips all 24 colour bits, for example 0x123456 to 0xEDCBA9. No
                    // colour is its own inverse, so a pixel is clearly either dash or gap.
                    ASSERT_EQ(is, ~was & 0xFFFFFFu) << "not inverted at " << x << "," << y;
                    ++inverted[side];
                }
            }
        for (int side = 0; side < 4; ++side) {
            // Even sides are horizontal. The skip below needs both numbers: a band to (520, 470)
            // has a long right side, yet none of its pixels are in the picture, so there is
            // nothing to count.
            const int length = side % 2 == 0 ? right - left : bottom - top;
            // Sides that reach into the picture over some length show dashes and gaps.
            if (inverted[side] + kept[side] < 20 || length < 20) continue;
            EXPECT_GT(inverted[side], 0) << "side " << side;
            EXPECT_GT(kept[side], 0) << "side " << side << " is not dashed";
        }
        EXPECT_EQ(shown(), now);
    }

    // Compares whole images, so a single leftover pixel of a band fails, on the screen as well as
    // in the back buffer.
    void expectPictureUntouched() {
        EXPECT_EQ(surface::BackBuffer, picture);
        EXPECT_EQ(shown(), picture);
    }

    // Exact comparison is possible because the bounds come from the texts without any arithmetic;
    // a zoom that was wrongly applied would change them.
    void expectDefaultView() {
        EXPECT_EQ(render::View.xa, -2.02);
        EXPECT_EQ(render::View.xe, 0.7);
        EXPECT_EQ(render::View.ya, -1.2);
        EXPECT_EQ(render::View.ye, 1.2);
        EXPECT_EQ(edits(),
                  QStringList({local("-2,02"), local("0,7"), local("-1,2"), local("1,2")}));
    }

    QImage picture;
    // Answers any message box, so that a failing zoom cannot hang the run.
    testing_support::ModalAnswerer boxes;
};

// Points are picture pixels: where the button goes down, one stop on the way, and where it comes
// up.
struct Drag {
    const char* name;
    QPoint from, via, to;
};

void PrintTo(const Drag& c, std::ostream* os) { *os << c.name; }

class ZoomDrag : public ZoomTest, public ::testing::WithParamInterface<Drag> {};

// The band is checked after each mouse event. As expectBand also looks at all pixels off the
// outline, each move must have removed the previous band before drawing the next.
TEST_P(ZoomDrag, DrawsTheBandWhileDraggingAndTakesItsCornersAsTheNewView) {
    const Drag& d = GetParam();
    renderDefaultView();

    press(d.from);
    // The press alone already draws a band of one pixel. Either state of that pixel passes,
    // because sides this short are not checked for dashes.
    expectBand(d.from, d.from);
    moveTo(d.via);
    expectBand(d.from, d.via);
    moveTo(d.to);
    expectBand(d.from, d.to);
    release(d.to);

    // The band is gone without a trace; the picture still shows the old view.
    expectPictureUntouched();
    EXPECT_FALSE(surface::bandActive);

    // Press point: left and top bound; release point: right and bottom bound; unsorted.
    const double xa = planeX(d.from.x()), xe = planeX(d.to.x());
    // The release row gives ya and the press row ye, since the top row shows ye. DownRight, from
    // (100, 80) to (250, 200), gives xa about -1.4261, xe -0.5353, ya 0.0119 and ye 0.7248.
    const double ya = planeY(d.to.y()), ye = planeY(d.from.y());
    // Exact, because the view takes the computed doubles directly and not by way of the edit
    // texts.
    EXPECT_EQ(render::View.xa, xa);
    EXPECT_EQ(render::View.xe, xe);
    EXPECT_EQ(render::View.ya, ya);
    EXPECT_EQ(render::View.ye, ye);
    EXPECT_EQ(edits(), QStringList({shownReal(xa), shownReal(xe), shownReal(ya), shownReal(ye)}));
    EXPECT_EQ(render::View.nx, 459) << "the zoom does not touch the picture size";
    EXPECT_EQ(render::View.maxit, 40);

    // The next Start draws the new view from the edits.
    start();
    // Here the bounds have gone through the edit texts and back, which can cost the last digits,
    // hence the tolerance.
    EXPECT_NEAR(render::View.xa, xa, 1e-13);
    EXPECT_NEAR(render::View.ye, ye, 1e-13);
}

// The rows cover different drag directions, ends beyond the edges, and the full picture from
// corner to corner, which reproduces the old view up to rounding. Reversed rows such as UpLeft
// also go through the final Start, which must not raise a message box.
INSTANTIATE_TEST_SUITE_P(
    Drags, ZoomDrag,
    ::testing::Values(Drag{"DownRight", {100, 80}, {180, 150}, {250, 200}},
                      Drag{"UpLeft", {300, 250}, {200, 180}, {120, 60}},
                      Drag{"DownLeft", {400, 30}, {300, 100}, {20, 390}},
                      Drag{"BeyondRightAndBottom", {400, 300}, {440, 380}, {520, 470}},
                      Drag{"BeyondLeftAndTop", {50, 40}, {10, 10}, {-30, -25}},
                      Drag{"ToTheCorners", {0, 0}, {200, 200}, {458, 404}}),
    [](const auto& info) { return std::string(info.param.name); });

// Column 300 gives xa about -0.238 and column 120 gives xe about -1.307; row 60 gives ya about
// 0.844 and row 250 gives ye about -0.285. Sorting the corners would make this fail.
TEST_F(ZoomTest, ADragUpLeftStoresReversedBounds) {
    renderDefaultView();
    press({300, 250});
    moveTo({120, 60});
    release({120, 60});
    EXPECT_GT(render::View.xa, render::View.xe);
    EXPECT_GT(render::View.ya, render::View.ye);
}

TEST_F(ZoomTest, DragsThatLeaveThePictureGiveBoundsOutsideTheOldView) {
    renderDefaultView();
    press({5, 5});
    moveTo({520, 470});
    release({520, 470});
    // Pixels outside are mapped by the same formula and not clamped to the edge: column 520 gives
    // about 1.068, row 470 about -1.592.
    EXPECT_GT(render::View.xe, 0.7);
    EXPECT_LT(render::View.ya, -1.2);
    expectPictureUntouched();

    // The first drag has changed the view and the edits, so the default view must be set and drawn
    // again before the second one.
    renderDefaultView();
    press({450, 400});
    moveTo({-40, -30});
    release({-40, -30});
    // Column -40 gives about -2.258 and row -30 about 1.378.
    EXPECT_LT(render::View.xe, -2.02);
    EXPECT_GT(render::View.ya, 1.2);
    expectPictureUntouched();
}

TEST_F(ZoomTest, APressBesideThePictureIsNoZoom) {
    renderDefaultView();
    // The picture starts at window column 170, so this is column 167, between the group boxes,
    // which end at 164, and the picture.
    press({-3, 200});  // the window's empty strip left of the picture
    // The button is still down when the mouse enters the picture. Only a press on the picture may
    // start a band, so this move must not.
    moveTo({200, 200});
    expectPictureUntouched();
    release({200, 200});
    expectPictureUntouched();
    expectDefaultView();
}

// Press and release points coincide, so both bounds of a pair come from the same pixel. A Start
// after this would have to derive a view of height 0, the case for which the view text tests
// expect a division error.
TEST_F(ZoomTest, AClickWithoutMovingMakesBothPairsEqual) {
    renderDefaultView();
    press({200, 150});
    expectBand({200, 150}, {200, 150});
    release({200, 150});
    expectPictureUntouched();

    EXPECT_EQ(render::View.xa, planeX(200));
    EXPECT_EQ(render::View.xe, planeX(200));
    EXPECT_EQ(render::View.ya, planeY(150));
    EXPECT_EQ(render::View.ye, planeY(150));
    EXPECT_EQ(window->Editxa->text(), window->Editxe->text());
    EXPECT_EQ(window->Editya->text(), window->Editye->text());
    EXPECT_EQ(window->Editxa->text(), shownReal(planeX(200)));
}

TEST_F(ZoomTest, TheReleasePointIsTheFinalCornerEvenWithoutAMoveThere) {
    renderDefaultView();
    press({100, 100});
    moveTo({200, 150});
    release({230, 170});
    // The band drawn last by moveTo ends at (200, 150), not at the release point. Erasing the
    // wrong rectangle would leave traces here.
    expectPictureUntouched();
    EXPECT_EQ(render::View.xe, planeX(230));
    EXPECT_EQ(render::View.ya, planeY(170));
}

TEST_F(ZoomTest, AMoveWithAModifierLeavesTheBandWhereItIs) {
    renderDefaultView();
    press({100, 100});
    moveTo({200, 150});
    // Includes the band, so the comparison below fails if it is moved, erased or drawn twice.
    const QImage withBand = surface::BackBuffer.copy();

    const QPoint p(300, 250);
    // moveTo cannot add a modifier, so the event is built by hand. A move names no button of its
    // own; the left one is listed as held, which makes this a drag with Shift down.
    QMouseEvent shiftMove(QEvent::MouseMove, QPointF(p), QPointF(window->PaintBox1->mapToGlobal(p)),
                          Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(window->PaintBox1, &shiftMove);
    EXPECT_EQ(surface::BackBuffer, withBand);
    // The readout follows to (300, 250) even though the band stays: 2.72 * 300 / 458 - 2.02 is
    // about -0.23834061.
    EXPECT_EQ(window->LabelMauspos->text(), readout("-0,23834061", "-0,28514851"));

    release({200, 150});
    expectPictureUntouched();
    EXPECT_EQ(render::View.xa, planeX(100));
    EXPECT_EQ(render::View.xe, planeX(200));
}

// A press that must not start a band, either for its button or for a modifier held with the left
// one.
struct RefusedPress {
    const char* name;
    Qt::MouseButton button;
    Qt::KeyboardModifiers modifiers;
};

void PrintTo(const RefusedPress& c, std::ostream* os) { *os << c.name; }

class ZoomRefused : public ZoomTest, public ::testing::WithParamInterface<RefusedPress> {};

TEST_P(ZoomRefused, DrawsNothingAndChangesNoBoundButTheReadoutFollows) {
    const RefusedPress& r = GetParam();
    renderDefaultView();

    press({100, 100}, r.button, r.modifiers);
    expectPictureUntouched();
    // This move carries the held button but no modifier. After LeftWithShift it looks like a plain
    // left drag, so the decision made at the press has to last until the release.
    moveTo({333, 290});
    expectPictureUntouched();
    EXPECT_EQ(window->LabelMauspos->text(), readout("-0,04235808", "-0,52277228"));
    EXPECT_EQ(window->PaintBox1->cursor().shape(), Qt::BitmapCursor);
    // Lets go of the same button that was pressed; otherwise it would still count as held during
    // the click that follows.
    release({333, 290}, r.button, r.modifiers);
    expectPictureUntouched();
    expectDefaultView();

    // Nothing is left half done: a plain click afterwards zooms.
    press({10, 20});
    release({10, 20});
    // The click ends where it began, so xa and ye from the press are enough to show that this zoom
    // was taken.
    EXPECT_EQ(render::View.xa, planeX(10));
    EXPECT_EQ(render::View.ye, planeY(20));
    expectPictureUntouched();
}

INSTANTIATE_TEST_SUITE_P(
    Presses, ZoomRefused,
    ::testing::Values(RefusedPress{"Right", Qt::RightButton, {}},
                      RefusedPress{"Middle", Qt::MiddleButton, {}},
                      RefusedPress{"LeftWithShift", Qt::LeftButton, Qt::ShiftModifier},
                      RefusedPress{"LeftWithCtrl", Qt::LeftButton, Qt::ControlModifier},
                      RefusedPress{"LeftWithAlt", Qt::LeftButton, Qt::AltModifier}),
    [](const auto& info) { return std::string(info.param.name); });

// Watches the second press of a double click: puts a wide view back before it arrives, and
// keeps the back buffer as it was right after it was handled.
class SecondPressWatch : public QObject {
  public:
    // The filter sees events before PaintBox1 does. The watch keeps a reference to the window and
    // so must not outlive it.
    explicit SecondPressWatch(TForm1& w) : w_(w) { w.PaintBox1->installEventFilter(this); }
    QImage afterSecondPress;
    bool seen = false;

  protected:
    // By the time the double-click event arrives, the first click has already zoomed to a single
    // point. Restoring the default view makes any zoom by the second press visible.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonDblClick) {
            seen = true;
            render::View.xa = -2.02;
            render::View.xe = 0.7;
            render::View.ya = -1.2;
            render::View.ye = 1.2;
            w_.Editxa->setText(DefaultViewText("-2,02"));
            w_.Editxe->setText(DefaultViewText("0,7"));
            w_.Editya->setText(DefaultViewText("-1,2"));
            w_.Editye->setText(DefaultViewText("1,2"));
            // Must come before sendEvent: the event sent again would otherwise land in this filter
            // and recurse without end. Qt allows removing a filter while it runs.
            w_.PaintBox1->removeEventFilter(this);
            QApplication::sendEvent(w_.PaintBox1, event);  // let it be handled first
            afterSecondPress = surface::BackBuffer.copy();
            // Stops the original delivery, so the picture gets the event once and not twice.
            return true;
        }
        return false;
    }

  private:
    TForm1& w_;
};

// The default view expected at the end is the one the watch restored, not the one drawn first: the
// first click is a real zoom.
TEST_F(ZoomTest, TheSecondPressOfADoubleClickNeitherDrawsNorZooms) {
    renderDefaultView();
    SecondPressWatch watch(*window);
    QTest::mouseDClick(handle(), Qt::LeftButton, {}, inWindow({150, 120}));

    ASSERT_TRUE(watch.seen) << "no double click arrived";
    // This image was taken between the second press and its release. A band drawn by the press and
    // erased by the release would be missed by the check below.
    EXPECT_EQ(watch.afterSecondPress, picture) << "the second press drew a band";
    expectPictureUntouched();
    expectDefaultView();
}

TEST_F(ZoomTest, MovesWithoutAButtonOnlyUpdateTheReadoutAndTheCursor) {
    renderDefaultView();
    // Kept to show that moving the mouse writes nothing to the memo.
    const QStringList memo = memoLines();
    for (QPoint p : {QPoint(5, 5), QPoint(100, 50), QPoint(400, 300), QPoint(458, 404)}) {
        moveTo(p);
        expectPictureUntouched();
    }
    // Belongs to the last point of the loop, (458, 404), which shows xe and ya.
    EXPECT_EQ(window->LabelMauspos->text(), readout("0,7", "-1,2"));
    expectDefaultView();
    EXPECT_EQ(memoLines(), memo);
    EXPECT_FALSE(surface::bandActive);
}

// The expected numbers are written with a decimal comma; readout() adapts them to the locale.
struct ReadoutCase {
    const char* name;
    QPoint pixel;
    const char* x;
    const char* y;
};

void PrintTo(const ReadoutCase& c, std::ostream* os) { *os << c.name; }

class MouseReadout : public ZoomTest, public ::testing::WithParamInterface<ReadoutCase> {};

TEST_P(MouseReadout, ShowsThePlanePointRoundedToEightDecimals) {
    const ReadoutCase& c = GetParam();
    renderDefaultView();
    moveTo(c.pixel);
    EXPECT_EQ(window->LabelMauspos->text(), readout(c.x, c.y));
}

// Trailing zeros are dropped: row 50 is 0.90297030 to eight decimals and reads "0,9029703", and
// the corners show the bounds as they were typed.
INSTANTIATE_TEST_SUITE_P(
    Pixels, MouseReadout,
    ::testing::Values(ReadoutCase{"TopLeftIsXaYe", {0, 0}, "-2,02", "1,2"},
                      ReadoutCase{"BottomRightIsXeYa", {458, 404}, "0,7", "-1,2"},
                      ReadoutCase{"Inside", {100, 50}, "-1,42611354", "0,9029703"},
                      ReadoutCase{"NearTheAxis", {333, 290}, "-0,04235808", "-0,52277228"}),
    [](const auto& info) { return std::string(info.param.name); });

// SetUp has reset the view, so the readout works from zeros and a picture size of 0. It must give
// a plain 0, without sign or decimals.
TEST_F(ZoomTest, TheReadoutBeforeAnyStartShowsZero) {
    moveTo({200, 100});
    EXPECT_EQ(window->LabelMauspos->text(), "Maus: (0 | 0)");
}

// The zoom cursor as the program's resources describe it: black on transparent, 32 x 32.
std::set<std::pair<int, int>> zoomCursorBlackPixels() {
    std::set<std::pair<int, int>> black;  // (column, row)
    // Takes the row first, while the set stores the column first. Pixels shared by two strokes are
    // kept once.
    auto put = [&](int row, std::initializer_list<int> columns) {
        for (int c : columns) black.insert({c, row});
    };
    // Both ends are included.
    auto run = [&](int row, int from, int to) {
        for (int c = from; c <= to; ++c) black.insert({c, row});
    };
    // The Z: bars in rows 1 and 7, the diagonal from the top right down to the left.
    run(1, 4, 8);
    run(7, 4, 8);
    // The column falls as the row grows: row 2 has column 8, row 6 has column 4.
    for (int row = 2; row <= 6; ++row) put(row, {10 - row});
    // Two o.
    put(3, {12, 13, 18, 19});
    put(7, {12, 13, 18, 19});
    for (int row = 4; row <= 6; ++row) put(row, {11, 14, 17, 20});
    // The m.
    put(3, {24, 25, 27, 28});
    for (int row = 4; row <= 7; ++row) put(row, {23, 26, 29});
    // The crosshair, stopping short of the hot spot (15, 21).
    for (int row = 11; row <= 19; ++row) put(row, {15});
    // The arms keep the same distance from the hot spot on all four sides: they cover the pixels 2
    // to 10 away, here rows 21 + 2 to 21 + 10.
    for (int row = 23; row <= 31; ++row) put(row, {15});
    run(21, 5, 13);
    run(21, 17, 25);
    // The ring of radius 7.
    run(14, 13, 17);
    // The ring is symmetric about row 21 and column 15: rows 14 and 28, like columns 8 and 22
    // further down, are 7 away.
    run(28, 13, 17);
    put(15, {11, 12, 18, 19});
    put(27, {11, 12, 18, 19});
    put(16, {10, 20});
    put(26, {10, 20});
    for (int row : {17, 18, 24, 25}) put(row, {9, 21});
    for (int row = 19; row <= 23; ++row) put(row, {8, 22});
    return black;
}

TEST_F(ZoomTest, TheFirstMoveGivesThePictureTheZoomCursor) {
    // The attribute is set only when a widget gets a cursor of its own. SetUp parks the mouse
    // outside the window, so no move has reached the picture yet.
    EXPECT_FALSE(window->PaintBox1->testAttribute(Qt::WA_SetCursor));
    moveTo({30, 40});
    const QCursor cursor = window->PaintBox1->cursor();
    ASSERT_EQ(cursor.shape(), Qt::BitmapCursor);
    EXPECT_EQ(cursor.hotSpot(), QPoint(15, 21));

    // A fixed format with alpha, so that the checks do not depend on how the pixmap is stored.
    const QImage image = cursor.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), QSize(32, 32));
    const auto black = zoomCursorBlackPixels();
    for (int row = 0; row < 32; ++row)
        for (int col = 0; col < 32; ++col) {
            const QColor c = image.pixelColor(col, row);
            if (black.count({col, row})) {
                // The comparison includes alpha, so the black pixels must be fully opaque.
                EXPECT_EQ(c, QColor(Qt::black)) << col << "," << row;
            } else {
                // Only alpha is checked, since the colour of a fully transparent pixel is not
                // visible.
                EXPECT_EQ(c.alpha(), 0) << "not transparent at " << col << "," << row;
            }
        }
    // The hot spot and its 3 x 3 surroundings stay clear.
    for (int row = 20; row <= 22; ++row)
        for (int col = 14; col <= 16; ++col) EXPECT_EQ(black.count({col, row}), 0u);

    // Later moves keep it.
    moveTo({31, 40});
    EXPECT_EQ(window->PaintBox1->cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(window->PaintBox1->cursor().hotSpot(), QPoint(15, 21));
}

}  // namespace
