#include "render/scheduler.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "render/kernel_testing.h"

namespace render::detail {

namespace {

// Chunks are this many times smaller than the pixels left per worker.
constexpr int64_t kChunksLeftPerWorker = 8;

// Each slice ends with lanes left idle while its last pixels finish, so a picture gets
// only about this many slices, none of fewer pixels than kMinSlicePixels: rows then appear
// at a steady pace, and the pass stays almost as fast as without reports.
constexpr int64_t kSlicesPerPicture = 32;
constexpr int64_t kMinSlicePixels = 4096;

// A thread of its own pays from this many pixels of a pass on; the chunks handed out
// shrink so that every thread gets some.
constexpr int64_t kPixelsPerThread = 256;

std::atomic<double> busiestWorkerSeconds{0};

// Keeps the largest CPU time of a worker thread in the current pass, for the benchmark.
class WorkerClock {
  public:
    WorkerClock() : start_(Now()) {}
    ~WorkerClock() {
        const double spent = Now() - start_;
        double seen = busiestWorkerSeconds.load();
        while (spent > seen && !busiestWorkerSeconds.compare_exchange_weak(seen, spent)) {
        }
    }
    WorkerClock(const WorkerClock&) = delete;
    WorkerClock& operator=(const WorkerClock&) = delete;

  private:
    static double Now() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
    }
    double start_;
};

// Waits for `ready` by spinning, for up to kSpin: true once it holds, false when the time is
// up. Where the other threads are asleep, waking one takes tens of microseconds on some
// machines (a virtual machine's idle cores most of all), a tenth of a short pass; spinning
// that long costs nothing next to a pass. The spinning thread yields its core to any other
// thread that is ready to run there, so that it takes no time from the work where the
// threads outnumber the cores.
constexpr auto kSpin = std::chrono::microseconds(500);
template <typename Ready>
bool SpinFor(const Ready& ready) {
    const auto until = std::chrono::steady_clock::now() + kSpin;
    for (;;) {
        if (ready()) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
    }
}

// Helper threads kept from pass to pass: starting 14 took about 0.7 ms on a 15-core machine,
// a tenth of a short pass. One pass at a time has them; a pass that finds them taken (one
// on another thread) starts threads of its own instead. Between passes a helper spins for a
// while before it sleeps, and so does the pass's thread waiting for the helpers at its end:
// passes one after the other, as a picture's bands are, then start and end at once.
class HelperPool {
  public:
    HelperPool() = default;
    HelperPool(const HelperPool&) = delete;
    HelperPool& operator=(const HelperPool&) = delete;
    ~HelperPool() {
        {
            const std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        threads_.clear();  // joins them
    }

    // Runs `work` on the calling thread and on up to `helpers` threads of the pool (fewer
    // where no more could be started) and returns once every one has returned from it.
    // False, and nothing run, when another pass has the pool.
    bool Run(int32_t helpers, const std::function<void()>& work) {
        const std::unique_lock pass(passMutex_, std::try_to_lock);
        if (!pass.owns_lock()) return false;
        // Only the pass that has the pool starts threads and hands out work.
        while (static_cast<int32_t>(threads_.size()) < helpers) {
            try {
                threads_.emplace_back([this] { Serve(); });
            } catch (const std::system_error&) {
                break;  // fewer helpers; the chunks get done all the same
            }
        }
        const int32_t taking = std::min(helpers, static_cast<int32_t>(threads_.size()));
        work_ = &work;
        running_.store(taking);
        toTake_.store(taking);
        bool asleep = false;
        {
            // Under the lock, so that a helper going to sleep sees the new pass or is woken.
            const std::lock_guard lock(mutex_);
            generation_.fetch_add(1);
            asleep = sleepers_ > 0;
        }
        if (asleep) wake_.notify_all();
        // The helpers are done with the work before it goes, whatever leaves here.
        struct WaitForHelpers {
            HelperPool& pool;
            ~WaitForHelpers() {
                if (!SpinFor([this] { return pool.running_.load() == 0; })) {
                    std::unique_lock lock(pool.mutex_);
                    pool.done_.wait(lock, [this] { return pool.running_.load() == 0; });
                }
                pool.work_ = nullptr;
            }
        } wait{*this};
        work();
        return true;
    }

  private:
    // A helper takes the work of each pass at most once, while the pass wants more helpers.
    void Serve() {
        uint64_t taken = 0;  // the last pass this thread saw
        for (;;) {
            const auto newPass = [&] { return generation_.load() != taken; };
            if (!SpinFor(newPass)) {
                std::unique_lock lock(mutex_);
                ++sleepers_;
                wake_.wait(lock, [&] { return quit_ || newPass(); });
                --sleepers_;
                if (quit_) return;
            }
            taken = generation_.load();
            int32_t wanted = toTake_.load();
            while (wanted > 0 && !toTake_.compare_exchange_weak(wanted, wanted - 1)) {
            }
            if (wanted <= 0) continue;
            (*work_)();
            if (running_.fetch_sub(1) == 1) {
                // Under the lock, so that the pass's thread is either still to test running_
                // or already waiting.
                const std::lock_guard lock(mutex_);
                done_.notify_all();
            }
        }
    }

    std::mutex passMutex_;  // held by the pass that has the pool
    // The pass in hand: the helpers read it once they see generation_ change.
    const std::function<void()>* work_ = nullptr;
    std::atomic<uint64_t> generation_{0};  // counts the passes
    std::atomic<int32_t> toTake_{0};       // helpers the pass still wants
    std::atomic<int32_t> running_{0};      // helpers that have not yet returned from its work
    std::mutex mutex_;                     // guards what follows, and the waits
    std::condition_variable wake_, done_;
    int32_t sleepers_ = 0;  // helpers asleep on wake_
    bool quit_ = false;
    std::vector<std::jthread> threads_;  // last: joined first
};

HelperPool& Helpers() {
    static HelperPool pool;
    return pool;
}

// The shared state of one slice.
struct SliceProgress {
    std::atomic<int64_t> next{0};    // its pixels handed out so far
    std::atomic<int32_t> inside{0};  // workers in it
    std::atomic<bool> reported{false};
};

}  // namespace

bool TakeChunk(const ChunkPlan& plan, std::atomic<int64_t>& next, std::atomic<bool>& abandon,
               int64_t lanes, Chunk& chunk) {
    if (abandon.load(std::memory_order_relaxed)) return false;
    // The chunk's size follows from the pixels left in the whole pass: each worker should
    // still find several chunks after this one.
    const int64_t share = kChunksLeftPerWorker * std::max(plan.workers, 1);
    int64_t begin = next.load(std::memory_order_relaxed);
    int64_t size = 0;
    do {
        if (begin >= plan.pixels) return false;
        size = plan.smallest ? lanes
                             : std::clamp((plan.pixels - begin + plan.pixelsAfter) / share, lanes,
                                          std::max(lanes, kChunkPixels));
    } while (!next.compare_exchange_weak(begin, begin + size, std::memory_order_relaxed));
    // A stop is seen here at the latest, and only while pixels are left: the chunk taken
    // stays undone.
    if (plan.stop != nullptr && plan.stop->load(std::memory_order_relaxed)) {
        abandon = true;
        return false;
    }
    chunk = {begin, std::min(begin + size, plan.pixels)};
    return true;
}

int32_t WorkersFor(int64_t pixels) {
    const int64_t shares = (pixels + kPixelsPerThread - 1) / kPixelsPerThread;
    return static_cast<int32_t>(
        std::clamp<int64_t>(std::thread::hardware_concurrency(), 1, std::max<int64_t>(shares, 1)));
}

int64_t RowsPerSlice(int64_t nx, int64_t rows, bool reportRows) {
    nx = std::max<int64_t>(nx, 1);
    if (!reportRows) return std::max<int64_t>(rows, 1);
    const int64_t pixels = std::max(kMinSlicePixels, nx * rows / kSlicesPerPicture);
    return std::max<int64_t>(1, pixels / nx);
}

bool RunPass(const PassPlan& pass) {
    busiestWorkerSeconds = 0;
    const size_t count = pass.slicePixels.size();
    int64_t pixels = 0;
    for (const int64_t p : pass.slicePixels) pixels += p;
    const int32_t threads = WorkersFor(pixels);
    std::vector<ChunkPlan> plans(count);
    int64_t after = 0;
    for (size_t s = count; s-- > 0;) {
        plans[s].pixels = pass.slicePixels[s];
        plans[s].pixelsAfter = after;
        plans[s].workers = threads;
        plans[s].smallest = s < pass.smallest.size() && pass.smallest[s];
        plans[s].stop = pass.stop;
        after += pass.slicePixels[s];
    }
    std::vector<SliceProgress> progress(count);
    std::atomic<bool> abandon{false};
    std::atomic<bool> failed{false};
    auto work = [&] {
        const WorkerClock clock;
        try {
            const std::unique_ptr<PassWorker> worker = pass.makeWorker();
            for (size_t s = 0; s < count && !abandon; ++s) {
                SliceProgress& state = progress[s];
                ++state.inside;
                worker->EvaluateSlice(s, plans[s], state.next, abandon);
                if (worker->Failed()) abandon = true;
                // Every chunk was taken before the last worker in the slice left: whoever
                // took one was inside until its pixels were done.
                const bool allTaken = state.next >= plans[s].pixels && !abandon;
                if (--state.inside == 0 && allTaken && pass.sliceDone &&
                    !state.reported.exchange(true)) {
                    pass.sliceDone(s);
                }
            }
            if (worker->Failed()) failed = true;
        } catch (const std::bad_alloc&) {
            abandon = true;  // the caller's fallback needs no memory of its own
        }
    };
    if (!Helpers().Run(threads - 1, work)) {
        std::vector<std::jthread> helpers;
        for (int32_t i = 1; i < threads; ++i) {
            try {
                helpers.emplace_back(work);
            } catch (const std::system_error&) {
                break;  // fewer helpers; the chunks get done all the same
            }
        }
        work();
    }
    return !failed && !abandon;
}

double BusiestWorkerSeconds() { return busiestWorkerSeconds; }

}  // namespace render::detail

namespace render {

double BusiestWorkerSecondsForTest() { return detail::BusiestWorkerSeconds(); }

}  // namespace render
