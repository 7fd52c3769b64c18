// The view state, the mapping from pixels to the plane, the preparation of a view from
// the window's inputs, the colours and the report of a render pass.
#pragma once

#include <QRgb>
#include <cstdint>
#include <string>

#include "render/kernel.h"

class QImage;

namespace render {

struct ViewState {
    int32_t maxit = 0;
    int32_t nx = 0;
    int32_t ny = 0;
    double xa = 0, xe = 0, ya = 0, ye = 0;
    int32_t yMid = 0;
    int32_t axisRow = 0;
    double dx = 0, dy = 0;
    bool isSymmetric = false;
    bool axisInView = false;
    int32_t plotMode = 0;
    int32_t renderTicks = 0;
};

// The program's one view: written by Start, the edits, the zoom and the size list.
extern ViewState View;

double PixelToX(const ViewState& v, int32_t col);
double PixelToY(const ViewState& v, int32_t row);

// What Start reads from the window.
struct ViewInputs {
    std::string maxitText, xaText, xeText, yaText, yeText;
    int32_t width = 0, height = 0;
    bool colour = false;
};

// Converts and derives the whole view except renderTicks, storing each value as soon as it
// is computed. Throws platform::Error (conversion or floating-point error) and leaves the
// values computed so far stored.
void PrepareView(ViewState& v, const ViewInputs& in, char decimalSeparator);

// 11 colours for escaping points, by count mod 11.
extern const QRgb IterationPalette[11];
QRgb IterationColor(int32_t n, int32_t maxit);

PlotParams PlotParamsOf(const ViewState& v);
// Writes the counts into the image as the plot mode does: odd modes black where the
// count is maxit and nothing elsewhere; even modes every pixel in its colour.
void PlotCounts(const ViewState& v, const int32_t* counts, QImage& image);

// The two report lines of a pass: "<ms>ms benötigt" and the axis text with "\r\n".
std::string DurationLine(int32_t renderTicks);
std::string AxisLine(const ViewState& v);

}  // namespace render
