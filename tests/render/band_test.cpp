// Row bands, row reports and the stop flag of the kernels.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/fp.h"
#include "render/kernel.h"
#include "render/kernel_testing.h"
#include "render/render.h"
#include "same_counts.h"
#include "support/waiting.h"
#include "test_views.h"

namespace render {
namespace {

using testing::kNaN;
using testing::kUnset;
using testing::View;

constexpr int32_t kLargestMaxit = std::numeric_limits<int32_t>::max();

struct BandView {
    const char* name;
    PlotParams p;
};

void PrintTo(const BandView& v, std::ostream* os) { *os << v.name; }

// Large enough that rows are reported slice by slice, small enough to run every row alone.
const BandView kViews[] = {
    {"MirroredOdd", View(1, 151, 61, 300, -2.02, 0.7, -1.2, 1.2)},
    {"MirroredEven", View(2, 150, 60, 300, -2.02, 0.7, -1.2, 1.2)},
    {"MirroredEvenOffCentreRange", View(2, 150, 60, 300, -2.02, 0.7, -1.0, 1.4)},
    {"FromAxis", View(3, 151, 61, 300, -2.02, 0.7, -0.7, 1.3)},
    {"FromAxisEven", View(4, 150, 60, 300, 0.7, -2.02, 1.3, -0.7)},
    {"FromAxisAtTop", View(4, 151, 61, 300, -2.02, 0.7, -1.2, 0.0)},
    {"FromAxisAtBottom", View(3, 151, 61, 300, -2.02, 0.7, 0.0, 1.2)},
    {"EveryPixel", View(5, 151, 61, 300, -0.9, -0.6, 0.05, 0.3)},
    {"EveryPixelEven", View(6, 150, 60, 300, -2.02, 0.7, -1.2, 1.2)},
    // Not a view the window prepares: computed by the plain loops.
    {"MiddleRowOffCentre",
     [] {
         PlotParams p = View(1, 41, 31, 100, -2.02, 0.7, -1.2, 1.2);
         p.yMid = 9;
         return p;
     }()},
};

using Kernel = void (*)(const PlotParams&, int32_t*, RowBand, PassControl*);

std::vector<int32_t> Whole(const PlotParams& p) {
    std::vector<int32_t> counts(static_cast<size_t>(p.nx) * p.ny, kUnset);
    ReferenceCounts(p, counts.data());
    return counts;
}

// The counts of one band, computed on their own.
std::vector<int32_t> Band(Kernel kernel, const PlotParams& p, RowBand band,
                          PassControl* control = nullptr) {
    const int32_t last = band.last == -1 ? p.ny - 1 : band.last;
    std::vector<int32_t> counts(static_cast<size_t>(last - band.first + 1) * p.nx, kUnset);
    kernel(p, counts.data(), band, control);
    return counts;
}

// Stacks the bands that start at each cut (and end before the next) into a whole picture.
std::vector<int32_t> Stacked(Kernel kernel, const PlotParams& p, std::vector<int32_t> cuts) {
    std::vector<int32_t> counts;
    cuts.push_back(p.ny);
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        if (cuts[i] >= cuts[i + 1]) continue;
        const std::vector<int32_t> band = Band(kernel, p, {cuts[i], cuts[i + 1] - 1});
        counts.insert(counts.end(), band.begin(), band.end());
    }
    return counts;
}

// The cuts that split a picture where the loops change: around the middle row, the axis
// row and the first and last rows.
std::vector<int32_t> InterestingCuts(const PlotParams& p) {
    std::vector<int32_t> cuts = {0};
    for (int32_t row : {1, p.yMid - 1, p.yMid, p.yMid + 1, p.axisRow, p.axisRow + 1, p.ny - 1}) {
        if (row > cuts.back() && row < p.ny) cuts.push_back(row);
    }
    return cuts;
}

// Makes the production kernel use its portable one-lane fallback, or the best instruction set.
void ForceFallback(bool on) { ForceKernelTargetForTest(on ? KernelTargetsForTest().back() : ""); }

class BandTest : public ::testing::TestWithParam<std::tuple<BandView, bool>> {
  protected:
    void SetUp() override { ForceFallback(std::get<1>(GetParam())); }
    void TearDown() override { ForceFallback(false); }
    const PlotParams& P() const { return std::get<0>(GetParam()).p; }
};

TEST_P(BandTest, RowsAloneStackToTheWholePicture) {
    std::vector<int32_t> everyRow;
    for (int32_t row = 0; row < P().ny; ++row) everyRow.push_back(row);
    ExpectSameCounts(Stacked(ComputeCounts, P(), everyRow), Whole(P()), P().nx);
}

TEST_P(BandTest, BandsCutAtTheLoopsBordersStackToTheWholePicture) {
    const std::vector<int32_t> cuts = InterestingCuts(P());
    ExpectSameCounts(Stacked(ComputeCounts, P(), cuts), Whole(P()), P().nx);
    ExpectSameCounts(Stacked(ReferenceCounts, P(), cuts), Whole(P()), P().nx);
}

TEST_P(BandTest, DefaultBandIsTheWholePicture) {
    ExpectSameCounts(Band(ComputeCounts, P(), {}), Whole(P()), P().nx);
    ExpectSameCounts(Band(ComputeCounts, P(), {0, P().ny - 1}), Whole(P()), P().nx);
}

// Each row is reported once, and only when its counts are the final ones.
TEST_P(BandTest, EveryRowReportedOnceWithItsFinalCounts) {
    for (const RowBand band : {RowBand{}, RowBand{P().ny / 3, P().ny - 5}, RowBand{2, 2}}) {
        for (Kernel kernel : {static_cast<Kernel>(ComputeCounts), ReferenceCounts}) {
            const int32_t last = band.last == -1 ? P().ny - 1 : band.last;
            std::vector<int32_t> counts(static_cast<size_t>(last - band.first + 1) * P().nx,
                                        kUnset);
            std::mutex mutex;
            std::vector<int32_t> reports(P().ny, 0);
            std::vector<std::vector<int32_t>> seen(P().ny);
            PassControl control;
            control.rowDone = [&](int32_t row) {
                const std::lock_guard lock(mutex);
                ASSERT_GE(row, band.first);
                ASSERT_LE(row, last);
                ++reports[row];
                const int32_t* line = counts.data() + int64_t{row - band.first} * P().nx;
                seen[row].assign(line, line + P().nx);
            };
            kernel(P(), counts.data(), band, &control);
            for (int32_t row = 0; row < P().ny; ++row) {
                const bool inBand = row >= band.first && row <= last;
                ASSERT_EQ(reports[row], inBand ? 1 : 0) << "row " << row;
                if (!inBand) continue;
                const std::vector<int32_t> final(
                    counts.begin() + int64_t{row - band.first} * P().nx,
                    counts.begin() + int64_t{row - band.first + 1} * P().nx);
                ASSERT_EQ(seen[row], final) << "row " << row << " reported before it was done";
            }
            ExpectSameCounts(counts, Band(ReferenceCounts, P(), band), P().nx);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Views, BandTest,
                         ::testing::Combine(::testing::ValuesIn(kViews), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_Scalar" : "_Best");
                         });

// Only the rows near the top have imaginary parts whose squares overflow.
const PlotParams kTopOverflows = View(5, 17, 15, 100, -3, -2.5, -1, 1e155);

TEST(BandErrorTest, ErrorOnlyInTheBandsThatHoldTheTrappingRows) {
    for (Kernel kernel : {static_cast<Kernel>(ComputeCounts), ReferenceCounts}) {
        try {
            Band(kernel, kTopOverflows, {0, 3});
            FAIL() << "no error raised";
        } catch (const platform::Error& e) {
            EXPECT_STREQ(e.what(), platform::kFpOverflow);
        }
        std::vector<int32_t> bottom;
        ASSERT_NO_THROW(bottom = Band(kernel, kTopOverflows, {13, 14}));
        EXPECT_EQ(bottom, Band(ReferenceCounts, kTopOverflows, {13, 14}));
    }
}

TEST(BandErrorTest, NoRowReportedWhenTheBandRaises) {
    PassControl control;
    std::atomic<int> reports = 0;  // rowDone runs on the workers
    control.rowDone = [&](int32_t) { ++reports; };
    EXPECT_THROW(Band(ComputeCounts, kTopOverflows, {}, &control), platform::Error);
    EXPECT_EQ(reports.load(), 0);
}

// Stopping a long pass

struct LongView {
    const char* name;
    PlotParams p;
    bool scalar;
};

void PrintTo(const LongView& v, std::ostream* os) { *os << v.name; }

// Points near the root of the period-3 bulb do not repeat for billions of steps, and NaN
// points never escape: with the largest maxit either view would run for minutes.
const LongView kLongViews[] = {
    {"NearPeriodThreeRoot",
     View(5, 24, 20, kLargestMaxit, -0.125 - 1e-10, -0.125 + 1e-10, 0.649519052838329 - 1e-10,
          0.649519052838329 + 1e-10),
     false},
    {"NearPeriodThreeRootScalar",
     View(5, 24, 20, kLargestMaxit, -0.125 - 1e-10, -0.125 + 1e-10, 0.649519052838329 - 1e-10,
          0.649519052838329 + 1e-10),
     true},
    {"NaNLeftBound",
     [] {
         PlotParams p = View(5, 9, 7, kLargestMaxit, -2.02, 0.7, -1.2, 1.2);
         p.xa = kNaN;
         return p;
     }(),
     false},
};

class StopTest : public ::testing::TestWithParam<LongView> {
  protected:
    void SetUp() override { ForceFallback(GetParam().scalar); }
    void TearDown() override { ForceFallback(false); }

    // Starts the kernel on another thread and sets the stop flag while it runs: the view
    // never ends by itself, so only the stop ends the pass; the watchdog fails a pass that
    // does not see it.
    void RunAndStop(Kernel kernel) {
        const testing_support::Watchdog watchdog;
        const PlotParams& p = GetParam().p;
        std::vector<int32_t> counts(static_cast<size_t>(p.nx) * p.ny, kUnset);
        PassControl control;
        std::atomic<int> reports = 0;  // rowDone runs on the workers
        control.rowDone = [&](int32_t) { ++reports; };
        std::thread pass([&] { kernel(p, counts.data(), {}, &control); });
        control.stop = true;
        pass.join();
        EXPECT_TRUE(control.stopped);
        EXPECT_EQ(reports.load(), 0) << "no row of these views can be finished";
    }
};

TEST_P(StopTest, ProductionKernelEndsOnTheStop) { RunAndStop(ComputeCounts); }

TEST_P(StopTest, ReferenceEndsOnTheStop) { RunAndStop(ReferenceCounts); }

INSTANTIATE_TEST_SUITE_P(Views, StopTest, ::testing::ValuesIn(kLongViews),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StopFlagTest, StopSetBeforeTheStartEndsBeforeTheFirstChunk) {
    for (const bool scalar : {false, true}) {
        ForceFallback(scalar);
        const PlotParams p = kLongViews[0].p;
        std::vector<int32_t> counts(static_cast<size_t>(p.nx) * p.ny, kUnset);
        PassControl control;
        control.stop = true;
        std::atomic<int> reports = 0;  // rowDone runs on the workers
        control.rowDone = [&](int32_t) { ++reports; };
        const int64_t fallbacks = ReferenceFallbacksForTest();
        ComputeCounts(p, counts.data(), {}, &control);
        ForceFallback(false);
        EXPECT_TRUE(control.stopped);
        EXPECT_EQ(reports.load(), 0);
        EXPECT_EQ(ReferenceFallbacksForTest(), fallbacks) << "a stopped pass needs no reference";
        // Every pixel of this view takes the loop: not one was counted.
        EXPECT_EQ(std::count(counts.begin(), counts.end(), kUnset),
                  static_cast<std::ptrdiff_t>(counts.size()));
    }
}

// Top rows in the main cardioid, answered at once; bottom rows near the root of the
// period-3 bulb, which do not end at the highest limit.
const PlotParams kHalfEndless =
    View(5, 459, 405, kLargestMaxit, -0.1251, -0.1249, -0.649619052838329, -0.649419052838329);

TEST(StopFlagTest, StopDuringThePassIsSeenAndTheRowsReportedStayFinal) {
    const testing_support::Watchdog watchdog;
    const PlotParams& p = kHalfEndless;
    std::vector<int32_t> counts(static_cast<size_t>(p.nx) * p.ny, kUnset);
    PassControl control;
    std::vector<int32_t> rows;
    std::mutex mutex;
    control.rowDone = [&](int32_t row) {
        const std::lock_guard lock(mutex);
        rows.push_back(row);
        control.stop = true;
    };
    ComputeCounts(p, counts.data(), {}, &control);
    EXPECT_TRUE(control.stopped);
    ASSERT_FALSE(rows.empty());
    EXPECT_LT(rows.size(), static_cast<size_t>(p.ny));
    for (const int32_t row : rows) {
        std::vector<int32_t> alone(static_cast<size_t>(p.nx));
        ComputeCounts(p, alone.data(), {row, row});
        EXPECT_TRUE(std::equal(alone.begin(), alone.end(), counts.begin() + int64_t{row} * p.nx))
            << "row " << row;
    }
}

// A stop that comes after the kernel's last look at the flag does not turn a finished
// pass into a stopped one: set here as the last row is reported, when every count is final.
class LateStopTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override { ForceFallback(GetParam()); }
    void TearDown() override { ForceFallback(false); }
};

TEST_P(LateStopTest, StopAfterTheLastRowLeavesThePassFinished) {
    const PlotParams p = kViews[0].p;
    for (Kernel kernel : {Kernel(ComputeCounts), Kernel(ReferenceCounts)}) {
        std::vector<int32_t> counts(static_cast<size_t>(p.nx) * p.ny, kUnset);
        PassControl control;
        int reports = 0;
        std::mutex mutex;
        control.rowDone = [&](int32_t) {
            const std::lock_guard lock(mutex);
            if (++reports == p.ny) control.stop = true;
        };
        kernel(p, counts.data(), {}, &control);
        EXPECT_TRUE(control.stop);
        EXPECT_FALSE(control.stopped);
        EXPECT_EQ(counts, Band(ReferenceCounts, p, {}));
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, LateStopTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Scalar" : "Vector"; });

}  // namespace
}  // namespace render
