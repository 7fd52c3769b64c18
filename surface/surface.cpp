/*
 * Keeps one off-screen picture, two canvas pointers and the zoom rectangle as state shared by the
 * whole program. The pointers start null and the drawing, size and copy functions use them
 * unchecked, so SetDrawCanvas and SetScreenCanvas have to come first. ShowBackBuffer copies from
 * DrawCanvas to ScreenCanvas and GrabScreenToBuffer goes the opposite way; the picture itself
 * takes part only while DrawCanvas is the back buffer's canvas.
 */
#include "surface/surface.h"

#include "surface/surface_testing.h"

namespace surface {

QImage BackBuffer;
platform::Canvas* DrawCanvas = nullptr;
platform::Canvas* ScreenCanvas = nullptr;

bool bandActive = false;
int32_t bandX0 = 0, bandY0 = 0, bandX1 = 0, bandY1 = 0;

platform::Canvas& BackBufferCanvas() {
    // Holds the address of BackBuffer rather than a picture, so CreateBackBuffer can assign a new
    // picture and go on drawing through the same canvas.
    static platform::Canvas canvas(&BackBuffer);
    return canvas;
}

void ResetForTest() {
    BackBuffer = QImage();
    BackBufferCanvas() = platform::Canvas(&BackBuffer);
    DrawCanvas = nullptr;
    ScreenCanvas = nullptr;
    bandActive = false;
    bandX0 = bandY0 = bandX1 = bandY1 = 0;
}

void CreateBackBuffer(int width, int height) {
    // Assigning releases the previous picture: exactly one back buffer exists.
    BackBuffer = QImage(std::max(width, 0), std::max(height, 0), QImage::Format_RGB32);
    platform::Canvas& canvas = BackBufferCanvas();
    canvas.brush = {0xFFFFFF, platform::BrushStyle::Solid};
    canvas.fillRect(canvas.clipRect());
}

void SetDrawCanvas(platform::Canvas* canvas) {
    DrawCanvas = canvas;
    canvas->pen = {0x000000, 1, platform::PenStyle::Solid, platform::PenMode::Copy};
    canvas->brush = {0xFF0000, platform::BrushStyle::DiagCross};
    canvas->font = {0x0000FF, QStringLiteral("Arial"), 12, true};
}

void SetScreenCanvas(platform::Canvas* canvas) { ScreenCanvas = canvas; }

void ClearDrawCanvas(QRgb color) {
    DrawCanvas->brush = {color & 0xFFFFFF, platform::BrushStyle::Solid};
    DrawCanvas->fillRect(DrawCanvas->clipRect());
}

int DrawCanvasWidth() { return DrawCanvas->clipRect().width(); }
int DrawCanvasHeight() { return DrawCanvas->clipRect().height(); }

void ShowBackBuffer(int x, int y) {
    ScreenCanvas->copyRect(QPoint(x, y), *DrawCanvas, QPoint(0, 0), BackBuffer.size());
}

void GrabScreenToBuffer(int x1, int y1, int x2, int y2) {
    DrawCanvas->copyRect(QPoint(0, 0), *ScreenCanvas, QPoint(0, 0), QSize(x2 - x1, y2 - y1));
}

namespace {
bool OnlyLeft(platform::ShiftState shift) { return shift == platform::ssLeft; }
void DrawBand() { DrawCanvas->rectangle(bandX0, bandY0, bandX1, bandY1); }
}  // namespace

void RubberBandBegin(platform::ShiftState shift, int32_t x, int32_t y) {
    if (!OnlyLeft(shift)) return;
    bandActive = true;
    bandX0 = bandX1 = x;
    bandY0 = bandY1 = y;
    DrawCanvas->brush.style = platform::BrushStyle::Clear;
    // Drawing the same outline twice in this mode restores the pixels beneath it, so an outline
    // has to be drawn again before its corners change.
    DrawCanvas->pen.mode = platform::PenMode::NotXor;
    DrawCanvas->pen.width = 1;
    DrawCanvas->pen.style = platform::PenStyle::Dash;
    DrawBand();
}

void RubberBandMove(platform::ShiftState shift, int32_t x, int32_t y) {
    if (!bandActive || !OnlyLeft(shift)) return;
    DrawBand();  // removes the outline drawn before
    bandX1 = x;
    bandY1 = y;
    DrawBand();
}

void RubberBandEnd(platform::ShiftState, int32_t x, int32_t y) {
    if (bandActive) {
        // Erases the last outline while the pen still inverts. The final corner is stored but not
        // drawn, and the brush stays Clear and the pen dashed afterwards.
        DrawBand();
        bandX1 = x;
        bandY1 = y;
        DrawCanvas->pen.mode = platform::PenMode::Copy;
    }
    bandActive = false;
}

}  // namespace surface
