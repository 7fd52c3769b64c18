/*
 * Draws straight into a QImage owned elsewhere, so every operation does nothing while the image
 * pointer is null. Outlines go pixel by pixel through plot, which clips and applies the pen mode,
 * while fills and block copies clip whole rectangles first. Only copyRect reports its change
 * through onChanged; after the other drawing calls the caller must refresh the display itself.
 */
#include "platform/canvas.h"

#include <QPainter>
#include <algorithm>
#include <cstring>

namespace platform {

namespace {
// Dash pattern of a one-pixel dashed pen: 6 pixels on, 3 off, along the outline.
constexpr int kDashOn = 6;
constexpr int kDashPeriod = 9;
}  // namespace

QRect Canvas::clipRect() const { return image_ ? image_->rect() : QRect(); }

void Canvas::fillRect(const QRect& r) {
    if (!image_ || brush.style == BrushStyle::Clear) return;
    const QRect area = r.intersected(image_->rect());
    if (area.isEmpty()) return;
    QPainter painter(image_);
    const QColor color = QColor::fromRgb(brush.color);
    painter.fillRect(area, brush.style == BrushStyle::Solid ? QBrush(color)
                                                            : QBrush(color, Qt::DiagCrossPattern));
}

void Canvas::plot(int x, int y) {
    if (!image_ || x < 0 || y < 0 || x >= image_->width() || y >= image_->height()) return;
    // The cast needs an image with 32 bits per pixel.
    QRgb* line = reinterpret_cast<QRgb*>(image_->scanLine(y));
    const QRgb old = line[x] & 0xFFFFFF;
    const QRgb color = pen.color & 0xFFFFFF;
    // Not-xor is its own inverse: a black pen turns 0x123456 into 0xEDCBA9, and a second pass
    // turns it back.
    const QRgb value = pen.mode == PenMode::Copy ? color : (~(color ^ old) & 0xFFFFFF);
    line[x] = 0xFF000000u | value;
}

void Canvas::rectangle(int x1, int y1, int x2, int y2) {
    if (!image_) return;
    const int left = std::min(x1, x2), right = std::max(x1, x2);
    const int top = std::min(y1, y2), bottom = std::max(y1, y2);
    // The fill stays inside the outline, since a not-xor outline must combine with the old
    // picture, not with the brush.
    if (brush.style != BrushStyle::Clear && right - left > 1 && bottom - top > 1)
        fillRect(QRect(QPoint(left + 1, top + 1), QPoint(right - 1, bottom - 1)));

    // Walk the outline once, clockwise from the top-left corner; each pixel visited once.
    long step = 0;
    auto visit = [&](int x, int y) {
        if (pen.style == PenStyle::Solid || step % kDashPeriod < kDashOn) plot(x, y);
        // Skipped pixels count too, so the dashes run on around corners.
        ++step;
    };
    for (int x = left; x <= right; ++x) visit(x, top);
    // A single row or column ends early, or the way back would touch its pixels again.
    if (bottom == top) return;
    for (int y = top + 1; y <= bottom; ++y) visit(right, y);
    if (right == left) return;
    for (int x = right - 1; x >= left; --x) visit(x, bottom);
    for (int y = bottom - 1; y > top; --y) visit(left, y);
}

void Canvas::copyRect(const QPoint& destTopLeft, const Canvas& src, const QPoint& srcTopLeft,
                      const QSize& size) {
    if (!image_ || !src.image_) return;
    // Clip the copy against the source and the destination.
    QRect from(srcTopLeft, size);
    from = from.intersected(src.image_->rect());
    QRect to(destTopLeft + (from.topLeft() - srcTopLeft), from.size());
    to = to.intersected(image_->rect());
    if (to.isEmpty()) return;
    // Carries both clips back to the source: 10 pixels copied to x = -3 from x = 0 become 7 pixels
    // from x = 3.
    from = QRect(srcTopLeft + (to.topLeft() - destTopLeft), to.size());
    // Sharing the pixels also makes a copy within one image work: scanLine detaches the
    // destination, and source keeps the old pixels.
    const QImage source = src.image_->format() == image_->format()
                              ? *src.image_
                              : src.image_->convertToFormat(image_->format());
    const int bytes = to.width() * (image_->depth() / 8);
    for (int row = 0; row < to.height(); ++row) {
        std::memcpy(image_->scanLine(to.top() + row) + to.left() * (image_->depth() / 8),
                    source.constScanLine(from.top() + row) + from.left() * (image_->depth() / 8),
                    bytes);
    }
    if (onChanged) onChanged();
}

}  // namespace platform
