// The continuous count and the distance estimate of deep views: the lanes against the scalar
// loop, the continuous count against a plain full-precision loop, the distance against the
// double views' and against the gradient of the continuous count.
#include "render/escape_detail.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <ostream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "deep/deep.h"
#include "deep/deep_mpfr.h"
#include "render/kernel.h"
#include "render/kernel_testing.h"

namespace deep {
namespace {

using detail::Mpfr;

struct DetailCase {
    const char* name;
    DeepView view;
};

void PrintTo(const DetailCase& c, std::ostream* os) { *os << c.name; }

// Plain lanes with rebases, scaled lanes, and a depth where doubles still tell the counts.
const DetailCase kCases[] = {
    {"Seahorse1e14", {"-0.74530", "0.11300", "1e-14", 48, 27, 20000}},
    {"MisiurewiczI1e100", {"0", "1", "1e-100", 48, 27, 5000}},
    {"MisiurewiczI1e300", {"0", "1", "1e-300", 48, 27, 5000}},
    {"MisiurewiczI1e1000", {"0", "1", "1e-1000", 32, 18, 8000}},
};

// A view with its reference, made once for all instruction sets, and the scalar loop's
// counts and nf.
struct Scalar {
    DeepView view;
    DeepReference reference;
    std::vector<int32_t> counts;
    std::vector<float> nf;
};

const Scalar& ScalarOf(const DetailCase& c) {
    static std::map<std::string, std::unique_ptr<Scalar>> made;
    std::unique_ptr<Scalar>& s = made[c.name];
    if (s == nullptr) {
        s = std::make_unique<Scalar>();
        s->view = c.view;
        s->reference = *ComputeDeepReference(s->view, DeepPrecisionBits(s->view));
        const DeepFrame f = MakeDeepFrame(s->view, s->reference);
        s->counts.assign(f.Pixels(), -1);
        s->nf.assign(f.Pixels(), 0.0f);
        EXPECT_TRUE(EvaluateDeepChunk(f, 0, f.Pixels(), s->counts.data(), nullptr, s->nf.data()));
    }
    return *s;
}

struct Pass {
    std::vector<int32_t> counts;
    std::vector<float> nf, dex, dey;
};

Pass Compute(const DeepFrame& f, render::DetailWanted wanted) {
    const auto size = static_cast<size_t>(f.Pixels());
    Pass r;
    r.counts.assign(size, -2);
    render::EscapeDetail detail;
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
    ComputeDeepCounts(f, r.counts.data(), nullptr, detail);
    return r;
}

class ForcedTarget {
  public:
    explicit ForcedTarget(const std::string& name) { render::ForceKernelTargetForTest(name); }
    ~ForcedTarget() { render::ForceKernelTargetForTest(""); }
};

class DeepDetailLanesTest
    : public ::testing::TestWithParam<std::tuple<DetailCase, std::string>> {};

// The lanes write nf where they finish a pixel, the scalar loop where the slow path does:
// the same z, the same bits. The counts are those of the call without detail.
TEST_P(DeepDetailLanesTest, SameFractionAsTheScalarLoop) {
    const Scalar& s = ScalarOf(std::get<0>(GetParam()));
    const ForcedTarget target(std::get<1>(GetParam()));
    const DeepFrame f = MakeDeepFrame(s.view, s.reference);
    const Pass plain = Compute(f, {});
    const Pass lanes = Compute(f, {.fraction = true});
    EXPECT_EQ(plain.counts, s.counts);
    EXPECT_EQ(lanes.counts, s.counts);
    int escaped = 0;
    for (size_t i = 0; i < lanes.nf.size(); ++i) {
        ASSERT_EQ(lanes.nf[i], s.nf[i]) << "pixel " << i << ", count " << s.counts[i];
        if (s.counts[i] == f.maxit) {
            EXPECT_EQ(lanes.nf[i], 0.0f);
        } else {
            ++escaped;
            EXPECT_GT(lanes.nf[i], 0.0f);
            EXPECT_LT(lanes.nf[i], 2.0f);
        }
    }
    EXPECT_GT(escaped, 0);
}

INSTANTIATE_TEST_SUITE_P(Views, DeepDetailLanesTest,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::ValuesIn(render::KernelTargetsForTest())),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param);
                         });

// mu of pixel (col, row) by a plain loop in MPFR: the window's rule, then on until |z|
// exceeds kDetailRadius; n is its count.
double FullPrecisionMu(const DeepView& v, int32_t col, int32_t row, int64_t bits, int32_t& n) {
    Mpfr x(bits), y(bits), d(bits), zr(bits), zi(bits), zr2(bits), zi2(bits), t(bits);
    detail::ReadDecimal(d.get(), v.radius);
    mpfr_mul_ui(d.get(), d.get(), 2, MPFR_RNDN);
    mpfr_div_ui(d.get(), d.get(), v.height - 1, MPFR_RNDN);
    detail::ReadDecimal(x.get(), v.re);
    mpfr_mul_d(t.get(), d.get(), col - (v.width - 1) / 2.0, MPFR_RNDN);
    mpfr_add(x.get(), x.get(), t.get(), MPFR_RNDN);
    detail::ReadDecimal(y.get(), v.im);
    mpfr_mul_d(t.get(), d.get(), (v.height - 1) / 2.0 - row, MPFR_RNDN);
    mpfr_add(y.get(), y.get(), t.get(), MPFR_RNDN);
    mpfr_set_ui(zr.get(), 0, MPFR_RNDN);
    mpfr_set_ui(zi.get(), 0, MPFR_RNDN);
    auto step = [&] {
        mpfr_mul(t.get(), zr.get(), zi.get(), MPFR_RNDN);
        mpfr_mul_2ui(t.get(), t.get(), 1, MPFR_RNDN);
        mpfr_add(zi.get(), t.get(), y.get(), MPFR_RNDN);
        mpfr_sub(t.get(), zr2.get(), zi2.get(), MPFR_RNDN);
        mpfr_add(zr.get(), t.get(), x.get(), MPFR_RNDN);
        mpfr_sqr(zr2.get(), zr.get(), MPFR_RNDN);
        mpfr_sqr(zi2.get(), zi.get(), MPFR_RNDN);
        mpfr_add(t.get(), zr2.get(), zi2.get(), MPFR_RNDN);
        return mpfr_get_d(t.get(), MPFR_RNDN);
    };
    mpfr_set_ui(zr2.get(), 0, MPFR_RNDN);
    mpfr_set_ui(zi2.get(), 0, MPFR_RNDN);
    double norm = 0;
    for (n = 0; n < v.maxit;) {
        norm = step();
        ++n;
        if (norm > 4) break;
    }
    if (!(norm > 4) || n >= v.maxit) return 0;
    int32_t k = 0;
    while (std::sqrt(norm) <= render::kDetailRadius) {
        norm = step();
        ++k;
    }
    return n + 1 + k - std::log2(0.5 * std::log(norm));
}

class DeepDetailTest : public ::testing::TestWithParam<DetailCase> {};

// n + nf is the plain full-precision loop's mu at a few pixels of each view.
TEST_P(DeepDetailTest, ContinuousCountIsTheFullPrecisionLoops) {
    const Scalar& s = ScalarOf(GetParam());
    const DeepFrame f = MakeDeepFrame(s.view, s.reference);
    const Pass r = Compute(f, {.fraction = true});
    int compared = 0;
    for (int32_t row = 1; row < s.view.height; row += 6) {
        for (int32_t col = 2; col < s.view.width; col += 9) {
            int32_t n = 0;
            const double mu = FullPrecisionMu(s.view, col, row, s.reference.precisionBits, n);
            const size_t i = static_cast<size_t>(row) * s.view.width + col;
            if (n != r.counts[i] || mu == 0) continue;
            ++compared;
            EXPECT_NEAR(r.counts[i] + r.nf[i], mu, 1e-5 * mu) << "col " << col << " row " << row;
        }
    }
    EXPECT_GE(compared, 6);
}

// The distance estimate against the gradient of mu: d = 2 / (ln 2 |grad mu|), pointing down
// the gradient, from central differences of the view's own nf over pixels far enough from
// the set that mu is smooth at the pixels' scale. A wrong factor or the plane's unit in
// place of the spacing shows at once (here the spacing is 10^-100 and less).
TEST_P(DeepDetailTest, DistanceIsTheGradientOfTheContinuousCount) {
    const Scalar& s = ScalarOf(GetParam());
    const DeepFrame f = MakeDeepFrame(s.view, s.reference);
    const Pass r = Compute(f, {.fraction = true, .distance = true});
    const int32_t w = s.view.width;
    auto mu = [&](int32_t col, int32_t row) {
        const size_t i = static_cast<size_t>(row) * w + col;
        return r.counts[i] + static_cast<double>(r.nf[i]);
    };
    int compared = 0;
    for (int32_t row = 1; row + 1 < s.view.height; ++row) {
        for (int32_t col = 1; col + 1 < w; ++col) {
            const size_t i = static_cast<size_t>(row) * w + col;
            const double d = std::hypot(r.dex[i], r.dey[i]);
            if (r.counts[i] == f.maxit) {
                EXPECT_EQ(d, 0);
                continue;
            }
            if (d < 20) continue;
            const double gx = (mu(col + 1, row) - mu(col - 1, row)) / 2;
            const double gy = (mu(col, row - 1) - mu(col, row + 1)) / 2;
            const double g = std::hypot(gx, gy);
            const double expected = 2 / (std::log(2.0) * g);
            ++compared;
            EXPECT_NEAR(d, expected, 0.03 * expected) << "col " << col << " row " << row;
            EXPECT_NEAR(r.dex[i], -expected * gx / g, 0.05 * expected);
            EXPECT_NEAR(r.dey[i], -expected * gy / g, 0.05 * expected);
        }
    }
    EXPECT_GE(compared, 5);
}

INSTANTIATE_TEST_SUITE_P(Views, DeepDetailTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A row far above the set in a deep view's kernel, where n changes: mu goes on smoothly,
// and the distance is that of the double view of the same pixels.
TEST(DeepDetailRowTest, ContinuousAndAsTheDoubleViews) {
    // 4000 pixels from about -3 to 1.5 at imaginary part about 1.5.
    const double spacing = 2 * 0.0005626406601650413;
    DeepView v{"-0.75", "1.5", "0.0005626406601650413", 4000, 2, 100};
    const DeepReference reference = *ComputeDeepReference(v, DeepPrecisionBits(v));
    const DeepFrame f = MakeDeepFrame(v, reference, {0, 0});
    const Pass deep = Compute(f, {.fraction = true, .distance = true});
    render::PlotParams p;
    p.family = render::LoopFamily::EveryPixel;
    p.nx = 4000;
    p.ny = 1;
    p.maxit = 100;
    p.xa = -0.75 - 1999.5 * spacing;
    p.dx = p.dy = spacing;
    p.ye = 1.5 + 0.5 * spacing;
    std::vector<int32_t> counts(4000);
    std::vector<float> nf(4000), dex(4000), dey(4000);
    render::ComputeCounts(p, counts.data(), {}, nullptr, {nf.data(), dex.data(), dey.data()});
    int steps = 0;
    for (int32_t col = 0; col < 4000; ++col) {
        if (col > 0) {
            const double a = deep.counts[col - 1] + deep.nf[col - 1];
            const double b = deep.counts[col] + deep.nf[col];
            ASSERT_LT(std::fabs(b - a), 0.02) << "col " << col;
            steps += deep.counts[col] != deep.counts[col - 1];
        }
        const double d = std::hypot(dex[col], dey[col]);
        ASSERT_EQ(deep.counts[col], counts[col]) << "col " << col;
        EXPECT_NEAR(deep.counts[col] + deep.nf[col], counts[col] + nf[col], 1e-4) << "col " << col;
        EXPECT_NEAR(deep.dex[col], dex[col], 1e-3 * d) << "col " << col;
        EXPECT_NEAR(deep.dey[col], dey[col], 1e-3 * d) << "col " << col;
    }
    EXPECT_GE(steps, 2);
}

}  // namespace
}  // namespace deep
