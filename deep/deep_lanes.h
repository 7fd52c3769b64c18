// What the deep kernel's vector lanes share with its scalar loop: a pixel's state in the
// fast steps, and the slow path that sets it up and takes it back after each run of fast
// steps. Internal to deep/.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "deep/deep.h"
#include "render/scheduler.h"

namespace deep::detail {

// (re + i im) * 2^exp with max(|re|, |im|) in [0.5, 1), or 0 with exp 0.
struct Ext {
    double re = 0, im = 0;
    int64_t exp = 0;
    bool IsZero() const { return re == 0 && im == 0; }
};

// A pixel's state in the fast steps: delta = w * 2^e; dc = delta_c * 2^-e; s = 2^e as a
// double (1 for plain lanes, 0 far below a double's range), s2 = s * s. The steps end
// where m reaches stopAt or n reaches limit, at the latest.
struct DeepLane {
    double wr = 0, wi = 0;
    double dcr = 0, dci = 0;
    double s = 1, s2 = 1;
    double low = 0;  // |w|^2 below this leaves the loop
    int32_t m = 0, n = 0;
    int32_t stopAt = 0;  // the next tiny index after m, or the reference's end
    int32_t limit = 0;   // the next look at the stop flag, or maxit
};

// u = 2 Z_m + s w, with which a run of fast steps from m starts: z = Z_m + s w, then z + Z_m,
// as each step leaves it for the next. (For a plain lane s w is w.)
inline void StartOfSteps(const DeepLane& l, const double* orbit, double& ur, double& ui) {
    const double zr = orbit[2 * l.m], zi = orbit[2 * l.m + 1];
    ur = (zr + l.s * l.wr) + zr;
    ui = (zi + l.s * l.wi) + zi;
}

// A scaled lane rescales when |w|^2 passes this. Its |delta| = 2^e |w| stays below
// 2^(-500 + 90) times the growth of a step, under 2^-401: beside a Z_m of at least 2^-400,
// |Z_m + delta| < |delta| cannot hold, so a scaled lane never rebases (s2 is 0).
inline constexpr double kDeepHighNorm = 0x1p180;
// delta_c 2^-e below a normal double counts as 0, and so does a scaled lane's s = 2^e: s w
// is then far below the last bit of Z_m and delta_c 2^-e far below that of 2 Z_m w (w of at
// least 2^-500 in a plain lane), and subnormal numbers would only slow every step.
inline constexpr double kDeepNormal = 0x1p-1022;
inline double Flushed(double x) { return x < kDeepNormal && x > -kDeepNormal ? 0.0 : x; }
// A scaled lane squares max(|re z|, kDeepFloor) and max(|im z|, kDeepFloor) for |z|^2: there
// |z| > 2^-401, so a part below the floor changes no bit of the sum, and its square would
// fall below a normal double (where Z_m has a part 0, at every step it does). Plain lanes
// have the floor 0.
inline constexpr double kDeepFloor = 0x1p-511;
inline double ScaledNorm(double re, double im) {
    const double fr = std::max(std::fabs(re), kDeepFloor);
    const double fi = std::max(std::fabs(im), kDeepFloor);
    return std::fma(fr, fr, fi * fi);
}
// Above this |z|^2 in doubles (or where it is not a number) a lane leaves its steps for the
// exact test of an escape: below it no rounding of Z_m or of the steps can hide an |z|^2
// above 4. Above kDeepSurelyEscaped none can hide one below: the lane has escaped.
inline constexpr double kDeepMaybeEscaped = 4.0 - 0x1p-40;
inline constexpr double kDeepSurelyEscaped = 4.0 + 0x1p-40;
// A lane is scaled while its e (the larger exponent of delta and delta_c) is below this.
inline constexpr int64_t kDeepScaledBelow = -499;

// What ended a run of fast steps; more than one can hold. `escaped`: |z|^2 may be above 4,
// for the exact test to decide.
struct RunEnd {
    bool atStop, escaped, rebase;
};

// Fast steps of one lane until one of the tests says to look, in the fixed order of
// operations that the vector lanes repeat.
RunEnd RunDeepLane(DeepLane& l, const double* orbit);

// A pixel between runs of fast steps.
struct DeepPixel {
    Ext dc;  // delta_c
    bool dcDeep = false;
    Ext delta;
    int64_t scale = 0;  // e of the lane last set up
    int32_t m = 0, n = 0;
    int32_t check = 0;  // n where the stop flag is looked at next
    // With a skip table: the level of the last skip taken in a row of them (0: none), and
    // the fast steps end at the next index m with m - 1 a multiple of 2^retry, where the
    // slow path tries to skip again; retry grows while the tries fail.
    int32_t skipLevel = 0;
    int32_t retry = 0;
};

struct SkipTry;  // deep/skip_apply.h

// The slow path of a frame's pixels: the setup of fast steps, the steps from a tiny
// reference value, rebases, the reference's end and the stop flag.
class DeepSlowPath {
  public:
    DeepSlowPath(const DeepFrame& f, const std::atomic<bool>* stop);
    ~DeepSlowPath();
    DeepSlowPath(const DeepSlowPath&) = delete;
    DeepSlowPath& operator=(const DeepSlowPath&) = delete;
    enum class Next { Lane, Done, Stopped };
    // Starts the pixel at (kx, ky) pixel spacings from the middle and takes it on until it
    // needs fast steps (the lane set up for them), has its count, or the stop flag is set.
    Next Start(DeepPixel& p, double kx, double ky, DeepLane& l, int32_t& count);
    // Takes the pixel on as Start does, after fast steps in `l` that ended with `end`.
    Next Resume(DeepPixel& p, DeepLane& l, RunEnd end, int32_t& count);
    const double* Orbit() const { return orbit_; }
    // Where the fast steps of a lane from m = 0 stop: the next tiny index or the end.
    int32_t StartStopAt() const { return startStopAt_; }
    // Every pixel's delta_c is 0 or at least 2^-500: the lanes it sets up are plain ones
    // (s = 1) without a low bound, but where delta_c is 0 and delta is not.
    bool PlainOffsets() const;
    // Every pixel starts as a plain lane from m = 0 (PlainOffsets and Z_0 = 0): then
    // PlainLane gives the lane Start sets up, without the pixel's own state, which Start
    // makes the same way whenever it is needed.
    bool PlainStart() const { return plainStart_; }
    void PlainLane(double kx, double ky, DeepLane& l) const;
    // The delta_c of that lane, the only part that differs from pixel to pixel.
    void PlainOffset(double kx, double ky, double& dcr, double& dci) const;

  private:
    // mayskip: false right after a scaled lane's rescale alone, which the vector lanes make
    // in their steps without the slow path.
    Next Advance(DeepPixel& p, DeepLane& l, int32_t& count, bool mayskip = true);
    // Takes the pixel on by the largest skip at p.m that the table proves (deep/skip.h).
    enum class Skipped { None, Taken, Stopped };
    Skipped Skip(DeepPixel& p);
    Skipped Take(DeepPixel& p, const SkipTry& t, int32_t length);
    const SkipTable* UsefulSkips() const;
    template <typename Entry>
    static const Entry* At(const std::vector<Entry>& list, int32_t m);
    template <typename Entry>
    static int32_t NextAfter(const std::vector<Entry>& list, int32_t m);
    const DeepReference::Tiny* TinyAt(int32_t m) const { return At(r_.tiny, m); }
    bool EscapesAt(int32_t m, const Ext& delta) const;
    Ext Z(int32_t m) const;
    Ext PlainRebase(int32_t m, const DeepLane& l) const;
    Ext Offset(double kx, double ky) const;
    bool FastFrom(const DeepPixel& p) const;
    bool PlainFor(const DeepPixel& p, const Ext& delta) const;
    void Setup(DeepPixel& p, DeepLane& l) const;
    bool Evaluate(DeepPixel& p, int32_t& count) const;

    const DeepFrame& f_;
    const DeepReference& r_;
    const std::atomic<bool>* stop_;
    const double* orbit_;
    const int32_t end_;
    const Ext offset_;           // the middle minus the reference's point
    const int32_t startStopAt_;  // the stop of a lane from m = 0
    // The frame's skip table where it can skip a pixel near the middle; else none.
    const SkipTable* const skip_;
    int64_t skipped_ = 0;    // iterations skipped, for DeepFrame::skipped
    const bool plainStart_;  // every pixel starts as a plain lane from m = 0
    // The spacing d as one double where kx d rounds as the spacing's mantissa times kx,
    // shifted, does for every pixel; else 0.
    const double plainSpacing_;
};

// Takes chunks of a slice of the band through TakeChunk with `plan` (pixel i of the slice
// is pixel sliceStart + i of the band) and writes their counts, those EvaluateDeepChunk
// gives, from vector lanes of the best instruction set, and nf into nf[i] where nf is
// not null (render::EscapeDetail; pixels at the limit left as they are). Sets `abandon` when
// stopped.
void EvaluateDeepChunks(const DeepFrame& f, int64_t sliceStart,
                        const render::detail::ChunkPlan& plan, std::atomic<int64_t>& next,
                        std::atomic<bool>& abandon, int32_t* counts, const std::atomic<bool>* stop,
                        float* nf = nullptr);

}  // namespace deep::detail
