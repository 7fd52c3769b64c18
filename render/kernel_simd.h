// The vector part of the production kernel: evaluates the pixels of a prepared grid of
// coordinates in chunks, with as many lanes as the CPU offers. Internal to render/.
#pragma once

#include <atomic>
#include <cfenv>
#include <cstdint>
#include <vector>

#include "render/scheduler.h"

namespace render::detail {

// One row of evaluations: its imaginary part and the picture rows that get its counts.
struct GridRow {
    double y;
    int32_t row;
    int32_t mirror;  // -1 when the row is not mirrored
};

// Every pixel a plot mode evaluates, once: pixel (col, k) is c = xs[col] + i rows[k].y.
struct Grid {
    int32_t nx = 0;
    int32_t maxit = 0;
    std::vector<double> xs;
    std::vector<GridRow> rows;
    // The accumulated modes advance their coordinates once more after the last pixel; the
    // values are kept so that the arithmetic is really done and its status flags count.
    double tails[3] = {};
    // Set by another thread to end the evaluation early: EvaluateChunks then sets `abandon`
    // and returns with counts missing.
    const std::atomic<bool>* stop = nullptr;
    // Every row has imaginary part 0, so the orbits stay on the real axis.
    bool realAxis = false;
    // Some row has a mirror row; without one the lanes keep no mirror index.
    bool mirrored = false;
    // Every coordinate is finite and at most kBoundedCoordinate in size. Until its escape
    // an orbit then stays within |z| <= 2, and the step that escapes gives |z|^2 below
    // 10^201: no step the loop makes can overflow or be invalid. The lanes may then run on
    // past their escape, and the status flags of the steps tell nothing.
    bool bounded = false;
    // Where the lanes write nf (EscapeDetail::nf), laid out as the counts; null: not at all.
    float* nf = nullptr;
};

inline constexpr double kBoundedCoordinate = 1e100;

// Takes chunks of the grid's pixels through TakeChunk with `plan` until every pixel is done
// or `abandon` is set, and writes the counts of each pixel to its row and mirror row; a
// pixel whose orbit comes back exactly to an earlier value is finished at once with the
// limit. No error checks: the caller looks at the floating-point status flags of the
// thread, which hold what the loop's own operations would have raised. Stops early and
// sets `abandon` once an overflow or invalid operation has been flagged, because the caller
// then starts over.
void EvaluateChunks(const Grid& g, const ChunkPlan& plan, std::atomic<int64_t>& next,
                    std::atomic<bool>& abandon, int32_t* counts);

// The status flags that mean the reference would have raised an error.
inline constexpr int kTrapFlags = FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO;

}  // namespace render::detail
