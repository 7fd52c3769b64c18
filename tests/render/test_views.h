// Views and markers shared by the kernel's tests.
#pragma once

#include <cstdint>
#include <limits>

#include "render/kernel.h"
#include "render/render.h"

namespace render::testing {

// A count no kernel writes: a pixel still holding it was left out.
constexpr int32_t kUnset = -12345;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A view derived as the window derives it, computed by the loops of plot mode `mode`
// (which need not be the mode the view would get).
inline PlotParams View(int32_t mode, int32_t nx, int32_t ny, int32_t maxit, double xa,
                       double xe, double ya, double ye) {
    PlotParams p = PlotParamsOf(MakeView(nx, ny, maxit, xa, xe, ya, ye, false));
    p.family = PlotFamily(mode);
    return p;
}

}  // namespace render::testing
