// The check of a deep view's picture: which pixels it samples, and what it says of them.
#include "cli/command_line_verify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "render/render.h"

namespace {

constexpr int32_t kMaxit = 100;

// A picture of `width` columns whose counts are `left` up to column `edge` and `right` from
// there on.
std::vector<int32_t> TwoHalves(int32_t width, int32_t height, int32_t edge, int32_t left,
                               int32_t right) {
    std::vector<int32_t> counts(static_cast<size_t>(width) * height);
    for (int32_t row = 0; row < height; ++row) {
        for (int32_t col = 0; col < width; ++col) {
            counts[static_cast<size_t>(row) * width + col] = col < edge ? left : right;
        }
    }
    return counts;
}

std::vector<cli::Sample> Choose(const std::vector<int32_t>& counts, int32_t width, int32_t first,
                                int32_t last, int32_t wanted, bool colour,
                                std::vector<int32_t> cuts = {}) {
    cli::SampleChooser chooser(wanted, width, first, last, kMaxit, colour);
    int32_t top = first;
    cuts.push_back(last + 1);
    for (const int32_t cut : cuts) {
        chooser.See(counts.data() + static_cast<size_t>(top - first) * width, {top, cut - 1});
        top = cut;
    }
    return chooser.Samples();
}

bool SameSamples(const std::vector<cli::Sample>& a, const std::vector<cli::Sample>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.col == y.col && x.row == y.row && x.count == y.count;
    });
}

// Half the samples lie where the colour changes, each once, in picture order, with the
// counts of the picture; bands give the same choice as the whole.
TEST(SampleChooser, TakesHalfFromTheBoundaryAndHalfAtRandom) {
    const int32_t width = 40, height = 30, edge = 17;
    const std::vector<int32_t> counts = TwoHalves(width, height, edge, 5, 6);
    const std::vector<cli::Sample> samples = Choose(counts, width, 0, height - 1, 20, true);
    ASSERT_EQ(samples.size(), 20u);
    int onEdge = 0;
    std::set<std::pair<int32_t, int32_t>> seen;
    for (size_t i = 0; i < samples.size(); ++i) {
        const cli::Sample& s = samples[i];
        EXPECT_EQ(s.count, counts[static_cast<size_t>(s.row) * width + s.col]);
        EXPECT_TRUE(seen.insert({s.row, s.col}).second) << "twice: " << s.col << "," << s.row;
        if (i > 0) {
            EXPECT_LT(int64_t{samples[i - 1].row} * width + samples[i - 1].col,
                      int64_t{s.row} * width + s.col);
        }
        if (s.col == edge - 1) ++onEdge;
    }
    // The random half may also hit the boundary column.
    EXPECT_GE(onEdge, 10);
    EXPECT_LT(onEdge, 20);
    EXPECT_TRUE(SameSamples(samples, Choose(counts, width, 0, height - 1, 20, true, {7, 8, 22})));
}

// Counts of the same colour make no boundary: in black and white only the limit shows, and
// a picture without any change is sampled at random only. The choice never varies.
TEST(SampleChooser, BoundaryIsWhereTheColourChanges) {
    const int32_t width = 30, height = 10, edge = 12;
    const std::vector<int32_t> grey = TwoHalves(width, height, edge, 5, 6);
    const std::vector<int32_t> limit = TwoHalves(width, height, edge, 5, kMaxit);
    auto onEdge = [&](const std::vector<cli::Sample>& samples) {
        return std::count_if(samples.begin(), samples.end(),
                             [&](const cli::Sample& s) { return s.col == edge - 1; });
    };
    const std::vector<cli::Sample> blackAndWhite = Choose(limit, width, 0, height - 1, 16, false);
    EXPECT_GE(onEdge(blackAndWhite), 8);
    const std::vector<cli::Sample> plain = Choose(grey, width, 0, height - 1, 16, false);
    ASSERT_EQ(plain.size(), 16u);
    EXPECT_LT(onEdge(plain), 8);
    EXPECT_TRUE(SameSamples(plain, Choose(grey, width, 0, height - 1, 16, false)));
}

// More samples than pixels: every pixel once. Rows of a band count in the whole picture.
TEST(SampleChooser, AtMostEveryPixelOfTheBand) {
    const int32_t width = 5;
    const std::vector<int32_t> counts = TwoHalves(width, 3, 2, 1, 2);
    const std::vector<cli::Sample> samples = Choose(counts, width, 10, 12, 100, true);
    ASSERT_EQ(samples.size(), 15u);
    EXPECT_EQ(samples.front().row, 10);
    EXPECT_EQ(samples.back().row, 12);
    EXPECT_TRUE(Choose(counts, width, 10, 12, 0, true).empty());
}

// Samples with the counts of the full-precision loop agree; a wrong count is found and
// named.
TEST(CheckSamples, FindsTheCountThatDiffers) {
    const deep::DeepView view{"0", "1", "1e-400", 16, 9, 3000};
    const int64_t bits = deep::DeepPrecisionBits(view);
    std::vector<cli::Sample> samples;
    for (const auto& [col, row] : {std::pair{0, 0}, {7, 4}, {15, 8}, {3, 6}}) {
        samples.push_back({col, row, *deep::FullPrecisionCount(view, col, row, bits)});
    }
    std::atomic<bool> stop{false};
    int done = 0;
    const cli::CheckResult right = cli::CheckSamples(view, samples, stop, [&] { ++done; });
    EXPECT_EQ(right.agree + right.uncertain, 4);
    EXPECT_EQ(right.differ, 0);
    EXPECT_EQ(done, 4);
    samples[2].count += 1;
    samples[3].count -= 1;
    const cli::CheckResult wrong = cli::CheckSamples(view, samples, stop, {});
    EXPECT_EQ(wrong.differ, 2);
    EXPECT_EQ(wrong.firstDiffering.col, 15);
    EXPECT_EQ(wrong.firstDiffering.row, 8);
    EXPECT_EQ(wrong.exactCount, samples[2].count - 1);
    EXPECT_FALSE(wrong.stopped);
}

TEST(CheckSamples, EndsOnTheStop) {
    const deep::DeepView view{"0", "1", "1e-400", 16, 9, 3000};
    std::atomic<bool> stop{true};
    const cli::CheckResult result = cli::CheckSamples(view, {{1, 1, 5}, {2, 2, 5}}, stop, {});
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.agree + result.differ, 0);
}

}  // namespace
