// The check of a deep view's picture: which pixels it samples, and what it says of them.
#include "cli/command_line_verify.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/command_line_testing.h"
#include "deep/deep_mpfr.h"
#include "render/render.h"
#include "support/plain_files.h"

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
    std::atomic<int> done{0};  // counted by the workers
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

// The four kinds of sample, each on a sample made for it. Around c = i the counts change in
// rings; kCol is the middle column, on the middle's real part.
constexpr int32_t kCol = 8, kRow = 4;
const deep::DeepView kRings{"0", "1", "1e-400", 17, 9, 3000};

enum class Kind { Agree, Sensitive, Uncertain, Differ };

struct Made {
    deep::DeepView view;
    cli::Sample sample;
    cli::CheckSettings settings;
};

class CheckCategories : public ::testing::TestWithParam<Kind> {
  protected:
    // A view whose middle lies within 2^-40 spacings of a change of the count along its
    // middle row, found by bisection between two neighbours of kRings that differ; the
    // counts on either side of the change.
    struct Edge {
        deep::DeepView view;
        int32_t inside = 0;  // at the middle
        int32_t beyond = 0;  // 2^-40 spacings to the right
    };

    static void SetUpTestSuite() {
        const int64_t bits = deep::DeepPrecisionBits(kRings);
        auto count = [&](int32_t col, int64_t dx) {
            return *deep::FullPrecisionCountNear(kRings, col, kRow, dx, 0, -40, bits);
        };
        int32_t col = 0;
        while (col + 1 < kRings.width && count(col, 0) == count(col + 1, 0)) ++col;
        ASSERT_LT(col + 1, kRings.width) << "no change of the count along the row";
        int64_t lo = 0, hi = int64_t{1} << 40;
        const int32_t left = count(col, lo);
        while (hi - lo > 1) {
            const int64_t mid = lo + (hi - lo) / 2;
            (count(col, mid) == left ? lo : hi) = mid;
        }
        // The middle of the new view: re + (col - kCol + lo 2^-40) d, as a decimal text
        // that reads back to the same number at far more than the view's precision.
        deep::detail::Mpfr x(bits + 128), t(bits + 128);
        deep::detail::ReadDecimal(t.get(), kRings.radius);
        mpfr_mul_2ui(t.get(), t.get(), 1, MPFR_RNDN);
        mpfr_div_ui(t.get(), t.get(), static_cast<unsigned long>(kRings.height - 1), MPFR_RNDN);
        mpfr_set_si(x.get(), (int64_t{col - kCol} << 40) + lo, MPFR_RNDN);
        mpfr_mul_2si(x.get(), x.get(), -40, MPFR_RNDN);
        mpfr_mul(x.get(), x.get(), t.get(), MPFR_RNDN);
        mpfr_exp_t exponent = 0;
        char* digits = mpfr_get_str(nullptr, &exponent, 10, 0, x.get(), MPFR_RNDN);
        std::string text = digits;
        mpfr_free_str(digits);
        const bool negative = text.front() == '-';
        if (negative) text.erase(0, 1);
        text = (negative ? "-0." : "0.") + text + "e" + std::to_string(exponent);
        edge_ = Edge{{text, kRings.im, kRings.radius, kRings.width, kRings.height, kRings.maxit},
                     left,
                     count(col, hi)};
    }

    static Made MakeSample(Kind kind) {
        const deep::DeepView& v = edge_.view;
        const cli::CheckSettings settings = cli::DefaultCheckSettings(v);
        auto exact = [&](int32_t col, int32_t row, int64_t bits) {
            return *deep::FullPrecisionCount(v, col, row, bits);
        };
        switch (kind) {
            case Kind::Agree:
                return {v, {2, 1, exact(2, 1, settings.precisionBits)}, settings};
            case Kind::Sensitive:
                // The picture has the count from just beyond the change, as the kernel
                // may give it.
                return {v, {kCol, kRow, edge_.beyond}, settings};
            case Kind::Differ:
                // One more than the count where the rings are wide: the corner.
                return {v, {0, 0, exact(0, 0, settings.precisionBits) + 1}, settings};
            case Kind::Uncertain: {
                // Near 1332 bits (log2 of 1/d) a point's offset from the middle keeps only
                // a few bits beside its imaginary part of 1: two such precisions follow
                // different orbits, and a limit just above them leaves the sample open.
                for (int64_t low = 1330; low < settings.precisionBits; ++low) {
                    const cli::CheckSettings tiny{low, low + 4, settings.nearExponent};
                    for (int32_t col = 0; col < v.width; ++col) {
                        const int32_t a = exact(col, 0, low), b = exact(col, 0, low + 4);
                        // The picture's count is the exact one: only the limit leaves it open.
                        if (a != b) {
                            return {v, {col, 0, exact(col, 0, settings.precisionBits)}, tiny};
                        }
                    }
                }
                ADD_FAILURE() << "no two precisions near 1332 bits disagree on the row";
                return {v, {0, 0, 0}, settings};
            }
        }
        return {};
    }

    static Edge edge_;
};

CheckCategories::Edge CheckCategories::edge_;

TEST_P(CheckCategories, SampleIsCountedInItsCategory) {
    const Made made = MakeSample(GetParam());
    // What makes the sensitive sample so: the count at its point is the one inside, and
    // h to the right it is not.
    if (GetParam() == Kind::Sensitive) {
        const int64_t bits = made.settings.precisionBits;
        ASSERT_NE(edge_.inside, edge_.beyond);
        ASSERT_EQ(*deep::FullPrecisionCount(made.view, kCol, kRow, bits), edge_.inside);
        ASSERT_NE(*deep::FullPrecisionCountNear(made.view, kCol, kRow, 1, 0,
                                                made.settings.nearExponent, bits),
                  edge_.inside);
    }
    std::atomic<bool> stop{false};
    const cli::CheckResult r = cli::CheckSamples(made.view, {made.sample}, made.settings, stop, {});
    EXPECT_EQ(r.agree, GetParam() == Kind::Agree);
    EXPECT_EQ(r.sensitive, GetParam() == Kind::Sensitive);
    EXPECT_EQ(r.uncertain, GetParam() == Kind::Uncertain);
    EXPECT_EQ(r.differ, GetParam() == Kind::Differ);
    EXPECT_FALSE(r.stopped);
    if (GetParam() == Kind::Differ) {
        EXPECT_EQ(r.firstDiffering.col, made.sample.col);
        EXPECT_EQ(r.exactCount, made.sample.count - 1);
    }
}

// A sensitive sample before a differing one neither hides it nor is named for it, in any
// order (the kind of the parameter last); the default limit settles the uncertain one, whose
// picture has the exact count.
TEST_P(CheckCategories, EachSampleKeepsItsOwnCategoryAmongOthers) {
    std::vector<cli::Sample> samples;
    for (const Kind kind : {Kind::Agree, Kind::Sensitive, Kind::Uncertain, Kind::Differ}) {
        if (kind != GetParam()) samples.push_back(MakeSample(kind).sample);
    }
    samples.push_back(MakeSample(GetParam()).sample);
    std::atomic<bool> stop{false};
    const cli::CheckResult r = cli::CheckSamples(edge_.view, samples, stop, {});
    EXPECT_EQ(r.uncertain, 0);
    EXPECT_EQ(r.sensitive, 1);
    EXPECT_EQ(r.differ, 1);
    EXPECT_EQ(r.agree, 2);
    EXPECT_EQ(r.firstDiffering.col, 0);
    EXPECT_EQ(r.firstDiffering.row, 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CheckCategories,
                         ::testing::Values(Kind::Agree, Kind::Sensitive, Kind::Uncertain,
                                           Kind::Differ),
                         [](const auto& info) {
                             switch (info.param) {
                                 case Kind::Agree:
                                     return std::string("agree");
                                 case Kind::Sensitive:
                                     return std::string("sensitive");
                                 case Kind::Uncertain:
                                     return std::string("uncertain");
                                 case Kind::Differ:
                                     return std::string("differ");
                             }
                             return std::string();
                         });

// The whole program: the check's line names all four kinds, and a picture count made wrong
// on its way to the check gives status 3 with the first differing pixel named. Every count
// set to -1 leaves no sample agreeing; those not near a change of the count differ.
class CheckedRender : public ::testing::Test {
  protected:
    void TearDown() override { cli::SetSampleHook({}); }

    int Run(std::string& err,
            std::vector<std::string> view = {"--size", "17x9", "--re", "0", "--im", "1", "--radius",
                                             "1e-400", "--maxit", "3000", "--verify", "10"}) {
        std::vector<std::string> args = {"--render", dir_.file("tief.png"), "--quiet"};
        args.insert(args.end(), view.begin(), view.end());
        ::testing::internal::CaptureStderr();
        const int status = cli::RunCommandLine(args);
        err = ::testing::internal::GetCapturedStderr();
        return status;
    }

    testing_support::TempFolder dir_;
};

TEST_F(CheckedRender, LineNamesEveryKind) {
    std::string err;
    EXPECT_EQ(Run(err), 0) << err;
    EXPECT_NE(err.find("zazudezizuzazir: Prüfung von 10 Pixeln in voller Genauigkeit: "),
              std::string::npos)
        << err;
    EXPECT_NE(err.find(" stimmen, 0 empfindlich, 0 unsicher, 0 weichen ab\n"), std::string::npos)
        << err;
}

TEST_F(CheckedRender, WrongCountGivesStatusThree) {
    cli::SetSampleHook([](std::vector<cli::Sample>& samples) {
        for (cli::Sample& s : samples) s.count = -1;
    });
    std::string err;
    EXPECT_EQ(Run(err), 3) << err;
    EXPECT_NE(err.find(": 0 stimmen, "), std::string::npos) << err;
    EXPECT_EQ(err.find(" 0 weichen ab\n"), std::string::npos) << err;
    EXPECT_NE(err.find(" weicht ab: im Bild -1 Iterationen, in voller Genauigkeit "),
              std::string::npos)
        << err;
}

// Row 7 lies exactly on the real axis under a middle 3 spacings (2^-62) above it, beside
// the antenna toward -2: that row is in the set, the rows beside it escape. Every pixel
// checked, none differs.
TEST_F(CheckedRender, RowOnTheAxisUnderAMiddleOffIt) {
    std::string err;
    EXPECT_EQ(Run(err, {"--size", "16x9", "--re", "-1.99", "--im",
                        "6.5052130349130266040447168052196502685546875e-19", "--radius",
                        "8.67361737988403547205962240695953369140625e-19", "--maxit", "3000",
                        "--verify", "144"}),
              0)
        << err;
    EXPECT_NE(err.find(": Prüfung von 144 Pixeln in voller Genauigkeit: 144 stimmen, "),
              std::string::npos)
        << err;
}

}  // namespace
