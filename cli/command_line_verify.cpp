/*
 * Chooses sample pixels from the counts that pass through SampleChooser and settles each by
 * full-precision computation. The constructor fixes the random pixels before a count is seen, See
 * collects their counts and a selection of boundary pixels, and Samples joins the two.
 * CheckSamples then spreads the samples over threads, Settle gives a verdict, and the calling
 * thread adds the verdicts up once the helpers have ended. See needs its bands from the top down,
 * because it compares a row with the one before.
 */
#include "cli/command_line_verify.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>

#include "cli/command_line_testing.h"
#include "colour/colouring.h"

namespace cli {

namespace {

constexpr uint64_t kSeed = 20261216;

// Bits beyond the reference's precision for the second computation of a sample.
constexpr int64_t kExtraBits = 64;

std::function<void(std::vector<Sample>&)> sampleHook;

}  // namespace

void SetSampleHook(std::function<void(std::vector<Sample>&)> hook) { sampleHook = std::move(hook); }

void ReachSamples(std::vector<Sample>& samples) {
    if (sampleHook) sampleHook(samples);
}

SampleChooser::SampleChooser(int32_t count, int32_t width, int32_t first, int32_t last,
                             int32_t maxit, bool colour)
    : width_(width), maxit_(maxit), colour_(colour), engine_(kSeed) {
    const int64_t pixels = (int64_t{last} - first + 1) * width;
    // Rows 10 to 19 of width 100 give 1000 pixels. Without this cap a larger count would keep the
    // loop below running for ever, since it needs that many different pixels.
    const int64_t wanted = std::min<int64_t>(count, pixels);
    total_ = static_cast<size_t>(wanted);
    boundaryWanted_ = wanted / 2;
    // As many random pixels as samples: those beyond the random half make up for boundary
    // pixels the picture lacks, and for random ones that are boundary samples already.
    std::unordered_set<int64_t> picked;
    while (static_cast<int64_t>(order_.size()) < wanted) {
        const int64_t index =
            int64_t{first} * width + static_cast<int64_t>(Below(static_cast<uint64_t>(pixels)));
        if (picked.insert(index).second) order_.push_back(index);
    }
    randomAt_ = order_;
    std::sort(randomAt_.begin(), randomAt_.end());
}

// bound must be at least 1. On a scale of 0 to 255 with bound 10, limit would be 250, and 250 to
// 255 are drawn again; otherwise the remainders 0 to 5 would come up more often.
uint64_t SampleChooser::Below(uint64_t bound) {
    // Rejection keeps the choice uniform and the same on every platform.
    const uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
    uint64_t r;
    do {
        r = engine_();
    } while (r >= limit);
    return r % bound;
}

// Boundaries are judged by what is visible: without colour, counts 5 and 6 below maxit are both
// white and form none; only maxit against another count does.
uint32_t SampleChooser::Colour(int32_t n) const {
    if (colour_) return colour::IterationColor(n, maxit_);
    return n == maxit_ ? 0x000000 : 0xffffff;
}

void SampleChooser::SeeBoundary(int64_t index, int32_t n) {
    ++boundarySeen_;
    if (boundaryWanted_ == 0) return;
    if (static_cast<int64_t>(boundary_.size()) < boundaryWanted_) {
        boundary_.push_back({index, n});
        return;
    }
    // Reservoir sampling: the n-th call keeps its pixel with chance boundaryWanted_ / n. With 2
    // slots, the fifth call draws 0 to 4 and replaces a slot for 0 or 1, so early and late calls
    // have equal chances without all of them being stored.
    const auto slot = static_cast<int64_t>(Below(static_cast<uint64_t>(boundarySeen_)));
    if (slot < boundaryWanted_) boundary_[slot] = {index, n};
}

void SampleChooser::See(const int32_t* counts, render::RowBand band) {
    for (int32_t row = band.first; row <= band.last; ++row) {
        const int32_t* line = counts + int64_t{row - band.first} * width_;
        const int64_t rowIndex = int64_t{row} * width_;
        for (int32_t col = 0; col < width_; ++col) {
            const int64_t index = rowIndex + col;
            const uint32_t colour = Colour(line[col]);
            if (std::binary_search(randomAt_.begin(), randomAt_.end(), index)) {
                random_[index] = line[col];
            }
            // The pixel above and this one, and this one and its left neighbour.
            if (lastRowIndex_ == rowIndex - width_ && Colour(lastRow_[col]) != colour) {
                SeeBoundary(index - width_, lastRow_[col]);
            }
            if (col > 0 && Colour(line[col - 1]) != colour) SeeBoundary(index - 1, line[col - 1]);
        }
        // Outlives the call: with bands 0 to 15 and 16 to 31, row 16 is compared with row 15 from
        // here.
        lastRow_.assign(line, line + width_);
        lastRowIndex_ = rowIndex;
    }
}

std::vector<Sample> SampleChooser::Samples() const {
    std::vector<Pixel> chosen = boundary_;
    std::unordered_set<int64_t> taken;
    for (const Pixel& p : chosen) taken.insert(p.index);
    for (const int64_t index : order_) {
        // Boundary pixels come first, the random ones fill up to total_: of 10 samples with only 2
        // boundary pixels, 8 come from order_. Its 10 entries suffice, as at most 2 of them are
        // taken already.
        if (chosen.size() >= total_) break;
        const auto seen = random_.find(index);
        if (seen != random_.end() && taken.insert(index).second) {
            chosen.push_back({index, seen->second});
        }
    }
    std::sort(chosen.begin(), chosen.end(),
              [](const Pixel& a, const Pixel& b) { return a.index < b.index; });
    std::vector<Sample> samples;
    for (const Pixel& p : chosen) {
        samples.push_back({static_cast<int32_t>(p.index % width_),
                           static_cast<int32_t>(p.index / width_), p.count});
    }
    return samples;
}

int64_t NearExponent(const deep::DeepView& view) {
    // The kernel rounds a pixel's difference delta from the reference by about 4 2^-53 of
    // itself in a step (two fused roundings to each part, and the sums z and u); where
    // delta ~ A_n delta_c, such an error is the same as moving delta_c by as much of
    // itself. Over at most maxit + 1 roundings and |delta_c| below the larger side in
    // spacings, the kernel's point lies within 2^-51 (maxit + 1) side spacings of the
    // pixel's; bit_width gives a power of two above each factor.
    const int64_t side = std::bit_width(static_cast<uint32_t>(std::max(view.width, view.height)));
    const int64_t steps = std::bit_width(static_cast<uint32_t>(std::max(view.maxit, 1)));
    // A 640 by 480 view with maxit 500 gives -51 + 9 + 10 = -32. One 1920 wide with maxit 100000
    // gives -51 + 17 + 11 = -23, which is capped to -30.
    return std::min(kLargestNearExponent, -51 + steps + side);
}

CheckSettings DefaultCheckSettings(const deep::DeepView& view) {
    const int64_t bits = deep::DeepPrecisionBits(view);
    return {bits, kPrecisionLimitFactor * bits, NearExponent(view)};
}

namespace {

enum class Verdict : char { NotDone, Agree, Sensitive, Uncertain, Differ };

struct Settled {
    Verdict verdict = Verdict::NotDone;
    int32_t exact = 0;
};

// One sample, as CheckSettings says; nothing when stopped.
std::optional<Settled> Settle(const deep::DeepView& view, const Sample& s,
                              const CheckSettings& settings, const std::atomic<bool>& stop) {
    int64_t bits = settings.precisionBits;
    std::optional<int32_t> before = deep::FullPrecisionCount(view, s.col, s.row, bits, &stop);
    if (!before) return std::nullopt;
    int64_t next = bits + kExtraBits;
    // From 100 bits with limit 800 the precisions are 100, 164, 328, 656 and 800; a count is
    // compared only with the one before it. A disagreement at the limit ends as Uncertain, an
    // agreement there still settles the sample.
    for (;;) {
        if (bits >= settings.precisionLimit) return Settled{Verdict::Uncertain, *before};
        bits = std::min(next, settings.precisionLimit);
        const std::optional<int32_t> now =
            deep::FullPrecisionCount(view, s.col, s.row, bits, &stop);
        if (!now) return std::nullopt;
        if (*now == *before) break;
        before = now;
        next = 2 * bits;
    }
    const int32_t exact = *before;
    if (exact == s.count) return Settled{Verdict::Agree, exact};
    constexpr std::pair<int, int> kAround[] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    for (const auto& [dx, dy] : kAround) {
        const std::optional<int32_t> near = deep::FullPrecisionCountNear(
            view, s.col, s.row, dx, dy, settings.nearExponent, bits, &stop);
        if (!near) return std::nullopt;
        // The neighbour need not have the picture's count; any change from exact shows that the
        // pixel lies at a jump.
        if (*near != exact) return Settled{Verdict::Sensitive, exact};
    }
    return Settled{Verdict::Differ, exact};
}

}  // namespace

CheckResult CheckSamples(const deep::DeepView& view, const std::vector<Sample>& samples,
                         const std::atomic<bool>& stop, const std::function<void()>& done) {
    return CheckSamples(view, samples, DefaultCheckSettings(view), stop, done);
}

CheckResult CheckSamples(const deep::DeepView& view, const std::vector<Sample>& samples,
                         const CheckSettings& settings, const std::atomic<bool>& stop,
                         const std::function<void()>& done) {
    std::vector<Settled> settled(samples.size());
    std::atomic<size_t> next{0};
    auto work = [&] {
        // The shared counter gives an index to one thread, which alone writes settled[i], so the
        // vector needs no lock.
        for (size_t i = next++; i < samples.size() && !stop; i = next++) {
            const std::optional<Settled> one = Settle(view, samples[i], settings, stop);
            if (!one) return;
            settled[i] = *one;
            if (done) done();
        }
    };
    {
        // The jthreads join at the end of this block, before the verdicts are read and before the
        // locals that work refers to are gone.
        std::vector<std::jthread> helpers;
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 1; i < cores && i < samples.size(); ++i) {
            try {
                helpers.emplace_back(work);
            } catch (const std::system_error&) {
                break;
            }
        }
        work();
    }
    CheckResult result;
    result.stopped = stop;
    for (size_t i = 0; i < samples.size(); ++i) {
        switch (settled[i].verdict) {
            case Verdict::NotDone:
                break;
            case Verdict::Agree:
                ++result.agree;
                break;
            case Verdict::Sensitive:
                ++result.sensitive;
                break;
            case Verdict::Uncertain:
                ++result.uncertain;
                break;
            case Verdict::Differ:
                // The list is walked in its own order, so the first differing sample does not
                // depend on which thread finished first.
                if (result.differ++ == 0) {
                    result.firstDiffering = samples[i];
                    result.exactCount = settled[i].exact;
                }
                break;
        }
    }
    return result;
}

}  // namespace cli
