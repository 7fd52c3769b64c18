// Escape-time counts of the Mandelbrot set over the pixels of a plot mode. No Qt here:
// the kernels fill a buffer of counts from a plain parameter struct.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "render/escape_detail.h"

namespace render {

// Escape count of c = x + iy with the cardioid and bulb pre-tests, in the fixed order of
// operations. The plain reference: no error checks.
int32_t EscapeCount(double x, double y, int32_t maxit);

// The same count, raising platform::Error ("Floating point overflow", "Invalid floating
// point operation") at the first operation that would trap.
int32_t EscapeCountChecked(double x, double y, int32_t maxit);

// The loops that compute a picture. Mirrored: the rows below yMid, each copied to its
// mirror row, plus the middle row at imaginary part 0. FromAxis: coordinates accumulated
// from xa and outward from axisRow. EveryPixel: every pixel on its own. None computes
// nothing.
enum class LoopFamily { None, Mirrored, FromAxis, EveryPixel };

// What the loops need.
struct PlotParams {
    LoopFamily family = LoopFamily::EveryPixel;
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

// Picture rows first .. last, both included, counted from 0 at the top; last = -1 means to
// the bottom. Rows outside the picture belong to no band.
struct RowBand {
    int32_t first = 0;
    int32_t last = -1;
};

// Lets another thread follow and end a pass. rowDone is called from the worker threads,
// once for each picture row of the band as soon as its counts are final, in no fixed
// order. Setting stop ends the pass within milliseconds without an error: the kernel looks
// at it before each chunk of pixels it takes and every 65536 steps of a long count. The
// pass then sets `stopped`: true when it ended on the stop with counts missing (those of
// the rows not reported are unspecified), false when every count is final, also when stop
// was set after the kernel last looked.
struct PassControl {
    std::atomic<bool> stop{false};
    std::function<void(int32_t row)> rowDone;
    bool stopped = false;
};

// counts[row * nx + col] for every pixel of the picture (mirrored rows included; in the
// mirrored loops with an even height the row that neither loop reaches is computed like the
// others). Raises platform::Error for the earliest pixel, in loop order, whose arithmetic traps.
// ReferenceCounts is the plain loop, one thread; ComputeCounts the production kernel.
void ReferenceCounts(const PlotParams& p, int32_t* counts);
void ComputeCounts(const PlotParams& p, int32_t* counts);

// The same for the rows of a band only: counts then holds (last - first + 1) * nx values,
// row `first` first. Only the band's pixels are evaluated, but every coordinate is the one
// of the whole picture (the accumulated loops still walk their sums from the start), so
// bands stacked give the whole picture, and the error raised is that of the band's
// earliest trapping pixel in loop order.
void ReferenceCounts(const PlotParams& p, int32_t* counts, RowBand band,
                     PassControl* control = nullptr);
void ComputeCounts(const PlotParams& p, int32_t* counts, RowBand band,
                   PassControl* control = nullptr);
// The same with the escape detail of every pixel of the band in the non-null arrays of
// `detail` (render/escape_detail.h), laid out as the counts. Without any array it is the
// call above, bit for bit and as fast.
void ComputeCounts(const PlotParams& p, int32_t* counts, RowBand band, PassControl* control,
                   const EscapeDetail& detail);

// The instruction set ComputeCounts runs on, e.g. "AVX3", "AVX2" or "SCALAR".
std::string KernelTargetName();

}  // namespace render
