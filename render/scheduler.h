// How the kernels share out a pass among the cores: the pass is cut into slices of rows,
// each slice's pixels are handed out in chunks from a shared counter, and a slice is
// reported once all its counts are final. Plain C++, compiled once; the kernels bring only
// the code that evaluates a chunk. Internal to render/ and the deep kernel in deep/.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace render::detail {

// The most pixels a worker takes from the shared counter at a time. Taking a chunk has a
// fixed cost (the counter's cache line moves between cores, the status flags are read, the
// queue is topped up) of some hundred pixel steps, so early chunks are large; toward the end
// of a pass they shrink to a vector's lanes, so that no core idles while another still holds
// pixels nobody works on.
inline constexpr int64_t kChunkPixels = 2048;

// What a worker needs to know to take chunks of one slice.
struct ChunkPlan {
    int64_t pixels = 0;       // the slice's pixels, numbered from 0
    int64_t pixelsAfter = 0;  // pixels of the pass still to come after this slice's
    int32_t workers = 1;      // threads sharing them
    // Hand out a vector's lanes at a time, whatever is left: for slices whose pixels all
    // run long side by side, such as the real axis.
    bool smallest = false;
    // Set by another thread to end the pass early.
    const std::atomic<bool>* stop = nullptr;
};

// A run of a slice's pixels, begin included, end not.
struct Chunk {
    int64_t begin = 0;
    int64_t end = 0;
};

// Takes the next chunk of the slice from `next`, the count of its pixels handed out so far:
// at least `lanes` pixels (fewer only at the slice's end), at most kChunkPixels, smaller as
// the pass nears its end so that each worker still finds several. False when the slice has
// no pixels left, `abandon` is set, or the stop flag is set; a stop also sets `abandon` and
// leaves the chunk undone.
bool TakeChunk(const ChunkPlan& plan, std::atomic<int64_t>& next, std::atomic<bool>& abandon,
               int64_t lanes, Chunk& chunk);

// One worker thread's part of a pass. Made on the thread that uses it, so that it can hold
// what lives per thread (the floating-point environment).
class PassWorker {
  public:
    virtual ~PassWorker() = default;
    // Takes chunks of slice `slice` through TakeChunk with `plan` until none is left or
    // `abandon` is set.
    virtual void EvaluateSlice(size_t slice, const ChunkPlan& plan, std::atomic<int64_t>& next,
                               std::atomic<bool>& abandon) = 0;
    // The counts this worker wrote cannot be trusted: the pass is abandoned and fails.
    virtual bool Failed() const { return false; }
};

// The slices of a pass by their pixel counts, and how to make a worker.
struct PassPlan {
    std::vector<int64_t> slicePixels;
    std::function<std::unique_ptr<PassWorker>()> makeWorker;
    // Called from a worker thread once for each slice whose counts are all final, in no
    // fixed order; not called for slices of an abandoned pass.
    std::function<void(size_t slice)> sliceDone;
    // Slices whose chunks are a vector's lanes at a time (see ChunkPlan::smallest); empty
    // for none.
    std::vector<bool> smallest;
    const std::atomic<bool>* stop = nullptr;
};

// How many threads a pass of this many pixels gets: one per core, fewer for small passes.
int32_t WorkersFor(int64_t pixels);

// Runs the pass on WorkersFor(all its pixels) threads (the calling one included), the
// slices one after the other without waiting for each other: a worker that runs out of
// chunks in one slice goes on to the next. True when every slice was done and no worker
// failed; false when one failed, a stop was seen, or memory ran out.
bool RunPass(const PassPlan& pass);

// Rows per slice for a picture of nx columns and `rows` rows: about a kSlicesPerPicture-th
// of it when rows are reported (none of fewer than kMinSlicePixels pixels), else all.
int64_t RowsPerSlice(int64_t nx, int64_t rows, bool reportRows);

// The CPU time, in seconds, of the worker thread that worked longest in the last pass.
double BusiestWorkerSeconds();

}  // namespace render::detail
