#include "render/kernel.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/fp.h"
#include "render/kernel_testing.h"
#include "render/render.h"
#include "same_counts.h"
#include "test_views.h"

namespace render {

// Readable parameters in test listings and failures; found by argument lookup, so it lives
// beside PlotParams, file-local.
static const char* FamilyName(LoopFamily family) {
    switch (family) {
        case LoopFamily::Mirrored:
            return "Mirrored";
        case LoopFamily::FromAxis:
            return "FromAxis";
        case LoopFamily::EveryPixel:
            return "EveryPixel";
        default:
            return "None";
    }
}

static void PrintTo(const PlotParams& p, std::ostream* os) {
    *os << FamilyName(p.family) << ", " << p.nx << " x " << p.ny << ", maxit " << p.maxit << ", xa "
        << p.xa << ", ye " << p.ye << ", dx " << p.dx << ", dy " << p.dy << ", yMid " << p.yMid
        << ", axisRow " << p.axisRow;
}

namespace {

using testing::kNaN;
using testing::kUnset;
using testing::View;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Escape count of single points

struct PointCase {
    const char* name;
    double x, y;
    int32_t maxit;
    int32_t expected;
};

// Expected counts follow from the pre-tests and the iteration by hand. With maxit 0 a point
// caught by a pre-test returns 0 and any other point 1, which shows which path it took.
const PointCase kPoints[] = {
    {"Origin", 0, 0, 100, 100},
    {"CardioidCusp", 0.25, 0, 100, 100},
    {"CardioidBulbJunction", -0.75, 0, 100, 100},
    {"BulbCentre", -1, 0, 100, 100},
    {"BulbLeftEdge", -1.25, 0, 100, 100},
    {"MinusTwoIterates", -2, 0, 100, 100},
    {"MinusTwoIsNotCaught", -2, 0, 0, 1},
    {"OutsideRadiusTwoOnReal", 3, 0, 100, 1},
    {"OutsideRadiusTwoOnImag", 0, 2.5, 100, 1},
    {"OutsideRadiusTwoDiagonal", -1.5, -1.5, 100, 1},
    {"MagnitudeExactlyFourDoesNotEscape", 2, 0, 100, 2},
    {"ImaginaryTwo", 0, 2, 100, 2},
    {"One", 1, 0, 100, 3},
    {"Half", 0.5, 0, 100, 5},
    {"EscapeAtMaxitCountsAsMaxit", 0.5, 0, 5, 5},
    {"StopsAtMaxit", 0.5, 0, 4, 4},
    {"MaxitOne", 0.5, 0, 1, 1},
    {"MaxitZeroMakesOneStep", 0.5, 0, 0, 1},
    {"MaxitNegativeMakesOneStep", 0.5, 0, -7, 1},
    {"CaughtReturnsZeroMaxit", 0, 0, 0, 0},
    {"CaughtReturnsNegativeMaxit", 0, 0, -7, -7},
    {"InsideCardioidCaught", -0.2, 0.2, 0, 0},
    {"JustRightOfCuspNotCaught", 0.26, 0, 0, 1},
    {"JunctionOffAxisNotCaught", -0.75, 0.001, 0, 1},
    {"BulbTopEdgeCaught", -1, 0.25, 0, 0},
    {"AboveBulbNotCaught", -1, 0.2500001, 0, 1},
    {"LeftOfBulbNotCaught", -1.2500001, 0, 0, 1},
    {"NaNRealPart", kNaN, 0, 100, 100},
    {"NaNImaginaryPart", 0, kNaN, 100, 100},
    {"NaNWithMaxitZero", kNaN, kNaN, 0, 1},
    {"MinusInfinityEscapesAtOnce", -kInf, 0, 100, 1},
    {"InfiniteImaginaryLeftOfBulb", -2, kInf, 100, 1},
    {"HugeButNoOverflowEscapesAtOnce", -1e150, 0, 100, 1},
};

class EscapeCountTest : public ::testing::TestWithParam<PointCase> {};

TEST_P(EscapeCountTest, PlainCount) {
    const PointCase& c = GetParam();
    EXPECT_EQ(EscapeCount(c.x, c.y, c.maxit), c.expected);
}

TEST_P(EscapeCountTest, CheckedCountAgrees) {
    const PointCase& c = GetParam();
    EXPECT_EQ(EscapeCountChecked(c.x, c.y, c.maxit), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Points, EscapeCountTest, ::testing::ValuesIn(kPoints),
                         [](const auto& info) { return std::string(info.param.name); });

struct TrapCase {
    const char* name;
    double x, y;
    const char* message;
    int flag;  // the status flag the plain arithmetic raises instead
};

const TrapCase kTraps[] = {
    {"HugeRealSquareInCardioidTest", 1e200, 0, platform::kFpOverflow, FE_OVERFLOW},
    {"HugeNegativeRealSquareInIteration", -1e200, 0, platform::kFpOverflow, FE_OVERFLOW},
    {"HugeImaginarySquareInIteration", -3, 1e155, platform::kFpOverflow, FE_OVERFLOW},
    {"InfinityMinusInfinityInCardioidTest", kInf, 0, platform::kFpInvalid, FE_INVALID},
    {"InfiniteRealWithImaginaryPart", kInf, 1, platform::kFpInvalid, FE_INVALID},
};

class EscapeCountTrapTest : public ::testing::TestWithParam<TrapCase> {};

TEST_P(EscapeCountTrapTest, RaisesMessage) {
    const TrapCase& c = GetParam();
    try {
        EscapeCountChecked(c.x, c.y, 100);
        FAIL() << "no error raised";
    } catch (const platform::Error& e) {
        EXPECT_STREQ(e.what(), c.message);
    }
}

// The production kernel finds errors from the status flags of unchecked arithmetic: the
// plain count must raise exactly the flag that stands for the checked count's message.
TEST_P(EscapeCountTrapTest, PlainCountRaisesTheMatchingFlag) {
    const TrapCase& c = GetParam();
    std::fenv_t saved;
    std::feholdexcept(&saved);
    EscapeCount(c.x, c.y, 100);
    const int raised = std::fetestexcept(FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO);
    std::fesetenv(&saved);
    EXPECT_EQ(raised, c.flag);
}

INSTANTIATE_TEST_SUITE_P(Points, EscapeCountTrapTest, ::testing::ValuesIn(kTraps),
                         [](const auto& info) { return std::string(info.param.name); });

// Whole pictures

PlotParams With(PlotParams p, void (*change)(PlotParams&)) {
    change(p);
    return p;
}

// Row 0 lies inside the period-3 bulb, the rows below lie dy apart, far out: lanes whose
// pixel escapes at once wait beside lanes that run to the limit.
PlotParams BesideLongOrbits(double dy) {
    PlotParams p = View(5, 29, 20, 2000, -0.135, -0.126, 0.7, 0.745);
    p.ye = 0.745;
    p.dy = dy;
    return p;
}

// Coordinates up to 1e100 in size: lanes that escaped overflow while they wait, and those
// flags are the lanes' own, not the loop's.
const PlotParams kHugeWithinBound = View(5, 23, 19, 100, -1e100, -0.8e100, -0.9e100, 0.9e100);

struct Outcome {
    std::vector<int32_t> counts;
    std::string error;
};

Outcome RunKernel(void (*kernel)(const PlotParams&, int32_t*), const PlotParams& p) {
    Outcome o;
    o.counts.assign(static_cast<size_t>(std::max(p.nx, 0)) * std::max(p.ny, 0), kUnset);
    try {
        kernel(p, o.counts.data());
    } catch (const platform::Error& e) {
        o.error = e.what();
    }
    return o;
}

struct ViewCase {
    const char* name;
    PlotParams p;
    const char* error = nullptr;  // the message both kernels must raise, if any
};

void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.name; }

const double kXa = -2.02, kXe = 0.7, kYa = -1.2, kYe = 1.2;

const ViewCase kViews[] = {
    {"DefaultEveryPixel", View(5, 61, 45, 200, kXa, kXe, kYa, kYe)},
    {"DefaultEveryPixelEven", View(6, 60, 44, 200, kXa, kXe, kYa, kYe)},
    {"SymmetricOdd", View(1, 61, 45, 200, kXa, kXe, kYa, kYe)},
    {"SymmetricEven", View(2, 60, 44, 200, kXa, kXe, kYa, kYe)},
    {"SymmetricReversed", View(1, 61, 45, 200, kXe, kXa, kYe, kYa)},
    // The loops of the mirrored modes do not need a symmetric range: the computed rows and
    // the extra row of an even height show it.
    {"MirroredEvenOffCentreRange", View(2, 60, 44, 200, kXa, kXe, -1.0, 1.4)},
    {"SymmetricLarge", View(2, 301, 265, 300, kXa, kXe, kYa, kYe)},
    // Left of the bulb no pre-test catches a pixel: whole vectors go to the lanes unchanged,
    // with their mirror rows, and most pixels escape within the first few steps.
    {"MirroredNothingCaught", View(1, 67, 41, 300, -2.0, -1.3, -0.6, 0.6)},
    {"MirroredNothingCaughtEven", View(2, 66, 40, 300, -2.0, -1.3, -0.6, 0.6)},
    {"AxisInView", View(3, 63, 47, 200, kXa, kXe, -0.8, 1.4)},
    {"AxisInViewEven", View(4, 64, 48, 200, kXa, kXe, -1.5, 0.5)},
    {"AxisAtBottom", View(3, 41, 31, 200, kXa, kXe, 0, 1.2)},
    {"AxisAtTop", View(4, 41, 31, 200, kXa, kXe, -1.2, 0)},
    {"AxisReversed", View(3, 63, 47, 200, kXe, kXa, 1.4, -0.8)},
    {"AxisLarge", View(4, 257, 199, 300, -1.9, 0.6, -0.4, 1.1)},
    {"PretestGridPoints", View(5, 7, 5, 300, -1.25, 0.25, -0.25, 0.25)},
    {"PretestGridPointsMirrored", View(1, 7, 5, 300, -1.25, 0.25, -0.25, 0.25)},
    // With maxit 0 a count tells whether a pre-test caught the point.
    {"PretestGridPointsMaxitZero", View(5, 7, 5, 0, -1.25, 0.25, -0.25, 0.25)},
    {"PretestRegionMaxitZero", View(6, 121, 97, 0, -1.3, 0.3, -0.7, 0.7)},
    // c = -2, 2, 2i and -2i reach |z|^2 = 4 exactly, which is no escape.
    {"MagnitudeExactlyFour", View(5, 5, 5, 100, -2, 2, -2, 2)},
    {"MagnitudeExactlyFourAxis", View(3, 5, 5, 100, -2, 2, -2, 2)},
    // The cardioid test is left out for vectors far from the cardioid (|c|^2 > 1 or
    // x > 0.5): the whole cardioid, up to x = 0.375 and |c|^2 = 0.5625, must still be caught.
    {"CardioidExtentMaxitZero", View(5, 129, 113, 0, -0.8, 0.45, -0.7, 0.7)},
    {"AcrossUnitMagnitude", View(6, 97, 81, 300, -0.8, 1.1, 0.3, 1.2)},
    // |c|^2 straddles 1e100, above which the test is made in full.
    {"AcrossSkipBound", View(5, 33, 9, 100, 0.5e50, 1.5e50, -1, 1)},
    {"OverflowBeyondSkipBound", View(5, 17, 15, 100, 1e99, 1e104, kYa, kYe), platform::kFpOverflow},
    {"CardioidBulbJunction", View(5, 41, 41, 3000, -0.750001, -0.749999, -1e-6, 1e-6)},
    {"CardioidCusp", View(5, 41, 37, 2000, 0.2499, 0.2501, -1e-4, 1e-4)},
    {"BulbLeftEdge", View(3, 33, 29, 2000, -1.2501, -1.2499, -1e-4, 2e-4)},
    {"Seahorse", View(5, 97, 83, 3000, -0.7454, -0.7452, 0.1130, 0.1132)},
    {"PeriodThreeBulb", View(6, 73, 61, 2500, -0.135, -0.11, 0.73, 0.76)},
    {"MaxitOne", View(5, 31, 25, 1, kXa, kXe, kYa, kYe)},
    {"MaxitZero", View(1, 31, 25, 0, kXa, kXe, kYa, kYe)},
    {"MaxitNegative", View(3, 31, 25, -5, kXa, kXe, -1.0, 1.4)},
    {"MaxitTwo", View(6, 31, 25, 2, kXa, kXe, kYa, kYe)},
    {"NaNLeftBound",
     With(View(5, 17, 15, 50, kXa, kXe, kYa, kYe), [](PlotParams& p) { p.xa = kNaN; })},
    {"NaNTopBound",
     With(View(5, 17, 15, 50, kXa, kXe, kYa, kYe), [](PlotParams& p) { p.ye = kNaN; })},
    {"NaNColumnStep",
     With(View(3, 17, 15, 50, kXa, kXe, -1.0, 1.4), [](PlotParams& p) { p.dx = kNaN; })},
    {"NaNRowStep",
     With(View(1, 17, 15, 50, kXa, kXe, kYa, kYe), [](PlotParams& p) { p.dy = kNaN; })},
    {"MinusInfiniteLeftBound",
     With(View(5, 17, 15, 50, kXa, kXe, kYa, kYe), [](PlotParams& p) { p.xa = -kInf; })},
    {"InfiniteTopBound",
     With(View(5, 17, 15, 50, kXa, kXe, kYa, kYe), [](PlotParams& p) { p.ye = kInf; })},
    {"HugeEscapingCoordinates", View(5, 23, 19, 100, -1.2e150, -1e150, -1, 1)},
    {"HugeCoordinatesWithinBound", kHugeWithinBound},
    {"HugeCoordinatesWithinBoundBesideLongOrbits", BesideLongOrbits(1e98)},
    {"HugeEscapingCoordinatesMirrored", View(1, 23, 19, 100, -1.2e150, -1e150, -1, 1)},
    {"OverflowInPreTest", View(5, 17, 15, 100, 1e200, 2e200, kYa, kYe), platform::kFpOverflow},
    {"OverflowInIteration", View(5, 17, 15, 100, -3, -2.5, 1, 2e155), platform::kFpOverflow},
    {"OverflowLateInPicture", View(5, 40, 30, 100, kXa, 1e160, kYa, kYe), platform::kFpOverflow},
    {"InfiniteRightOfJunction",
     With(View(5, 17, 15, 50, kXa, kXe, kYa, kYe), [](PlotParams& p) { p.xa = kInf; }),
     platform::kFpInvalid},
    {"ZeroTimesInfiniteRowStep",
     With(View(5, 17, 15, 50, kXa, kXe, kYa, kYe), [](PlotParams& p) { p.dy = kInf; }),
     platform::kFpInvalid},
    // Pixel (0, 0) is invalid, pixel (0, 1) would overflow: the first in loop order wins.
    {"InvalidBeforeOverflowInColumn",
     With(View(5, 3, 3, 50, 0, 1, -1, 0),
          [](PlotParams& p) {
              p.xa = kInf;
              p.dy = 1e200;
          }),
     platform::kFpInvalid},
    // Columns come first: column 0 overflows in row 1 before column 1 (x = inf) is reached,
    // although row 0 of column 1 would be invalid.
    {"ColumnsBeforeRows",
     With(View(3, 3, 3, 50, 0, 1, -1, 0),
          [](PlotParams& p) {
              p.xa = 0;
              p.dx = kInf;
              p.dy = 1e200;
              p.axisRow = 0;
          }),
     platform::kFpOverflow},
    {"UnknownMode", View(7, 17, 15, 50, kXa, kXe, kYa, kYe)},
    {"NoColumns", With(View(5, 17, 15, 50, kXa, kXe, kYa, kYe), [](PlotParams& p) { p.nx = 0; })},
    {"NoRowsMirrored",
     With(View(1, 17, 15, 50, kXa, kXe, kYa, kYe), [](PlotParams& p) { p.ny = 0; })},
    {"SinglePixelMirrored", With(View(2, 2, 2, 50, -0.5, 0.5, -1, 1),
                                 [](PlotParams& p) {
                                     p.nx = 1;
                                     p.ny = 1;
                                     p.yMid = 0;
                                 })},
    {"SinglePixelAxis", With(View(4, 2, 2, 50, -0.5, 0.5, -1, 1),
                             [](PlotParams& p) {
                                 p.nx = 1;
                                 p.ny = 1;
                                 p.axisRow = 0;
                             })},
    {"SingleRow", With(View(5, 40, 2, 50, kXa, kXe, kYa, kYe), [](PlotParams& p) { p.ny = 1; })},
    {"AxisRowAbovePicture",
     With(View(3, 17, 15, 50, kXa, kXe, -1.0, 1.4), [](PlotParams& p) { p.axisRow = -3; })},
    {"AxisRowBelowPicture",
     With(View(3, 17, 15, 50, kXa, kXe, -1.0, 1.4), [](PlotParams& p) { p.axisRow = 17; })},
    {"MiddleRowOffCentre",
     With(View(1, 17, 15, 50, kXa, kXe, kYa, kYe), [](PlotParams& p) { p.yMid = 4; })},
};

// Every instruction set the production kernel can use here, the best one first and the
// portable fallback last.
const std::vector<std::string> kTargets = KernelTargetsForTest();

class ForcedTarget {
  public:
    explicit ForcedTarget(const std::string& name) { ForceKernelTargetForTest(name); }
    ~ForcedTarget() { ForceKernelTargetForTest(""); }
};

std::string TestName(std::string name, const std::string& target) { return name + "_" + target; }

class ProductionKernelTest : public ::testing::TestWithParam<std::tuple<ViewCase, std::string>> {};

TEST_P(ProductionKernelTest, SameCountsAndErrorAsReference) {
    const ViewCase& c = std::get<0>(GetParam());
    const ForcedTarget target(std::get<1>(GetParam()));
    const Outcome reference = RunKernel(ReferenceCounts, c.p);
    const Outcome production = RunKernel(ComputeCounts, c.p);
    EXPECT_EQ(reference.error, c.error ? c.error : "");
    EXPECT_EQ(production.error, reference.error);
    if (reference.error.empty() && production.error.empty()) {
        ExpectSameCounts(production.counts, reference.counts, c.p.nx);
    }
}

INSTANTIATE_TEST_SUITE_P(Views, ProductionKernelTest,
                         ::testing::Combine(::testing::ValuesIn(kViews),
                                            ::testing::ValuesIn(kTargets)),
                         [](const auto& info) {
                             return TestName(std::get<0>(info.param).name, std::get<1>(info.param));
                         });

TEST(KernelTargetTest, ForcingTheFallbackSwitchesToItAndBack) {
    ASSERT_FALSE(kTargets.empty());
    {
        const ForcedTarget fallback(kTargets.back());
        EXPECT_EQ(KernelTargetName(), kTargets.back());
    }
    EXPECT_EQ(KernelTargetName(), kTargets.front());
}

// The comparisons above would also pass if every view went to the reference; ordinary
// views must be computed by the vector kernel, and views whose fast arithmetic overflows
// must not.
struct RouteCase {
    const char* name;
    PlotParams p;
    bool viaReference;
};

const RouteCase kRoutes[] = {
    {"EveryPixel", View(5, 61, 45, 200, kXa, kXe, kYa, kYe), false},
    {"Symmetric", View(2, 60, 44, 200, kXa, kXe, kYa, kYe), false},
    {"AxisInView", View(3, 63, 47, 200, kXa, kXe, -0.8, 1.4), false},
    {"Seahorse", View(5, 97, 83, 3000, -0.7454, -0.7452, 0.1130, 0.1132), false},
    {"MaxitZero", View(1, 31, 25, 0, kXa, kXe, kYa, kYe), false},
    // Lanes that escaped keep iterating until the next check; that must not overflow here.
    {"ZoomedFarOut", View(5, 41, 37, 100, -1000, 1000, -1000, 1000), false},
    // Waiting lanes must not overflow meanwhile.
    {"FarOutBesideLongOrbits", BesideLongOrbits(100), false},
    {"HugeCoordinatesWithinBound", kHugeWithinBound, false},
    {"HugeCoordinatesWithinBoundBesideLongOrbits", BesideLongOrbits(1e98), false},
    {"HugeCoordinatesBeyondBound", View(5, 23, 19, 100, 1e100, 1.2e100, -1, 1), true},
    {"HugeEscapingCoordinates", View(5, 23, 19, 100, -1.2e150, -1e150, -1, 1), true},
    {"Overflow", View(5, 17, 15, 100, 1e200, 2e200, kYa, kYe), true},
    {"MiddleRowOffCentre",
     With(View(1, 17, 15, 50, kXa, kXe, kYa, kYe), [](PlotParams& p) { p.yMid = 4; }), true},
};

void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class KernelRouteTest : public ::testing::TestWithParam<std::tuple<RouteCase, std::string>> {};

TEST_P(KernelRouteTest, ReferenceOnlyWhenNeeded) {
    const RouteCase& c = std::get<0>(GetParam());
    const ForcedTarget target(std::get<1>(GetParam()));
    const int64_t before = ReferenceFallbacksForTest();
    RunKernel(ComputeCounts, c.p);
    EXPECT_EQ(ReferenceFallbacksForTest() - before, c.viaReference ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Views, KernelRouteTest,
                         ::testing::Combine(::testing::ValuesIn(kRoutes),
                                            ::testing::ValuesIn(kTargets)),
                         [](const auto& info) {
                             return TestName(std::get<0>(info.param).name, std::get<1>(info.param));
                         });

// Each mode against a plain full-grid evaluation of its coordinates

// Every pixel computed on its own with the plain count, from the coordinates each mode
// defines, without any mirroring.
std::vector<int32_t> FullGrid(const PlotParams& p) {
    std::vector<int32_t> out(static_cast<size_t>(p.nx) * p.ny, kUnset);
    auto at = [&](int32_t col, int32_t row) -> int32_t& { return out[size_t(row) * p.nx + col]; };
    switch (p.family) {
        case LoopFamily::EveryPixel:
            for (int32_t row = 0; row < p.ny; ++row) {
                for (int32_t col = 0; col < p.nx; ++col) {
                    at(col, row) = EscapeCount(col * p.dx + p.xa, p.ye - row * p.dy, p.maxit);
                }
            }
            break;
        case LoopFamily::Mirrored:
            for (int32_t row = 0; row < p.ny; ++row) {
                // Rows above the middle show their mirror row's imaginary part.
                const int32_t source =
                    row < p.yMid && p.ny - 1 - row != p.yMid ? p.ny - 1 - row : row;
                for (int32_t col = 0; col < p.nx; ++col) {
                    const double y = row == p.yMid ? 0.0 : p.ye - source * p.dy;
                    at(col, row) = EscapeCount(col * p.dx + p.xa, y, p.maxit);
                }
            }
            break;
        case LoopFamily::FromAxis: {
            std::vector<double> xs(p.nx), below(p.ny), above(p.ny);
            for (int32_t col = 0; col < p.nx; ++col) xs[col] = col == 0 ? p.xa : xs[col - 1] + p.dx;
            for (int32_t k = 0; k < p.ny; ++k) {
                below[k] = k == 0 ? 0.0 : below[k - 1] - p.dy;
                above[k] = k == 0 ? 0.0 : above[k - 1] + p.dy;
            }
            for (int32_t row = 0; row < p.ny; ++row) {
                const double y = row >= p.axisRow ? below[row - p.axisRow] : above[p.axisRow - row];
                for (int32_t col = 0; col < p.nx; ++col)
                    at(col, row) = EscapeCount(xs[col], y, p.maxit);
            }
            break;
        }
        case LoopFamily::None:
            break;
    }
    return out;
}

const PlotParams kGridViews[] = {
    View(5, 201, 151, 400, kXa, kXe, kYa, kYe),  View(6, 200, 150, 400, -0.9, -0.6, 0.05, 0.3),
    View(1, 201, 151, 400, kXa, kXe, kYa, kYe),  View(2, 200, 150, 400, kXa, kXe, kYa, kYe),
    View(3, 201, 151, 400, kXa, kXe, -0.7, 1.3), View(4, 200, 150, 400, kXe, kXa, 1.3, -0.7),
};

class FullGridTest : public ::testing::TestWithParam<std::tuple<PlotParams, bool>> {};

TEST_P(FullGridTest, ProductionCountsEqualFullGrid) {
    const PlotParams& p = std::get<0>(GetParam());
    const ForcedTarget target(std::get<1>(GetParam()) ? kTargets.back() : "");
    const Outcome production = RunKernel(ComputeCounts, p);
    ASSERT_EQ(production.error, "");
    ExpectSameCounts(production.counts, FullGrid(p), p.nx);
}

INSTANTIATE_TEST_SUITE_P(Modes, FullGridTest,
                         ::testing::Combine(::testing::ValuesIn(kGridViews), ::testing::Bool()),
                         [](const auto& info) {
                             const PlotParams& p = std::get<0>(info.param);
                             return std::string(FamilyName(p.family)) + "_" + std::to_string(p.nx) +
                                    "x" + std::to_string(p.ny) +
                                    (std::get<1>(info.param) ? "_Scalar" : "_Best");
                         });

// Orbits that repeat

// Views where many pixels lie inside the set but outside the cardioid and the period-2 bulb,
// at limits high enough for their lanes to be finished when their orbit repeats. The
// reference runs every such pixel to the limit.
const ViewCase kInteriorViews[] = {
    {"PeriodThreeBulb", View(6, 24, 20, 100000, -0.135, -0.11, 0.73, 0.76)},
    {"PeriodFourBulb", View(5, 29, 23, 20000, -0.17, -0.14, 1.02, 1.05)},
    {"RealAxisCascade", View(3, 41, 37, 100000, -1.8, -1.7, -0.05, 0.05)},
    {"DefaultMirrored", View(1, 61, 45, 50000, kXa, kXe, kYa, kYe)},
    {"DefaultAxisInView", View(4, 41, 33, 10000, kXa, kXe, -0.9, 1.2)},
    // The real axis left of the bulb: orbits that neither escape nor repeat within the limit,
    // all in the last row evaluated, so the pass ends with a few long pixels that move into
    // fewer vectors while others still escape.
    {"RealAxisLongOrbitsLast", View(1, 37, 9, 40000, -2.0, -1.3, -0.05, 0.05)},
    // Every row on the real axis, left column escaping at step 768, when the right column's
    // orbits save z: the lanes left after the escapes move into fewer vectors right then,
    // and must not be taken for repeats of the z they just saved.
    {"SaveAsLanesMove", With(View(5, 2, 16, 20000, -2.02, 0.7, -1.2, 1.2),
                             [](PlotParams& p) {
                                 p.xa = 0.25001664;
                                 p.dx = 0.250002 - 0.25001664;
                                 p.ye = 0;
                                 p.dy = 0;
                             })},
    // Points near the boundary escape after thousands of steps; none of them may be taken
    // for a repeat.
    {"SeahorseLateEscapes", View(5, 33, 29, 30000, -0.7454, -0.7452, 0.1130, 0.1132)},
    {"JunctionLateEscapes", View(5, 15, 13, 100000, -0.75002, -0.74998, 3e-5, 9e-5)},
    {"NaNRowStep",
     With(View(1, 17, 15, 20000, kXa, kXe, kYa, kYe), [](PlotParams& p) { p.dy = kNaN; })},
    // Interior pixels in the first column, overflow from the second on: the overflow must
    // still be found.
    {"OverflowAfterInterior", View(5, 40, 30, 30000, -1.3, 1e160, -0.2, 0.2),
     platform::kFpOverflow},
};

// Turns the finishing of repeating orbits off for a scope.
class NoCycleDetection {
  public:
    NoCycleDetection() { SetCycleDetectionForTest(false); }
    ~NoCycleDetection() { SetCycleDetectionForTest(true); }
};

// Views dense with points inside the set, at limits where repeating orbits are finished.
INSTANTIATE_TEST_SUITE_P(InteriorViews, ProductionKernelTest,
                         ::testing::Combine(::testing::ValuesIn(kInteriorViews),
                                            ::testing::ValuesIn(kTargets)),
                         [](const auto& info) {
                             return TestName(std::get<0>(info.param).name, std::get<1>(info.param));
                         });

// Pixels evaluated by the vector kernel and finished because their orbit repeated.
int64_t CycleFinishes(const PlotParams& p, std::vector<int32_t>* counts = nullptr) {
    const int64_t before = CycleFinishesForTest();
    Outcome o = RunKernel(ComputeCounts, p);
    EXPECT_EQ(o.error, "");
    if (counts) *counts = std::move(o.counts);
    return CycleFinishesForTest() - before;
}

// Inside the period-3 bulb every orbit settles on an attracting cycle of three points and
// soon repeats bit for bit. At the highest limit the loop would make 2^31 - 1 steps for each
// pixel; the lanes must be finished long before.
TEST(CycleDetectionTest, FinishesEveryPixelOfAnAttractingCycleAtTheHighestLimit) {
    constexpr int32_t kMaxit = std::numeric_limits<int32_t>::max();
    const PlotParams p = View(5, 16, 12, kMaxit, -0.13, -0.115, 0.735, 0.75);
    for (const std::string& name : kTargets) {
        SCOPED_TRACE(name);
        const ForcedTarget target(name);
        std::vector<int32_t> counts;
        EXPECT_EQ(CycleFinishes(p, &counts), int64_t{p.nx} * p.ny);
        ExpectSameCounts(counts, std::vector<int32_t>(counts.size(), kMaxit), p.nx);
    }
}

// Each lane compares at steps counted from its own pixel's start, so the same pixels are
// found on every instruction set, however they are spread over the lanes.
TEST(CycleDetectionTest, SamePixelsFinishedOnEveryTarget) {
    const PlotParams p = View(5, 41, 37, 100000, -1.8, -1.7, -0.05, 0.05);
    ASSERT_FALSE(kTargets.empty());
    const int64_t best = CycleFinishes(p);
    EXPECT_GT(best, 0);
    for (const std::string& name : kTargets) {
        const ForcedTarget target(name);
        EXPECT_EQ(CycleFinishes(p), best) << name;
    }
}

TEST(CycleDetectionTest, SwitchedOffGivesTheSameCountsTheLongWay) {
    const PlotParams p = View(6, 24, 20, 100000, -0.135, -0.11, 0.73, 0.76);
    std::vector<int32_t> fast;
    ASSERT_GT(CycleFinishes(p, &fast), 0);
    const NoCycleDetection off;
    std::vector<int32_t> plain;
    EXPECT_EQ(CycleFinishes(p, &plain), 0);
    ExpectSameCounts(fast, plain, p.nx);
}

// The pass threads are kept between passes and had by one pass at a time: a pass on
// another thread meanwhile starts threads of its own. Both give their own view's counts.
TEST(PassThreadsTest, PassesOnTwoThreadsAtOnceGiveTheirOwnCounts) {
    const PlotParams views[2] = {View(1, 459, 405, 500, -2.02, 0.7, -1.2, 1.2),
                                 View(1, 301, 267, 2000, -0.7454, -0.7452, 0.1130, 0.1132)};
    std::vector<int32_t> expected[2];
    for (int k = 0; k < 2; ++k) expected[k] = RunKernel(ReferenceCounts, views[k]).counts;
    for (int round = 0; round < 8; ++round) {
        Outcome outcome[2];
        {
            std::jthread other([&] { outcome[1] = RunKernel(ComputeCounts, views[1]); });
            outcome[0] = RunKernel(ComputeCounts, views[0]);
        }
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(outcome[k].error, "");
            ExpectSameCounts(outcome[k].counts, expected[k], views[k].nx);
        }
    }
}

}  // namespace
}  // namespace render
