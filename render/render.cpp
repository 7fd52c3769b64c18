/*
 * Turns a picture's size and coordinate bounds into the values a plot needs: steps, axis row,
 * symmetry flags and plot mode. MakeView fills in the inputs and then calls DeriveView, which
 * overwrites the derived fields; after changing an input, call it again before PlotParamsOf copies
 * them out. The plot mode packs loop family and colour into one number, which PlotFamily and
 * PlotInColour take apart.
 */
#include "render/render.h"

#include <cmath>

#include "platform/fp.h"

namespace render {

using platform::FAdd;
using platform::FDiv;
using platform::FMul;
using platform::FSub;

ViewState View;

double PixelToX(const ViewState& v, int32_t col) {
    const double n1 = static_cast<double>(static_cast<int64_t>(v.nx) - 1);
    return FAdd(FDiv(FMul(FSub(v.xe, v.xa), static_cast<double>(col)), n1), v.xa);
}

double PixelToY(const ViewState& v, int32_t row) {
    const double n1 = static_cast<double>(static_cast<int64_t>(v.ny) - 1);
    // Rows count downwards from ye: with ya = -1, ye = 1 and ny = 5, row 1 lies at 0.5.
    return FSub(v.ye, FDiv(FMul(FSub(v.ye, v.ya), static_cast<double>(row)), n1));
}

void DeriveView(ViewState& v, bool colour) {
    v.yMid = v.ny / 2;
    // Round the product to 64 bits (ties to even) and keep the low 32.
    const double ratio = FDiv(v.ye, FSub(v.ye, v.ya));
    // With ny = 101, ya = -1 and ye = 1 the ratio is 0.5 and the axis row 50; an axis outside the
    // view gives a row outside the picture.
    const double product = FMul(static_cast<double>(v.ny - 1), ratio);
    v.axisRow = static_cast<int32_t>(static_cast<uint32_t>(platform::FRound(product)));
    v.dx = FDiv(FSub(v.xe, v.xa), static_cast<double>(v.nx - 1));
    v.dy = FDiv(FSub(v.ye, v.ya), static_cast<double>(v.ny - 1));
    v.axisInView = FMul(v.ya, v.ye) <= 0;
    v.isSymmetric = std::fabs(FAdd(v.ya, v.ye)) < 1e-10;
    // Symmetry is tested first because a view from -1 to 1 has both flags set and must get mode 1
    // or 2.
    v.plotMode = PlotModeOf(v.isSymmetric  ? LoopFamily::Mirrored
                            : v.axisInView ? LoopFamily::FromAxis
                                           : LoopFamily::EveryPixel,
                            colour);
}

ViewState MakeView(int32_t nx, int32_t ny, int32_t maxit, double xa, double xe, double ya,
                   double ye, bool colour) {
    ViewState v;
    v.maxit = maxit;
    v.nx = nx;
    v.ny = ny;
    v.xa = xa;
    v.xe = xe;
    v.ya = ya;
    v.ye = ye;
    DeriveView(v, colour);
    return v;
}

LoopFamily PlotFamily(int32_t plotMode) {
    switch (plotMode) {
        case 1:
        case 2:
            return LoopFamily::Mirrored;
        case 3:
        case 4:
            return LoopFamily::FromAxis;
        case 5:
        case 6:
            return LoopFamily::EveryPixel;
        default:
            return LoopFamily::None;
    }
}

bool PlotInColour(int32_t plotMode) { return plotMode % 2 == 0; }

int32_t PlotModeOf(LoopFamily family, bool colour) {
    // None also ends up at 5, so PlotFamily does not give it back.
    const int32_t blackAndWhite = family == LoopFamily::Mirrored   ? 1
                                  : family == LoopFamily::FromAxis ? 3
                                                                   : 5;
    return blackAndWhite + (colour ? 1 : 0);
}

PlotParams PlotParamsOf(const ViewState& v) {
    PlotParams p;
    p.family = PlotFamily(v.plotMode);
    p.nx = v.nx;
    p.ny = v.ny;
    p.maxit = v.maxit;
    p.xa = v.xa;
    p.ye = v.ye;
    p.dx = v.dx;
    p.dy = v.dy;
    p.yMid = v.yMid;
    p.axisRow = v.axisRow;
    return p;
}

std::string DurationLine(int32_t renderTicks) {
    return std::to_string(renderTicks) + "ms benötigt";
}

std::string AxisLine(const ViewState& v) {
    std::string text = "xAchsenSymmetrie";
    if (!v.isSymmetric) text = "xAchse im Bild";
    // Tested last so that a missing axis overrides either earlier text.
    if (!v.axisInView) text = "keine xAchse";
    return text + "\r\n";
}

}  // namespace render
