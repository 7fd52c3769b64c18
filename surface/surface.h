// The off-screen picture and the canvases it is drawn on and shown through, and the
// rubber band that selects a zoom rectangle. All drawing goes to DrawCanvas; the picture
// reaches the screen only through ShowBackBuffer.
#pragma once

#include <QImage>
#include <QRgb>
#include <cstdint>

#include "platform/canvas.h"
#include "platform/controls.h"

namespace surface {

// The picture: RGB32 (true colour, no alpha), the size of the picture area.
extern QImage BackBuffer;
// The back buffer's own canvas; SetDrawCanvas selects it.
platform::Canvas& BackBufferCanvas();
extern platform::Canvas* DrawCanvas;
extern platform::Canvas* ScreenCanvas;

// Replaces the back buffer by a white one of the given size.
void CreateBackBuffer(int width, int height);
// Selects the canvas to draw on and applies the default pen, brush and font.
void SetDrawCanvas(platform::Canvas* canvas);
void SetScreenCanvas(platform::Canvas* canvas);
// Fills DrawCanvas with one colour; the brush stays solid in that colour.
void ClearDrawCanvas(QRgb color);
int DrawCanvasWidth();
int DrawCanvasHeight();
// One block copy of the whole back buffer onto ScreenCanvas at (x, y).
void ShowBackBuffer(int x, int y);
// Copies what the screen shows, from the top-left corner, into the back buffer.
void GrabScreenToBuffer(int x1, int y1, int x2, int y2);

// The zoom rectangle, drawn into DrawCanvas with an inverting dashed pen. Only a shift
// state of exactly {ssLeft} starts or moves it.
extern bool bandActive;
extern int32_t bandX0, bandY0, bandX1, bandY1;
void RubberBandBegin(platform::ShiftState shift, int32_t x, int32_t y);
void RubberBandMove(platform::ShiftState shift, int32_t x, int32_t y);
void RubberBandEnd(platform::ShiftState shift, int32_t x, int32_t y);

}  // namespace surface
