// Exponential maps of deep views, and the decimal arithmetic of zoom sequences: the strip's
// places, its pixels against the plain full-precision loop at their exact points, and the
// vector lanes against the scalar loop on mapped frames on every instruction set.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "deep/deep.h"
#include "deep/deep_mpfr.h"
#include "render/kernel_testing.h"
#include "render/same_counts.h"
#include "support/checked_build.h"

namespace deep {
namespace {

using testing_support::kCheckedBuild;
using testing_support::Sampled;

// Decimal products and the factor's test

struct ProductCase {
    const char* a;
    const char* b;
    const char* product;
};

const ProductCase kProducts[] = {
    {"1.05", "1.05", "11025e-4"},
    {"2", "1e-1000", "2e-1000"},
    {"-0,5", "4", "-2e0"},
    {"-3", "-7", "21e0"},
    {"0", "1.5", "0"},
    {"1.5", "-0.0", "0"},
    {"120", "50", "6e3"},
    {"0.001", "0.002", "2e-6"},
    {"999", "999", "998001e0"},
    {"12345678901234567890", "98765432109876543210", "12193263113702179522374638011112635269e2"},
};

class DecimalProductTest : public ::testing::TestWithParam<ProductCase> {};

TEST_P(DecimalProductTest, IsExact) {
    const ProductCase& c = GetParam();
    EXPECT_EQ(DecimalProduct(c.a, c.b), c.product);
    EXPECT_EQ(DecimalProduct(c.b, c.a), c.product);
    EXPECT_EQ(CheckDecimalText(DecimalProduct(c.a, c.b)), DecimalText::Number);
}

INSTANTIATE_TEST_SUITE_P(Products, DecimalProductTest, ::testing::ValuesIn(kProducts));

// A radius times F^i, as a sequence makes it, equals the power taken at once in MPFR.
TEST(DecimalProduct, RepeatedIsThePower) {
    std::string r = "3.7e-500";
    for (int i = 0; i < 40; ++i) r = DecimalProduct(r, "1.0594630943592953");
    // 37 10594630943592953^40 10^(-501 - 640), its digits in integers: exact.
    detail::Mpfr power(4096), read(4096), difference(4096);
    mpfr_set_str(power.get(), "10594630943592953", 10, MPFR_RNDN);
    mpfr_pow_ui(power.get(), power.get(), 40, MPFR_RNDN);  // 2130 bits: exact
    mpfr_mul_ui(power.get(), power.get(), 37, MPFR_RNDN);
    const std::string digits = r.substr(0, r.find('e'));
    mpfr_set_str(read.get(), digits.c_str(), 10, MPFR_RNDN);
    EXPECT_EQ(mpfr_cmp(read.get(), power.get()), 0) << r;
    EXPECT_EQ(r.substr(r.find('e')), "e-1141");
}

// a factor^power rounded half to even, as exact arithmetic (Python's decimal) gives it; the
// ties and the carries come from the exact product.
struct PowerCase {
    const char* a;
    const char* factor;
    int64_t power;
    int digits;
    const char* rounded;
};

const PowerCase kPowers[] = {
    {"1", "1.05", 100, 40, "1315012578463034550255975320937167481607e-37"},
    {"3", "7", 50, 10, "5395395128e33"},
    {"1e-1000", "1.0116194403019225", 200000, 40, "2712182315938294989116011278451522020607e-36"},
    {"2.5e-7", "1.5", 31, 40, "71906647212331532500684261322021484375e-39"},  // exact
    {"1e-100", "1.5", 3, 40, "3375e-103"},
    {"-2", "3", 3, 40, "-54e0"},
    {"1.25", "1", 0, 2, "12e-1"},  // a tie: to the even digit
    {"1.35", "1", 0, 2, "14e-1"},  // a tie that is no binary number
    {"9.995", "1", 0, 3, "1e1"},   // a tie rounded up, carried
    {"0", "2", 10, 40, "0"},
};

class PowerTest : public ::testing::TestWithParam<PowerCase> {};

TEST_P(PowerTest, RoundsAsExactArithmetic) {
    const PowerCase& c = GetParam();
    EXPECT_EQ(DecimalTimesPower(c.a, c.factor, c.power, c.digits), c.rounded);
}

INSTANTIATE_TEST_SUITE_P(Powers, PowerTest, ::testing::ValuesIn(kPowers));

struct AboveOneCase {
    const char* text;
    bool above;
};

const AboveOneCase kAboveOne[] = {
    {"2", true},        {"1.05", true},   {"1,000000000000000000000001", true},
    {"10", true},       {"0.2e1", true},  {"1e1", true},
    {"1", false},       {"1.000", false}, {"0.1e1", false},
    {"10e-1", false},   {"0.99", false},  {"-2", false},
    {"0", false},       {"x", false},     {"1e-5", false},
    {"100e-2", false},  {"101e-2", true}, {"", false},
};

class AboveOneTest : public ::testing::TestWithParam<AboveOneCase> {};

TEST_P(AboveOneTest, ComparesExactly) {
    EXPECT_EQ(IsDecimalTextAboveOne(GetParam().text), GetParam().above) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Texts, AboveOneTest, ::testing::ValuesIn(kAboveOne));

// The strip's shape and places

TEST(ExponentialMap, HeightMakesSquarePixels) {
    // round(width ln F / (2 pi)).
    EXPECT_EQ(ExponentialMapHeight(1000, "2"), 110);  // 110.32
    EXPECT_EQ(ExponentialMapHeight(1280, "1.05"), 10);  // 9.94
    EXPECT_EQ(ExponentialMapHeight(100, "1.001"), 1);  // 0.016, at least one row
    for (const int32_t width : {90, 459, 1920, 7680}) {
        const double exact = width * std::log(2.0) / (2 * std::acos(-1.0));
        EXPECT_LE(std::fabs(static_cast<double>(ExponentialMapHeight(width, "2")) - exact), 0.5)
            << width;
    }
}

TEST(ExponentialMap, RowsGoOutByTheFactorAndColumnsRoundTheMiddle) {
    const DeepView strip{"0", "1", "1e-100", 360, 40, 100};
    const PixelMap map = MakeExponentialMap(strip, "2");
    ASSERT_EQ(map.cosine.size(), 360u);
    ASSERT_EQ(map.distance.size(), 40u);
    const double pi = std::acos(-1.0);
    // The bottom row on the view's radius: width / (2 pi) spacings of 2 pi radius / width.
    EXPECT_DOUBLE_EQ(map.distance[39], 360 / (2 * pi));
    // Each row 2^(1/40) times the one below; the top row one row short of twice the bottom.
    for (int row = 0; row < 39; ++row) {
        EXPECT_NEAR(map.distance[row] / map.distance[row + 1], std::pow(2.0, 1.0 / 40), 1e-15);
    }
    EXPECT_NEAR(map.distance[0] * std::pow(2.0, 1.0 / 40), 2 * map.distance[39], 1e-12);
    // Column 0 at angle 0, counterclockwise, the quarter turns exact.
    EXPECT_EQ(map.cosine[0], 1.0);
    EXPECT_EQ(map.sine[0], 0.0);
    EXPECT_EQ(map.cosine[90], 0.0);
    EXPECT_EQ(map.sine[90], 1.0);
    EXPECT_EQ(map.cosine[180], -1.0);
    EXPECT_EQ(map.sine[270], -1.0);
    EXPECT_DOUBLE_EQ(map.cosine[30], std::cos(pi / 6));
    EXPECT_DOUBLE_EQ(map.sine[30], 0.5);
    // Every place has a part of at least `least`.
    for (int32_t row = 0; row < 40; ++row) {
        for (int32_t col = 0; col < 360; ++col) {
            const double kx = map.distance[row] * map.cosine[col];
            const double ky = map.distance[row] * map.sine[col];
            ASSERT_GE(std::max(std::fabs(kx), std::fabs(ky)), map.least);
        }
    }
    // The frame's spacing is 2 pi radius / width, its places those of the map.
    DeepReference none;
    const DeepFrame f = MakeExponentialFrame(strip, map, none);
    EXPECT_NEAR(std::ldexp(f.spacing, static_cast<int>(f.spacingExponent)) * 1e100,
                2 * pi / 360, 1e-15);
    double kx = 0, ky = 0;
    PixelPlace(f, 90, 0, kx, ky);
    EXPECT_EQ(kx, 0.0);
    EXPECT_EQ(ky, map.distance[0]);
}

// The precision covers the strip's finer spacing and its farther places.
TEST(ExponentialMap, PrecisionFollowsTheStrip) {
    const DeepView view{"0", "1", "1e-1000", 640, 360, 100};
    const DeepView strip{"0", "1", "1e-1000", 640,
                         static_cast<int32_t>(ExponentialMapHeight(640, "2")), 100};
    const int64_t bits = ExponentialMapPrecisionBits(strip, "2");
    // A spacing of 2 pi / 640 of the radius against the view's 2 / 359, which is 1.76 times
    // finer; places out to 204 spacings against 320: one bit fewer for each.
    EXPECT_EQ(bits, DeepPrecisionBits(view) - 2);
    const DeepView deeper{"0", "1", "1e-2000", 640, strip.height, 100};
    EXPECT_NEAR(static_cast<double>(ExponentialMapPrecisionBits(deeper, "2") - bits),
                1000 * std::log2(10.0), 1.0);
}

// A strip's pixel has the count of its exact point: the plain full-precision loop there
// (a 1 x 3 view whose middle pixel is that point) where two precisions agree on it.
struct StripCase {
    const char* name;
    const char* re;
    const char* im;
    const char* radius;
    const char* factor;
    int32_t width, maxit;
};

const StripCase kStrips[] = {
    {"MisiurewiczI1e100", "0", "1", "1e-100", "2", 24, 3000},
    {"MisiurewiczI1e1000", "0", "1", "1e-1000", "2", 24, 3000},
    {"Seahorse1e14", "-0.743643887037158704752191506114774", "0.131825904205311970493132056385139",
     "1e-14", "3", 20, 20000},
};

// x as a decimal text that MPFR reads back as x at x's precision.
std::string Text(mpfr_srcptr x) {
    mpfr_exp_t e = 0;
    char* digits = mpfr_get_str(nullptr, &e, 10, 0, x, MPFR_RNDN);
    std::string t = digits;
    mpfr_free_str(digits);
    const bool negative = t.front() == '-';
    if (negative) t.erase(0, 1);
    return (negative ? "-0." : "0.") + t + "e" + std::to_string(e);
}

// Whether the full-precision count at the point changes when it moves by 2^-40 spacings
// to either side: the differences in doubles resolve a point to about 2^-53 of a spacing
// per step, not as finely as the check. Such pixels are counted, not failed.
bool MovesWithin(const DeepFrame& f, const DeepView& at, int64_t bits, int32_t count) {
    for (const double side : {-1.0, 1.0}) {
        detail::Mpfr re(bits), shift(53);
        detail::ReadDecimal(re.get(), at.re);
        mpfr_set_d(shift.get(), side * f.spacing, MPFR_RNDN);
        mpfr_mul_2si(shift.get(), shift.get(), static_cast<long>(f.spacingExponent - 40),
                     MPFR_RNDN);
        mpfr_add(re.get(), re.get(), shift.get(), MPFR_RNDN);
        DeepView moved = at;
        moved.re = Text(re.get());
        if (FullPrecisionCount(moved, 0, 1, bits) != count) return true;
    }
    return false;
}

class StripPointTest : public ::testing::TestWithParam<StripCase> {};

TEST_P(StripPointTest, PixelsCountAsTheirExactPoints) {
    const StripCase& c = GetParam();
    DeepView strip{c.re, c.im, c.radius, c.width, 0, c.maxit};
    strip.height = static_cast<int32_t>(ExponentialMapHeight(c.width, c.factor));
    const PixelMap map = MakeExponentialMap(strip, c.factor);
    const std::optional<DeepReference> reference =
        ComputeDeepReference(strip, ExponentialMapPrecisionBits(strip, c.factor));
    ASSERT_TRUE(reference.has_value());
    const DeepFrame f = MakeExponentialFrame(strip, map, *reference);
    std::vector<int32_t> counts(f.Pixels(), -1);
    ComputeDeepCounts(f, counts.data());
    std::set<int32_t> seen;
    int32_t checked = 0, uncertain = 0, sensitive = 0;
    const int64_t stride = Sampled() ? 5 : 1;
    for (int64_t i = 0; i < f.Pixels(); i += stride) {
        const int32_t col = static_cast<int32_t>(i % f.width);
        const int32_t row = static_cast<int32_t>(i / f.width);
        const PointText point = PixelPointText(f, strip, col, row);
        const DeepView at{point.re, point.im, "1", 1, 3, c.maxit};
        const int64_t bits = reference->precisionBits + 64;
        const std::optional<int32_t> full = FullPrecisionCount(at, 0, 1, bits);
        const std::optional<int32_t> finer = FullPrecisionCount(at, 0, 1, bits + 64);
        ASSERT_TRUE(full && finer);
        ++checked;
        if (*full != *finer) {
            ++uncertain;
            continue;
        }
        seen.insert(*full);
        if (counts[i] == *full) continue;
        if (MovesWithin(f, at, bits, *full)) {
            ++sensitive;
        } else {
            ADD_FAILURE() << "col " << col << " row " << row << ": " << counts[i]
                          << " instead of " << *full;
        }
    }
    EXPECT_LE(uncertain, std::max(1, checked / 10));
    EXPECT_LE(sensitive, std::max(1, checked / 100));
    EXPECT_GE(seen.size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Strips, StripPointTest, ::testing::ValuesIn(kStrips),
                         [](const auto& info) { return std::string(info.param.name); });

// The vector lanes against the scalar loop on mapped frames: plain lanes whose delta_c come
// from a map (the fast setup of plain frames), scaled ones far below a double's range.
struct MappedLaneCase {
    const char* name;
    const char* re;
    const char* im;
    const char* radius;
    int32_t width, height, maxit;
};

const MappedLaneCase kMappedLanes[] = {
    {"PlainMisiurewiczI1e100", "0", "1", "1e-100", 96, 20, 5000},
    {"PlainSeahorse1e14", "-0.743643887037158704752191506114774",
     "0.131825904205311970493132056385139", "1e-14", 96, 20, 20000},
    {"ScaledMisiurewiczI1e1000", "0", "1", "1e-1000", 64, 12, 5000},
};

std::vector<std::string> LaneTargets() {
    std::vector<std::string> targets = render::KernelTargetsForTest();
    if (kCheckedBuild && targets.size() > 2) targets = {targets.front(), targets.back()};
    return targets;
}

class ForcedTarget {
  public:
    explicit ForcedTarget(const std::string& name) { render::ForceKernelTargetForTest(name); }
    ~ForcedTarget() { render::ForceKernelTargetForTest(""); }
};

class MappedLanesTest
    : public ::testing::TestWithParam<std::tuple<MappedLaneCase, std::string>> {};

TEST_P(MappedLanesTest, SameCountsAsTheScalarLoop) {
    const MappedLaneCase& c = std::get<0>(GetParam());
    const DeepView strip{c.re, c.im, c.radius, c.width, c.height, c.maxit};
    const PixelMap map = MakeExponentialMap(strip, "2");
    const std::optional<DeepReference> reference =
        ComputeDeepReference(strip, ExponentialMapPrecisionBits(strip, "2"));
    ASSERT_TRUE(reference.has_value());
    const DeepFrame f = MakeExponentialFrame(strip, map, *reference);
    std::vector<int32_t> scalar(f.Pixels(), -1);
    const int64_t stride = kCheckedBuild ? 3 : 1;
    for (int64_t i = 0; i < f.Pixels(); i += stride) {
        ASSERT_TRUE(EvaluateDeepChunk(f, i, i + 1, scalar.data()));
    }
    std::vector<int32_t> lanes(f.Pixels(), -2);
    {
        const ForcedTarget target(std::get<1>(GetParam()));
        ComputeDeepCounts(f, lanes.data());
    }
    for (size_t i = 0; i < lanes.size(); ++i) {
        if (scalar[i] < 0) lanes[i] = -1;
    }
    ExpectSameCounts(lanes, scalar, c.width);
    std::set<int32_t> distinct(scalar.begin(), scalar.end());
    distinct.erase(-1);
    EXPECT_GE(distinct.size(), 5u);
}

INSTANTIATE_TEST_SUITE_P(Strips, MappedLanesTest,
                         ::testing::Combine(::testing::ValuesIn(kMappedLanes),
                                            ::testing::ValuesIn(LaneTargets())),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param);
                         });

}  // namespace
}  // namespace deep
