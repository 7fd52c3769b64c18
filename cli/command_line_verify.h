// The check of a deep view's picture: sample pixels, chosen while the bands pass by, whose
// counts are computed again by the plain full-precision loop.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <random>
#include <unordered_map>
#include <vector>

#include "deep/deep.h"
#include "render/kernel.h"

namespace cli {

struct Sample {
    int32_t col = 0;
    int32_t row = 0;    // in the whole picture
    int32_t count = 0;  // in the picture written
};

// Picks `count` pixels of rows first .. last: half of them (or more, where the picture has
// too few such pixels) at random, half among the pixels whose colour differs from that of
// the neighbour to the right or below. The seed is fixed, so a picture always gets the same
// samples.
class SampleChooser {
  public:
    SampleChooser(int32_t count, int32_t width, int32_t first, int32_t last, int32_t maxit,
                  bool colour);
    // Each band's counts, in order from the top.
    void See(const int32_t* counts, render::RowBand band);
    // The samples, in picture order.
    std::vector<Sample> Samples() const;

  private:
    struct Pixel {
        int64_t index;  // row * width + col
        int32_t count;
    };
    uint32_t Colour(int32_t n) const;
    void SeeBoundary(int64_t index, int32_t n);
    uint64_t Below(uint64_t bound);  // uniform in 0 .. bound - 1

    int32_t width_;
    int32_t maxit_;
    bool colour_;
    int64_t boundaryWanted_;
    size_t total_;                                 // samples wanted
    std::vector<int64_t> order_;                   // the random pixels, in the order picked
    std::vector<int64_t> randomAt_;                // the same, sorted
    std::unordered_map<int64_t, int32_t> random_;  // counts of the random pixels seen
    std::vector<Pixel> boundary_;                  // a uniform choice among those seen so far
    int64_t boundarySeen_ = 0;
    std::vector<int32_t> lastRow_;  // the row above the band being seen
    int64_t lastRowIndex_ = -1;
    std::mt19937_64 engine_;
};

// How a sample is settled. The plain loop runs at the reference's precision and at 64 bits
// more; where the two disagree the precision doubles, up to the limit, until two in a row
// agree. A sample whose count so settled differs from the picture's is looked at again at
// the four points h = 2^nearExponent pixel spacings beside it, left, right, above and below.
struct CheckSettings {
    int64_t precisionBits = 0;   // the first: the reference's
    int64_t precisionLimit = 0;  // the highest
    int64_t nearExponent = 0;    // of h, in pixel spacings
};

// The limit is kPrecisionLimitFactor times the reference's precision.
inline constexpr int64_t kPrecisionLimitFactor = 8;
// h is never more than 2^kLargestNearExponent pixel spacings.
inline constexpr int64_t kLargestNearExponent = -30;

// The exponent of h for the view: at most kLargestNearExponent, and smaller where the bound
// on the kernel's error in a pixel's point (README, "--verify") is smaller.
int64_t NearExponent(const deep::DeepView& view);
CheckSettings DefaultCheckSettings(const deep::DeepView& view);

// The outcome of the check. agree: the settled count is the picture's. sensitive: it is
// not, but the count changes within h of the pixel's point, so the picture's is the count of
// a point as near as the kernel's own error. uncertain: no two precisions agreed up to the
// limit. differ: the count is the same at all four points around it and the picture has
// another. firstDiffering is the first that differs, never a sensitive one.
struct CheckResult {
    int64_t agree = 0;
    int64_t sensitive = 0;
    int64_t uncertain = 0;
    int64_t differ = 0;
    Sample firstDiffering;
    int32_t exactCount = 0;  // of firstDiffering
    bool stopped = false;
};

// Settles each sample as CheckSettings says, on every core. done is called from the workers
// after each sample. Ends early, with `stopped`, once stop is set.
CheckResult CheckSamples(const deep::DeepView& view, const std::vector<Sample>& samples,
                         const CheckSettings& settings, const std::atomic<bool>& stop,
                         const std::function<void()>& done);
// With DefaultCheckSettings(view).
CheckResult CheckSamples(const deep::DeepView& view, const std::vector<Sample>& samples,
                         const std::atomic<bool>& stop, const std::function<void()>& done);

}  // namespace cli
