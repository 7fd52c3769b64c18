// The view state, the mapping from pixels to the plane, the derivation of a view from its
// numbers and the report of a render pass. No Qt here (zaz_render_core); the colours are
// colour/colouring.h, the counts drawn into a QImage are in plot_image.h.
#pragma once

#include <cstdint>
#include <string>

#include "render/kernel.h"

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

// Derives yMid, axisRow, dx, dy, axisInView, isSymmetric and plotMode from maxit, nx, ny
// and the four bounds already stored in v, storing each value as soon as it is computed.
// The only place a view is derived. Throws platform::Error at the first operation that
// traps and leaves the values computed so far stored.
void DeriveView(ViewState& v, bool colour);

// A derived view of these numbers, for callers that start from numbers, not texts.
ViewState MakeView(int32_t nx, int32_t ny, int32_t maxit, double xa, double xe, double ya,
                   double ye, bool colour);

// What a plot mode means: the loops that compute it, and whether every pixel is coloured
// (even modes) or only the points inside the set are drawn, in black (odd modes).
LoopFamily PlotFamily(int32_t plotMode);
bool PlotInColour(int32_t plotMode);
// The plot mode of the loops of `family` (not None), in colour or in black and white.
int32_t PlotModeOf(LoopFamily family, bool colour);

PlotParams PlotParamsOf(const ViewState& v);

// The two report lines of a pass: "<ms>ms benötigt" and the axis text with "\r\n".
std::string DurationLine(int32_t renderTicks);
std::string AxisLine(const ViewState& v);

}  // namespace render
