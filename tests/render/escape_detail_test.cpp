// The continuous count and the distance estimate of double views, against plain loops
// written out here.
#include "render/escape_detail.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "render/kernel.h"
#include "render/kernel_testing.h"
#include "test_views.h"

namespace render {
namespace {

using testing::View;

// mu of c = x + iy by the window's rule, then on until |z| > kDetailRadius: 0 for maxit.
struct Plain {
    int32_t n = 0;
    double mu = 0;
};

Plain PlainMu(double x, double y, int32_t maxit) {
    double zr = 0, zi = 0;
    int32_t n = 0;
    for (;;) {
        const double r = zr * zr - zi * zi + x;
        zi = 2 * zr * zi + y;
        zr = r;
        ++n;
        if (zr * zr + zi * zi > 4 || n >= maxit) break;
    }
    if (!(zr * zr + zi * zi > 4) || n >= maxit) return {n, 0};
    int32_t k = 0;
    while (std::hypot(zr, zi) <= kDetailRadius) {
        const double r = zr * zr - zi * zi + x;
        zi = 2 * zr * zi + y;
        zr = r;
        ++k;
    }
    return {n, n + 1 + k - std::log2(std::log(std::hypot(zr, zi)))};
}

// A pass with the detail `wanted`; arrays not wanted stay empty.
struct Pass {
    std::vector<int32_t> counts;
    std::vector<float> nf, dex, dey;
};

Pass Compute(const PlotParams& p, DetailWanted wanted, RowBand band = {}) {
    const int64_t rows = band.last == -1 ? p.ny - band.first : band.last - band.first + 1;
    const auto size = static_cast<size_t>(rows * p.nx);
    Pass r;
    r.counts.assign(size, testing::kUnset);
    EscapeDetail detail;
    if (wanted.fraction) {
        r.nf.assign(size, -1.0f);
        detail.nf = r.nf.data();
    }
    if (wanted.distance) {
        r.dex.assign(size, -1.0f);
        r.dey.assign(size, -1.0f);
        detail.dex = r.dex.data();
        detail.dey = r.dey.data();
    }
    ComputeCounts(p, r.counts.data(), band, nullptr, detail);
    return r;
}

class ForcedTarget {
  public:
    explicit ForcedTarget(const std::string& name) { ForceKernelTargetForTest(name); }
    ~ForcedTarget() { ForceKernelTargetForTest(""); }
};

struct DetailView {
    const char* name;
    PlotParams p;
};

// Every loop family, with pixels the pre-tests answer, pixels at the limit and a real axis.
const DetailView kDetailViews[] = {
    {"DefaultEveryPixel", View(5, 61, 53, 200, -2.02, 0.7, -1.2, 1.2)},
    {"DefaultMirrored", View(1, 61, 54, 200, -2.02, 0.7, -1.2, 1.2)},
    {"DefaultFromAxis", View(3, 61, 53, 200, -2.02, 0.7, -1.0, 1.4)},
    {"SeahorseLong", View(5, 40, 30, 3000, -0.7454, -0.7452, 0.1130, 0.1132)},
    {"CycleDetection", View(5, 30, 24, 20000, -1.8, -1.7, -0.05, 0.05)},
    {"FarOutside", View(5, 45, 20, 50, -40, 30, -20, 25)},
};

const std::vector<std::string> kTargets = KernelTargetsForTest();

class DetailKernelTest : public ::testing::TestWithParam<std::tuple<DetailView, std::string>> {};

// nf from the lanes is the nf of the pass that also gives the distance, which runs every
// escaped orbit again on its own, bit for bit; the counts stay those of the plain call.
TEST_P(DetailKernelTest, LanesGiveTheFractionOfTheSeparatePass) {
    const PlotParams& p = std::get<0>(GetParam()).p;
    const ForcedTarget target(std::get<1>(GetParam()));
    const Pass plain = Compute(p, {});
    const Pass lanes = Compute(p, {.fraction = true});
    const Pass separate = Compute(p, {.fraction = true, .distance = true});
    EXPECT_EQ(lanes.counts, plain.counts);
    EXPECT_EQ(separate.counts, plain.counts);
    ASSERT_EQ(lanes.nf.size(), separate.nf.size());
    int escaped = 0;
    for (size_t i = 0; i < lanes.nf.size(); ++i) {
        ASSERT_EQ(lanes.nf[i], separate.nf[i]) << "pixel " << i << ", count " << plain.counts[i];
        if (plain.counts[i] == p.maxit) {
            EXPECT_EQ(lanes.nf[i], 0.0f) << "pixel " << i;
            EXPECT_EQ(separate.dex[i], 0.0f) << "pixel " << i;
            EXPECT_EQ(separate.dey[i], 0.0f) << "pixel " << i;
        } else {
            ++escaped;
        }
    }
    EXPECT_GT(escaped, 0);
}

INSTANTIATE_TEST_SUITE_P(Views, DetailKernelTest,
                         ::testing::Combine(::testing::ValuesIn(kDetailViews),
                                            ::testing::ValuesIn(kTargets)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param);
                         });

class DetailPlainTest : public ::testing::TestWithParam<std::string> {};

// n + nf against the plain loop with the same radius, pixel by pixel, in a view whose
// coordinates are col dx + xa and ye - row dy.
TEST_P(DetailPlainTest, ContinuousCountIsThePlainLoops) {
    const ForcedTarget target(GetParam());
    for (const DetailView& v : kDetailViews) {
        const PlotParams& p = v.p;
        if (p.family != LoopFamily::EveryPixel) continue;
        const Pass r = Compute(p, {.fraction = true});
        for (int32_t row = 0; row < p.ny; ++row) {
            for (int32_t col = 0; col < p.nx; ++col) {
                const size_t i = static_cast<size_t>(row) * p.nx + col;
                const Plain plain = PlainMu(col * p.dx + p.xa, p.ye - row * p.dy, p.maxit);
                if (plain.n != r.counts[i]) continue;  // rounded otherwise: another count
                const double mu = plain.mu == 0 ? 0 : r.counts[i] + r.nf[i];
                ASSERT_NEAR(mu, plain.mu, 1e-5 * std::max(1.0, plain.mu))
                    << v.name << " col " << col << " row " << row;
            }
        }
    }
}

// A row far outside the set where n changes from pixel to pixel: mu goes on smoothly.
TEST_P(DetailPlainTest, ContinuousAcrossStepsOfTheCount) {
    const ForcedTarget target(GetParam());
    const PlotParams p = View(5, 4000, 2, 100, -3.0, 1.5, 1.5, 1.5005);
    const Pass r = Compute(p, {.fraction = true});
    int steps = 0;
    for (int32_t col = 1; col < p.nx; ++col) {
        const double a = r.counts[col - 1] + r.nf[col - 1], b = r.counts[col] + r.nf[col];
        steps += r.counts[col] != r.counts[col - 1];
        ASSERT_LT(std::fabs(b - a), 0.02) << "col " << col << ", n " << r.counts[col - 1]
                                          << " -> " << r.counts[col];
    }
    EXPECT_GE(steps, 2);
}

// The distance estimate is 2 / (ln 2 |grad mu|), pointing down the gradient of mu (mu = 1 -
// log2 of the potential): checked with central differences of the plain loop's mu, in a
// view with pixels taller than wide, so that a wrong unit or axis shows.
TEST_P(DetailPlainTest, DistanceIsTheGradientOfTheContinuousCount) {
    const ForcedTarget target(GetParam());
    for (const auto& [xa, ya] : {std::pair{0.3, 0.62}, std::pair{-0.9, 0.35}, std::pair{-2.3, 0.1}}) {
        PlotParams p = View(5, 24, 20, 1000, xa, xa + 0.0024, ya, ya + 0.004);
        p.dx = 0.0001;
        p.dy = 0.0002;
        const Pass r = Compute(p, {.distance = true});
        auto mu = [&](int32_t col, int32_t row) {
            return PlainMu(col * p.dx + p.xa, p.ye - row * p.dy, p.maxit).mu;
        };
        for (int32_t row = 1; row + 1 < p.ny; row += 3) {
            for (int32_t col = 1; col + 1 < p.nx; col += 3) {
                const double gx = (mu(col + 1, row) - mu(col - 1, row)) / (2 * p.dx);
                const double gy = (mu(col, row - 1) - mu(col, row + 1)) / (2 * p.dy);
                const double g = std::hypot(gx, gy);
                const double d = 2 / (std::log(2.0) * g);  // plane units
                const size_t i = static_cast<size_t>(row) * p.nx + col;
                ASSERT_LT(r.counts[i], p.maxit);
                EXPECT_NEAR(r.dex[i], -d * gx / g / p.dx, 0.01 * d / p.dx)
                    << "c " << col * p.dx + p.xa << " " << p.ye - row * p.dy;
                EXPECT_NEAR(r.dey[i], -d * gy / g / p.dy, 0.01 * d / p.dy)
                    << "c " << col * p.dx + p.xa << " " << p.ye - row * p.dy;
            }
        }
    }
}

// Bands of a picture give the rows of the whole picture's detail.
TEST_P(DetailPlainTest, BandsStackToTheWholePicture) {
    const ForcedTarget target(GetParam());
    const PlotParams p = View(1, 40, 36, 200, -2.02, 0.7, -1.2, 1.2);
    for (const DetailWanted wanted : {DetailWanted{true, false}, DetailWanted{true, true}}) {
        const Pass whole = Compute(p, wanted);
        for (int32_t first = 0; first < p.ny; first += 7) {
            const RowBand band{first, std::min(first + 6, p.ny - 1)};
            const Pass part = Compute(p, wanted, band);
            for (size_t i = 0; i < part.counts.size(); ++i) {
                const size_t w = static_cast<size_t>(first) * p.nx + i;
                ASSERT_EQ(part.nf[i], whole.nf[w]) << "band " << first << " pixel " << i;
                if (wanted.distance) ASSERT_EQ(part.dex[i], whole.dex[w]);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, DetailPlainTest, ::testing::ValuesIn(kTargets),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace render
