// Escape-time counts of the Mandelbrot set over the pixels of a plot mode. No Qt here:
// the kernels fill a buffer of counts from a plain parameter struct.
#pragma once

#include <cstdint>

namespace render {

// Escape count of c = x + iy with the cardioid and bulb pre-tests, in the fixed order of
// operations. The plain reference: no error checks.
int32_t EscapeCount(double x, double y, int32_t maxit);

// The same count, raising platform::Error ("Floating point overflow", "Invalid floating
// point operation") at the first operation that would trap.
int32_t EscapeCountChecked(double x, double y, int32_t maxit);

// What the loops of one plot mode need. Modes 1/2: symmetric view (rows below yMid,
// mirrored, plus the middle row at imaginary part 0). Modes 3/4: coordinates accumulated
// from xa and outward from axisRow. Modes 5/6: every pixel.
struct PlotParams {
    int32_t plotMode = 5;
    int32_t nx = 0;
    int32_t ny = 0;
    int32_t maxit = 0;
    double xa = 0;
    double ye = 0;
    double dx = 0;
    double dy = 0;
    int32_t yMid = 0;
    int32_t axisRow = 0;
};

// counts[row * nx + col] for every pixel of the picture (mirrored rows included; in modes
// 1/2 with an even height the row that neither loop reaches is computed like the others).
// Raises platform::Error for the earliest pixel, in loop order, whose arithmetic traps.
// ReferenceCounts is the plain loop, one thread; ComputeCounts the production kernel.
void ReferenceCounts(const PlotParams& p, int32_t* counts);
void ComputeCounts(const PlotParams& p, int32_t* counts);

// Test hook: makes ComputeCounts run its portable one-lane path, as on a CPU without any of
// the vector instruction sets it knows.
void ForceScalarKernelForTest(bool on);

}  // namespace render
