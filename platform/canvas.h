// A drawing surface over a QImage with pen, brush and font settings, the copy and
// not-xor pen modes, clip-rectangle fill, rectangle outline and block copy.
#pragma once

#include <QImage>
#include <QRect>
#include <QRgb>
#include <QString>
#include <functional>

namespace platform {

enum class PenMode { Copy, NotXor };
enum class PenStyle { Solid, Dash };
enum class BrushStyle { Solid, Clear, DiagCross };

struct Pen {
    QRgb color = 0x000000;
    int width = 1;
    PenStyle style = PenStyle::Solid;
    PenMode mode = PenMode::Copy;
};

struct Brush {
    QRgb color = 0xFFFFFF;
    BrushStyle style = BrushStyle::Solid;
};

struct Font {
    QRgb color = 0x000000;
    QString name;
    int size = 0;  // points
    bool bold = false;
};

class Canvas {
  public:
    explicit Canvas(QImage* image = nullptr) : image_(image) {}

    Pen pen;
    Brush brush;
    Font font;
    // Called after copyRect has changed the image (a screen canvas refreshes its widget).
    std::function<void()> onChanged;

    QImage* image() const { return image_; }
    // The whole image: no clip region is ever set.
    QRect clipRect() const;
    // Fills the rectangle with the brush (nothing for a clear brush).
    void fillRect(const QRect& r);
    // Outline from corner (x1, y1) to corner (x2, y2), both included, in any order. Every
    // pixel of the outline is touched exactly once, so a not-xor outline drawn twice
    // restores the picture.
    void rectangle(int x1, int y1, int x2, int y2);
    // Plain copy of src's pixels from srcTopLeft into this canvas at destTopLeft, clipped to
    // both images.
    void copyRect(const QPoint& destTopLeft, const Canvas& src, const QPoint& srcTopLeft,
                  const QSize& size);

  private:
    void plot(int x, int y);
    QImage* image_;
};

}  // namespace platform
