// The vector part of the production kernel: evaluates the pixels of a prepared grid of
// coordinates in chunks, with as many lanes as the CPU offers. Internal to render/.
#pragma once

#include <atomic>
#include <cfenv>
#include <cstdint>
#include <vector>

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
};

// Pixels a worker takes from the shared counter at a time.
inline constexpr int64_t kChunkPixels = 256;

// Takes chunks from `next` until every pixel is done or `abandon` is set, and writes the
// counts of each pixel to its row and mirror row; a pixel whose orbit comes back exactly to
// an earlier value is finished at once with the limit. No error checks: the caller looks at the
// floating-point status flags of the thread. Stops early and sets `abandon` once an
// overflow or invalid operation has been flagged, because the caller then starts over.
void EvaluateChunks(const Grid& g, std::atomic<int64_t>& next, std::atomic<bool>& abandon,
                    int32_t* counts);

// The status flags that mean the reference would have raised an error.
inline constexpr int kTrapFlags = FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO;

}  // namespace render::detail
