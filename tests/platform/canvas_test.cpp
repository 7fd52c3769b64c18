// The canvas: outlines with the copy and not-xor pens, fills and block copies.
#include "platform/canvas.h"

#include <gtest/gtest.h>

#include <QImage>
#include <random>

namespace {

using platform::BrushStyle;
using platform::Canvas;
using platform::PenMode;
using platform::PenStyle;

// `pixel` returns the alpha in the top byte, 0xFF for these opaque images. Masking it off lets
// results be compared with plain 0xRRGGBB values and with an inverted colour cut to 24 bits.
QRgb rgb(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }

// A fixed seed gives the same picture on every run. With noise, a pixel that was shifted or
// wrongly touched almost surely differs from the expected one, which a plain background would
// hide.
QImage noise(int w, int h, unsigned seed) {
    QImage image(w, h, QImage::Format_RGB32);
    std::mt19937 gen(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, 0xFF000000u | (gen() & 0xFFFFFF));
    return image;
}

// The border of the rectangle spanned by two corners, both corners included.
bool onBorder(int x, int y, int x1, int y1, int x2, int y2) {
    // The corners may come in any order: (30, 20) and (3, 4) give l = 3, r = 30, t = 4, b = 20.
    // When both corners are the same point, that one pixel is the border.
    const int l = std::min(x1, x2), r = std::max(x1, x2);
    const int t = std::min(y1, y2), b = std::max(y1, y2);
    if (x < l || x > r || y < t || y > b) return false;
    return x == l || x == r || y == t || y == b;
}

// The corners may lie outside the image and in any order. `name` becomes part of the test name, so
// it must be unique in the list and made of letters and digits.
struct Outline {
    const char* name;
    int x1, y1, x2, y2;
};

// gtest finds this by argument lookup and prints the name in failure messages in place of the raw
// bytes of the struct.
void PrintTo(const Outline& o, std::ostream* os) { *os << o.name; }

class NotXorOutline : public ::testing::TestWithParam<Outline> {
  protected:
    void SetUp() override {
        image = noise(40, 30, 7);
        original = image.copy();
        canvas.pen.mode = PenMode::NotXor;
        canvas.brush.style = BrushStyle::Clear;
    }
    // `image` has to be declared before `canvas`, which is built with its address. `SetUp` assigns
    // a new picture to the same object, so the pointer held from the start stays valid.
    QImage image, original;
    Canvas canvas{&image};
};

TEST_P(NotXorOutline, SolidPenInvertsEachBorderPixelOnce) {
    const Outline& o = GetParam();
    canvas.rectangle(o.x1, o.y1, o.x2, o.y2);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // The pen colour is left at its default. The plain inversion expected here is what
            // not-xor gives for black: not (0 xor p) = not p.
            const QRgb was = rgb(original, x, y);
            // A pixel touched twice would show its old value again.
            const QRgb expected = onBorder(x, y, o.x1, o.y1, o.x2, o.y2) ? (~was & 0xFFFFFF) : was;
            ASSERT_EQ(rgb(image, x, y), expected) << x << "," << y;
        }
}

TEST_P(NotXorOutline, DrawnTwiceRestoresThePictureWithEitherPen) {
    const Outline& o = GetParam();
    // Not-xor undoes itself: pen 0x12 on 0xAB gives 0x46, and 0x12 on 0x46 gives 0xAB again. For
    // the dashed pen this also needs both drawings to put their dashes on the same pixels. Since
    // every pair restores the picture, the second style can start from the same image.
    for (PenStyle style : {PenStyle::Solid, PenStyle::Dash}) {
        canvas.pen.style = style;
        canvas.rectangle(o.x1, o.y1, o.x2, o.y2);
        canvas.rectangle(o.x1, o.y1, o.x2, o.y2);
        ASSERT_EQ(image, original);
    }
}

TEST_P(NotXorOutline, DashedPenInvertsPartOfTheBorderOnly) {
    const Outline& o = GetParam();
    canvas.pen.style = PenStyle::Dash;
    canvas.rectangle(o.x1, o.y1, o.x2, o.y2);
    int inverted = 0, border = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb was = rgb(original, x, y), is = rgb(image, x, y);
            if (!onBorder(x, y, o.x1, o.y1, o.x2, o.y2)) {
                ASSERT_EQ(is, was) << x << "," << y;
                continue;
            }
            // Counts just the border pixels inside the image, because the loops run over the
            // image; an outline lying wholly outside gives 0.
            ++border;
            if (is != was) {
                // A border pixel is either untouched or fully inverted; a blended value in between
                // fails.
                ASSERT_EQ(is, ~was & 0xFFFFFF) << x << "," << y;
                ++inverted;
            }
        }
    // A very short outline may fall entirely into one dash or one gap, so nothing is asked of it.
    // This leaves out `OnePoint` (1 pixel), `TwoByTwo` (4) and the two outlines with no pixel in
    // the image.
    if (border >= 20) {
        EXPECT_GT(inverted, 0);
        EXPECT_LT(inverted, border) << "a dashed outline has gaps";
    }
}

// The image is 40 x 30 and corners are inclusive, so `WholeImage` ends at (39, 29). The cut-off
// cases must draw their visible sides where they belong and must not pull the border in to the
// image edge.
INSTANTIATE_TEST_SUITE_P(Corners, NotXorOutline,
                         ::testing::Values(Outline{"TopLeftToBottomRight", 3, 4, 30, 20},
                                           Outline{"BottomRightToTopLeft", 30, 20, 3, 4},
                                           Outline{"TopRightToBottomLeft", 30, 4, 3, 20},
                                           Outline{"OnePoint", 12, 9, 12, 9},
                                           Outline{"HorizontalLine", 5, 9, 35, 9},
                                           Outline{"VerticalLine", 8, 2, 8, 27},
                                           Outline{"TwoByTwo", 10, 10, 11, 11},
                                           Outline{"WholeImage", 0, 0, 39, 29},
                                           Outline{"CutOffLeftAndTop", -10, -5, 20, 15},
                                           Outline{"CutOffRightAndBottom", 25, 12, 60, 45},
                                           Outline{"AroundTheImage", -5, -5, 50, 40},
                                           Outline{"FarOutside", 100, 100, 120, 130}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Canvas, NotXorCombinesPenAndPixel) {
    QImage image(2, 1, QImage::Format_RGB32);
    image.setPixel(0, 0, 0xFFABCDEF);
    image.setPixel(1, 0, 0xFF000000);
    Canvas canvas(&image);
    canvas.pen.mode = PenMode::NotXor;
    canvas.pen.color = 0x123456;
    canvas.brush.style = BrushStyle::Clear;
    // Both corners count, so this flat rectangle covers the two pixels. Its top and bottom sides
    // coincide, yet each pixel may be combined just once.
    canvas.rectangle(0, 0, 1, 0);
    EXPECT_EQ(rgb(image, 0, 0), 0x460646u);  // not (0x123456 xor 0xABCDEF)
    // On a black pixel the result is the inverted pen colour: not 0x123456 = 0xEDCBA9.
    EXPECT_EQ(rgb(image, 1, 0), 0xEDCBA9u);
}

TEST(Canvas, CopyPenWritesItsColourOnTheOutlineAndTheBrushFillsInside) {
    QImage image = noise(10, 8, 3);
    const QImage original = image.copy();
    Canvas canvas(&image);
    canvas.pen = {0x00FF00, 1, PenStyle::Solid, PenMode::Copy};
    canvas.brush = {0x0000FF, BrushStyle::Solid};
    // Drawn from the bottom right corner to the top left one, while the check below uses the
    // sorted corners. The border lies on x = 2 and 7 and y = 1 and 6, which leaves x 3 to 6 and y
    // 2 to 5 for the brush.
    canvas.rectangle(7, 6, 2, 1);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool border = onBorder(x, y, 2, 1, 7, 6);
            const bool inside = x > 2 && x < 7 && y > 1 && y < 6;
            const QRgb expected = border ? 0x00FF00u : inside ? 0x0000FFu : rgb(original, x, y);
            ASSERT_EQ(rgb(image, x, y), expected) << x << "," << y;
        }
}

TEST(Canvas, ClearBrushLeavesTheInsideAlone) {
    QImage image = noise(10, 8, 4);
    const QImage original = image.copy();
    Canvas canvas(&image);
    canvas.brush.style = BrushStyle::Clear;
    canvas.rectangle(1, 1, 8, 6);
    // Looks at the pixels strictly inside the outline; the border itself belongs to the pen, which
    // keeps its defaults here.
    for (int y = 2; y < 6; ++y)
        for (int x = 2; x < 8; ++x) ASSERT_EQ(rgb(image, x, y), rgb(original, x, y));
}

TEST(Canvas, FillCoversTheClipRectangleWhichIsTheWholeImage) {
    QImage image = noise(13, 9, 5);
    Canvas canvas(&image);
    EXPECT_EQ(canvas.clipRect(), QRect(0, 0, 13, 9));
    canvas.brush = {0xFFFFFF, BrushStyle::Solid};
    // Reaches past the image on all four sides, so the fill has to be cut to the clip rectangle.
    canvas.fillRect(QRect(-5, -5, 100, 100));
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 13; ++x) ASSERT_EQ(rgb(image, x, y), 0xFFFFFFu);
}

// `dest` may be negative and `size` may reach past either image; the copy has to be cut to both.
struct Copy {
    const char* name;
    QPoint dest, src;
    QSize size;
};

void PrintTo(const Copy& c, std::ostream* os) { *os << c.name; }

class BlockCopy : public ::testing::TestWithParam<Copy> {};

TEST_P(BlockCopy, CopiesThePixelsThatLieInBothImages) {
    const Copy& c = GetParam();
    const QImage from = noise(12, 10, 11);
    QImage to = noise(9, 7, 12);
    const QImage before = to.copy();
    // `Canvas` takes a pointer to a mutable image even when it serves as a source. `from` is a
    // const object, so nothing may be drawn through `source`.
    Canvas source(const_cast<QImage*>(&from));
    Canvas target(&to);
    int changes = 0;
    target.onChanged = [&] { ++changes; };
    target.copyRect(c.dest, source, c.src, c.size);

    for (int y = 0; y < to.height(); ++y)
        for (int x = 0; x < to.width(); ++x) {
            // The source pixel that belongs at (x, y). With dest (-2, -3) and src (0, 0), target
            // pixel (0, 0) comes from (2, 3): the part cut off at the left and top is skipped, not
            // shifted in.
            const QPoint s = QPoint(x, y) - c.dest + c.src;
            // Both limits matter. In `SourceRunsOut` the block is 6 x 6, but from (9, 8) the 12 x
            // 10 source has just 3 x 2 pixels left, so x 1 to 3 and y 1 to 2 change.
            const bool copied = x >= c.dest.x() && y >= c.dest.y() &&
                                x < c.dest.x() + c.size.width() &&
                                y < c.dest.y() + c.size.height() && from.rect().contains(s);
            ASSERT_EQ(rgb(to, x, y), copied ? rgb(from, s.x(), s.y()) : rgb(before, x, y))
                << x << "," << y;
        }
    // One copy may report at most one change, not one per pixel or row. Zero passes as well, so
    // this does not pin down whether a report comes.
    EXPECT_LE(changes, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, BlockCopy,
                         ::testing::Values(Copy{"Whole", {0, 0}, {0, 0}, {12, 10}},
                                           Copy{"Inside", {2, 1}, {3, 4}, {4, 3}},
                                           Copy{"DestinationOffLeftTop", {-2, -3}, {0, 0}, {6, 6}},
                                           Copy{"SourceRunsOut", {1, 1}, {9, 8}, {6, 6}},
                                           Copy{"NothingOverlaps", {20, 20}, {0, 0}, {5, 5}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
