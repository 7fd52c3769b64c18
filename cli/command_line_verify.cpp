#include "cli/command_line_verify.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "colour/colouring.h"

namespace cli {

namespace {

constexpr uint64_t kSeed = 20261216;

// Bits beyond the reference's precision for the second computation of a sample.
constexpr int64_t kExtraBits = 64;

}  // namespace

SampleChooser::SampleChooser(int32_t count, int32_t width, int32_t first, int32_t last,
                             int32_t maxit, bool colour)
    : width_(width), maxit_(maxit), colour_(colour), engine_(kSeed) {
    const int64_t pixels = (int64_t{last} - first + 1) * width;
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

uint64_t SampleChooser::Below(uint64_t bound) {
    // Rejection keeps the choice uniform and the same on every platform.
    const uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
    uint64_t r;
    do {
        r = engine_();
    } while (r >= limit);
    return r % bound;
}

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
        lastRow_.assign(line, line + width_);
        lastRowIndex_ = rowIndex;
    }
}

std::vector<Sample> SampleChooser::Samples() const {
    std::vector<Pixel> chosen = boundary_;
    std::unordered_set<int64_t> taken;
    for (const Pixel& p : chosen) taken.insert(p.index);
    for (const int64_t index : order_) {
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

CheckResult CheckSamples(const deep::DeepView& view, const std::vector<Sample>& samples,
                         const std::atomic<bool>& stop, const std::function<void()>& done) {
    const int64_t bits = deep::DeepPrecisionBits(view);
    std::vector<int32_t> exact(samples.size());
    std::vector<char> state(samples.size());  // 0 not done, 1 certain, 2 uncertain
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < samples.size() && !stop; i = next++) {
            const Sample& s = samples[i];
            const std::optional<int32_t> a =
                deep::FullPrecisionCount(view, s.col, s.row, bits, &stop);
            if (!a) return;
            const std::optional<int32_t> b =
                deep::FullPrecisionCount(view, s.col, s.row, bits + kExtraBits, &stop);
            if (!b) return;
            exact[i] = *b;
            state[i] = *a == *b ? 1 : 2;
            if (done) done();
        }
    };
    {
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
        if (state[i] == 2) ++result.uncertain;
        if (state[i] != 1) continue;
        if (exact[i] == samples[i].count) {
            ++result.agree;
        } else if (result.differ++ == 0) {
            result.firstDiffering = samples[i];
            result.exactCount = exact[i];
        }
    }
    return result;
}

}  // namespace cli
