#include "deep/deep.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "deep/deep_mpfr.h"
#include "deep/deep_nucleus.h"
#include "deep/deep_orbit_step.h"
#include "render/kernel.h"
#include "render/kernel_testing.h"
#include "render/same_counts.h"
#include "support/checked_build.h"

namespace deep {
namespace {

using detail::Mpfr;
using render::EscapeCount;
using render::ForceKernelTargetForTest;
using render::KernelTargetsForTest;
using render::PassControl;
using render::RowBand;

using testing_support::kCheckedBuild;
using testing_support::Sampled;

// Decimal texts

struct TextCase {
    const char* text;
    DecimalText expected;
    bool positive;
};

const TextCase kTexts[] = {
    {"0", DecimalText::Number, false},
    {"-0", DecimalText::Number, false},
    {"0,000e-99999999999", DecimalText::Number, false},  // zero is never out of range
    {"-0,75", DecimalText::Number, false},
    {"+1.5", DecimalText::Number, true},
    {"2e-1000", DecimalText::Number, true},
    {"1,5E-3000", DecimalText::Number, true},
    {"1e+5", DecimalText::Number, true},
    {"1E0", DecimalText::Number, true},
    {".5", DecimalText::Number, true},
    {",5", DecimalText::Number, true},
    {"5.", DecimalText::Number, true},
    {"-000123,4500", DecimalText::Number, false},
    {"0.00000000000000000000000000000000000000000000000000001", DecimalText::Number, true},
    {"-1.401155189092050600e-0000000000000000000000000000000000", DecimalText::Number, false},
    // The limit: sizes below 10^1000000 and down to 10^-1000001.
    {"1e999999", DecimalText::Number, true},
    {"9.99e999999", DecimalText::Number, true},
    {"1e1000000", DecimalText::OutOfRange, false},
    {"0,1e-1000000", DecimalText::Number, true},
    {"1e-1000001", DecimalText::Number, true},
    {"0,01e-1000000", DecimalText::OutOfRange, false},
    {"1e-1000002", DecimalText::OutOfRange, false},
    {"1e-999999999", DecimalText::OutOfRange, false},
    {"-1e99999999999999999999999999999999999999", DecimalText::OutOfRange, false},
    {"1e-99999999999999999999999999999999999999", DecimalText::OutOfRange, false},
    {"", DecimalText::NotANumber, false},
    {"-", DecimalText::NotANumber, false},
    {"+", DecimalText::NotANumber, false},
    {".", DecimalText::NotANumber, false},
    {",", DecimalText::NotANumber, false},
    {"-.e5", DecimalText::NotANumber, false},
    {"e5", DecimalText::NotANumber, false},
    {"1e", DecimalText::NotANumber, false},
    {"1e+", DecimalText::NotANumber, false},
    {"1e-", DecimalText::NotANumber, false},
    {"1e5.0", DecimalText::NotANumber, false},
    {"1.2.3", DecimalText::NotANumber, false},
    {"1,2.3", DecimalText::NotANumber, false},
    {"--1", DecimalText::NotANumber, false},
    {"+-1", DecimalText::NotANumber, false},
    {" 1", DecimalText::NotANumber, false},
    {"1 ", DecimalText::NotANumber, false},
    {"0x10", DecimalText::NotANumber, false},
    {"inf", DecimalText::NotANumber, false},
    {"nan", DecimalText::NotANumber, false},
    {"1e5e5", DecimalText::NotANumber, false},
    {"1d5", DecimalText::NotANumber, false},
    {"½", DecimalText::NotANumber, false},
};

class DeepTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(DeepTextTest, ChecksTheText) {
    const TextCase& c = GetParam();
    EXPECT_EQ(CheckDecimalText(c.text), c.expected) << '"' << c.text << '"';
    EXPECT_EQ(IsPositiveDecimalText(c.text), c.positive) << '"' << c.text << '"';
}

INSTANTIATE_TEST_SUITE_P(Texts, DeepTextTest, ::testing::ValuesIn(kTexts));

// The value MPFR reads from the same text with a point, at 200 bits.
bool ReadsAsMpfrDoes(const std::string& text) {
    std::string withPoint = text;
    for (char& ch : withPoint) {
        if (ch == ',') ch = '.';
    }
    Mpfr ours(200), theirs(200);
    detail::ReadDecimal(ours.get(), text);
    mpfr_set_str(theirs.get(), withPoint.c_str(), 10, MPFR_RNDN);
    return mpfr_equal_p(ours.get(), theirs.get()) &&
           mpfr_signbit(ours.get()) == mpfr_signbit(theirs.get());
}

TEST(DeepText, ReadsEveryDigitAndTheExponent) {
    for (const char* text : {"-0,75", "2e-1000", "1,5E-3000", "-1e-99999", "0,1e-999999", "-0",
                             "123456789012345678901234567890,123456789e-40", "5."}) {
        EXPECT_TRUE(ReadsAsMpfrDoes(text)) << text;
    }
    // 3000 digits: the last one still moves the value at a precision that holds them.
    std::string digits = "0,";
    for (int k = 0; k < 3000; ++k) digits += static_cast<char>('0' + (k * 7 + 3) % 10);
    Mpfr a(10100), b(10100);
    detail::ReadDecimal(a.get(), digits + "1");
    detail::ReadDecimal(b.get(), digits + "2");
    EXPECT_FALSE(mpfr_equal_p(a.get(), b.get()));
    EXPECT_TRUE(ReadsAsMpfrDoes(digits + "5e-7"));
}

TEST(DeepText, PrecisionFollowsTheSpacingAndThePicture) {
    DeepView v{"-0,75", "0,1", "1e-100", 640, 360, 1000};
    const int64_t shallow = DeepPrecisionBits(v);
    // log2(2 / 5.6e-103) = 341.3, 10 bits for 640, 64 more.
    EXPECT_GE(shallow, 341 + 10 + 64);
    EXPECT_LE(shallow, 344 + 10 + 64);
    v.radius = "1e-100000";
    const double decade = std::log2(10.0);
    EXPECT_NEAR(DeepPrecisionBits(v) - shallow, 99900 * decade, 2);
    v.width = 2560;
    EXPECT_NEAR(DeepPrecisionBits(v) - shallow, 99900 * decade + 2, 2);
    // A middle far from 0 needs its own bits above the spacing.
    v = {"1e30", "0", "1e-100", 640, 360, 1000};
    EXPECT_NEAR(DeepPrecisionBits(v) - shallow, 30 * decade - 1, 2);
}

// Views of the table

// The text of x with enough digits for its precision.
std::string Text(mpfr_srcptr x) {
    mpfr_exp_t e = 0;
    char* s = mpfr_get_str(nullptr, &e, 10, 0, x, MPFR_RNDN);
    std::string digits = s;
    mpfr_free_str(s);
    const bool negative = digits[0] == '-';
    if (negative) digits.erase(0, 1);
    return (negative ? "-0," : "0,") + digits + "e" + std::to_string(e);
}

// The nucleus of period `period` that Newton's method reaches from the start, at `bits`:
// c <- c - z_p(c) / z_p'(c), with z' <- 2 z z' + 1. Fails the test if it does not settle.
void Nucleus(const char* re, const char* im, int period, int64_t bits, mpfr_ptr cr, mpfr_ptr ci) {
    Mpfr zr(bits), zi(bits), dr(bits), di(bits), t(bits), u(bits), nr(bits), ni(bits);
    mpfr_set_str(cr, re, 10, MPFR_RNDN);
    mpfr_set_str(ci, im, 10, MPFR_RNDN);
    for (int step = 0; step < 100; ++step) {
        mpfr_set_zero(zr.get(), 1);
        mpfr_set_zero(zi.get(), 1);
        mpfr_set_zero(dr.get(), 1);
        mpfr_set_zero(di.get(), 1);
        for (int n = 0; n < period; ++n) {
            mpfr_mul(t.get(), zr.get(), dr.get(), MPFR_RNDN);
            mpfr_mul(u.get(), zi.get(), di.get(), MPFR_RNDN);
            mpfr_sub(nr.get(), t.get(), u.get(), MPFR_RNDN);
            mpfr_mul(t.get(), zr.get(), di.get(), MPFR_RNDN);
            mpfr_mul(u.get(), zi.get(), dr.get(), MPFR_RNDN);
            mpfr_add(ni.get(), t.get(), u.get(), MPFR_RNDN);
            mpfr_mul_2ui(dr.get(), nr.get(), 1, MPFR_RNDN);
            mpfr_add_ui(dr.get(), dr.get(), 1, MPFR_RNDN);
            mpfr_mul_2ui(di.get(), ni.get(), 1, MPFR_RNDN);
            mpfr_sqr(t.get(), zr.get(), MPFR_RNDN);
            mpfr_sqr(u.get(), zi.get(), MPFR_RNDN);
            mpfr_sub(t.get(), t.get(), u.get(), MPFR_RNDN);
            mpfr_mul(u.get(), zr.get(), zi.get(), MPFR_RNDN);
            mpfr_mul_2ui(u.get(), u.get(), 1, MPFR_RNDN);
            mpfr_add(zr.get(), t.get(), cr, MPFR_RNDN);
            mpfr_add(zi.get(), u.get(), ci, MPFR_RNDN);
        }
        // (nr + i ni) = z / z' = z conj(z') / |z'|^2
        mpfr_sqr(t.get(), dr.get(), MPFR_RNDN);
        mpfr_sqr(u.get(), di.get(), MPFR_RNDN);
        mpfr_add(t.get(), t.get(), u.get(), MPFR_RNDN);
        mpfr_mul(nr.get(), zr.get(), dr.get(), MPFR_RNDN);
        mpfr_fma(nr.get(), zi.get(), di.get(), nr.get(), MPFR_RNDN);
        mpfr_mul(ni.get(), zi.get(), dr.get(), MPFR_RNDN);
        mpfr_fms(u.get(), zr.get(), di.get(), ni.get(), MPFR_RNDN);
        mpfr_neg(ni.get(), u.get(), MPFR_RNDN);
        mpfr_div(nr.get(), nr.get(), t.get(), MPFR_RNDN);
        mpfr_div(ni.get(), ni.get(), t.get(), MPFR_RNDN);
        mpfr_sub(cr, cr, nr.get(), MPFR_RNDN);
        mpfr_sub(ci, ci, ni.get(), MPFR_RNDN);
        // Settled when the step is below the last bits of c.
        mpfr_hypot(t.get(), nr.get(), ni.get(), MPFR_RNDN);
        if (mpfr_zero_p(t.get()) || mpfr_get_exp(t.get()) < -bits + 8) return;
    }
    FAIL() << "Newton's method did not settle on a nucleus of period " << period;
}

// The real nucleus of period 251 nearest to -2: the end of the period-doubling-free
// antenna, where Z_251 passes within the reference's last bits of 0. Its minibrot is
// about 1e-301 across. The middle is it, or it moved by (dx, dy) x 1e-301.
DeepView NearNucleus(const char* radius, double dx, double dy) {
    const int64_t bits = 1400;
    Mpfr cr(bits), ci(bits), offset(bits);
    Nucleus(
        "-1.99999999999999999999999999999999999999999999999999999999999999999999999999"
        "99999999999999999999999999999999999999999999999999999999999999999999999999999",
        "0", 251, bits, cr.get(), ci.get());
    mpfr_set_str(offset.get(), "1e-301", 10, MPFR_RNDN);
    mpfr_mul_d(offset.get(), offset.get(), dx, MPFR_RNDN);
    mpfr_add(cr.get(), cr.get(), offset.get(), MPFR_RNDN);
    mpfr_set_str(offset.get(), "1e-301", 10, MPFR_RNDN);
    mpfr_mul_d(ci.get(), offset.get(), dy, MPFR_RNDN);
    DeepView v;
    v.re = Text(cr.get());
    v.im = dy == 0 ? "0" : Text(ci.get());
    v.radius = radius;
    return v;
}

struct DeepCase {
    const char* name;
    DeepView (*make)();
    int32_t width, height, maxit;
    int32_t stride;          // compare every stride-th pixel (1: all)
    bool atNucleus = false;  // the reference at the nucleus FindDeepNucleus finds
};

// The view's reference: at the middle, or at the nucleus found near it (which must be found).
std::optional<DeepReference> ReferenceOf(const DeepView& v, bool atNucleus) {
    const int64_t bits = DeepPrecisionBits(v);
    if (!atNucleus) return ComputeDeepReference(v, bits);
    const DeepNucleusSearch search = FindDeepNucleus(v, bits);
    EXPECT_TRUE(search.nucleus.has_value()) << v.re << " " << v.im;
    if (!search.nucleus) return std::nullopt;
    std::optional<DeepReference> r = ComputeDeepReference(v, bits, nullptr, {}, &*search.nucleus);
    EXPECT_TRUE(r.has_value() && r->period == search.nucleus->period &&
                r->Length() == r->period + 1);
    return r;
}

// The seahorse valley point of the well-known zoom sequence of Wolfgang Beyer's
// Mandelbrot pictures (Wikimedia Commons, "Mandel zoom" series).
constexpr const char* kSeahorseRe = "-0.743643887037158704752191506114774";
constexpr const char* kSeahorseIm = "0.131825904205311970493132056385139";

const DeepCase kCases[] = {
    // Doubles cannot tell these pixels apart well: see DoublesGoWrongAtTheSeahorse.
    {"Seahorse1e14",
     [] {
         return DeepView{kSeahorseRe, kSeahorseIm, "1e-14"};
     },
     25, 13, 20000, 1},
    // c = i lands on a repelling cycle: filaments at every depth, counts from the whole
    // range, the middle itself at maxit. Its rows are mirrored by nothing.
    {"MisiurewiczI1e300",
     [] {
         return DeepView{"0", "1", "1e-300"};
     },
     17, 9, 5000, 1},
    // A spacing of 6e-320: subnormal as a double.
    {"MisiurewiczISubnormalSpacing",
     [] {
         return DeepView{"0", "1", "5e-319"};
     },
     17, 9, 5000, 1},
    {"MisiurewiczI1e1000",
     [] {
         return DeepView{"0", "1,0", "1e-1000"};
     },
     17, 9, 5000, 7},
    // Beside the tip -2 the orbits stay near z = 2, where |z|^2 is within far less than a
    // double's last bit of 4 for thousands of steps. Its rows keep off the real axis: a
    // pixel exactly on it there is inside the set while every point beside it escapes, and
    // differences from a reference off the axis cannot keep its orbit exactly real.
    {"Tip1e3000",
     [] {
         return DeepView{"-2", "1,3e-3000", "1E-3000"};
     },
     17, 9, 8000, 7},
    // The middle is the nucleus, in the set, on the real axis: the picture is mirrored,
    // the kernel must not be.
    {"Nucleus251", [] { return NearNucleus("3e-301", 0, 0); }, 17, 9, 5000, 1},
    // The middle beside the minibrot escapes long before the pixels inside it.
    {"Nucleus251EarlyEscape", [] { return NearNucleus("2e-301", 2, 0.3); }, 17, 9, 5000, 1},
    // The same views from a reference of one period at the nucleus: every pixel rebases at
    // its end, beside the minibrot with a delta_c from the middle's offset.
    {"Nucleus251Periodic", [] { return NearNucleus("3e-301", 0, 0); }, 17, 9, 5000, 1, true},
    {"Nucleus251BesidePeriodic", [] { return NearNucleus("2e-301", 2, 0.3); }, 17, 9, 5000, 1,
     true},
    // A nucleus of period 26 about 6e-10 from c = i: plain doubles, delta_c offset.
    {"MisiurewiczI1e9Periodic",
     [] {
         return DeepView{"0", "1", "1e-9"};
     },
     17, 9, 5000, 1, true},
    // Period 2659, 4e-1001 from c = i.
    {"MisiurewiczI1e1000Periodic",
     [] {
         return DeepView{"0", "1,0", "1e-1000"};
     },
     17, 9, 40000, 7, true},
};

// Whether the full-precision count of the pixel changes when its point moves by 2^-40
// pixel spacings to either side. The differences in doubles resolve a pixel's point to
// about 2^-53 of a spacing per step, far finer than a pixel but not as fine as the check
// at the reference's precision: a count that changes that close to the point may come
// out as that of a neighbouring point. Such pixels are counted, not failed.
bool MovesWithin(const DeepView& v, int32_t col, int32_t row, int64_t bits, int32_t count) {
    Mpfr re(bits + 64), shift(bits + 64);
    for (const double side : {-1.0, 1.0}) {
        detail::ReadDecimal(re.get(), v.re);
        detail::ReadDecimal(shift.get(), v.radius);
        mpfr_mul_d(shift.get(), shift.get(), 2.0 * side / (v.height - 1), MPFR_RNDN);
        mpfr_mul_2si(shift.get(), shift.get(), -40, MPFR_RNDN);
        mpfr_add(re.get(), re.get(), shift.get(), MPFR_RNDN);
        DeepView moved = v;
        moved.re = Text(re.get());
        if (FullPrecisionCount(moved, col, row, bits + 64) != count) return true;
    }
    return false;
}

class DeepViewTest : public ::testing::TestWithParam<DeepCase> {};

std::string CaseName(const ::testing::TestParamInfo<DeepCase>& info) { return info.param.name; }

TEST_P(DeepViewTest, CountsAsFullPrecisionDoes) {
    const DeepCase& c = GetParam();
    DeepView v = c.make();
    if (HasFailure()) return;
    v.width = c.width;
    v.height = c.height;
    v.maxit = c.maxit;
    const int64_t bits = DeepPrecisionBits(v);
    const std::optional<DeepReference> reference = ReferenceOf(v, c.atNucleus);
    ASSERT_TRUE(reference.has_value());
    const DeepFrame frame = MakeDeepFrame(v, *reference);
    std::vector<int32_t> counts(frame.Pixels(), -1);
    PassControl control;
    std::vector<int32_t> reported;
    control.rowDone = [&](int32_t row) { reported.push_back(row); };
    ComputeDeepCounts(frame, counts.data(), &control);
    EXPECT_FALSE(control.stopped);
    EXPECT_EQ(reported.size(), static_cast<std::size_t>(c.height));

    // Steps of 3 and 9 spread the samples over the columns of these widths.
    const int32_t stride = Sampled() ? c.stride + 2 : c.stride;
    int32_t checked = 0, uncertain = 0, sensitive = 0;
    std::set<int32_t> seen;
    for (int64_t i = 0; i < frame.Pixels(); i += stride) {
        const int32_t col = static_cast<int32_t>(i % c.width);
        const int32_t row = static_cast<int32_t>(i / c.width);
        const std::optional<int32_t> full = FullPrecisionCount(v, col, row, bits);
        const std::optional<int32_t> finer = FullPrecisionCount(v, col, row, bits + 64);
        ASSERT_TRUE(full.has_value() && finer.has_value());
        ++checked;
        if (*full != *finer) {
            ++uncertain;
            continue;
        }
        seen.insert(*full);
        if (counts[i] != *full) {
            if (MovesWithin(v, col, row, bits, *full)) {
                ++sensitive;
            } else {
                ADD_FAILURE() << "pixel col " << col << " row " << row << ": " << counts[i]
                              << " instead of " << *full;
            }
        }
    }
    EXPECT_LE(uncertain, std::max(1, checked / 10)) << checked << " compared";
    EXPECT_LE(sensitive, std::max(1, checked / 100)) << checked << " compared";
    // A picture of a few counts only would prove little.
    EXPECT_GE(seen.size(), Sampled() ? 2u : 4u);
}

INSTANTIATE_TEST_SUITE_P(Views, DeepViewTest, ::testing::ValuesIn(kCases), CaseName);

// The vector lanes against the scalar loop, on every instruction set: the views above on
// pictures with many more pixels than lanes, and views whose lanes finish at very different
// times, leave their steps for the slow path often or run past the stop flag's checks.
struct LaneCase {
    const char* name;
    DeepView (*make)();
    int32_t width, height, maxit;
    int32_t stride;   // the checked build compares every stride-th pixel
    size_t distinct;  // counts of at least this many sizes
    bool atNucleus = false;
    // The frame shifted by this many pixel spacings (one sample of several a pixel).
    double offsetX = 0, offsetY = 0;
};

const LaneCase kLaneCases[] = {
    {"Seahorse1e14", kCases[0].make, 96, 54, 20000, 3, 50},
    // Plain doubles: rebases in the vectors, about two for every three pixels.
    {"MisiurewiczI1e100",
     [] {
         return DeepView{"0", "1", "1e-100"};
     },
     64, 36, 5000, 1, 15},
    {"MisiurewiczI1e300", kCases[1].make, 64, 36, 5000, 1, 15},
    {"MisiurewiczISubnormalSpacing", kCases[2].make, 64, 36, 5000, 1, 15},
    {"MisiurewiczI1e1000", kCases[3].make, 64, 36, 5000, 3, 15},
    {"Tip1e3000", kCases[4].make, 16, 9, 8000, 1, 4},
    {"Nucleus251", kCases[5].make, 16, 9, 5000, 1, 4},
    {"Nucleus251EarlyEscape", kCases[6].make, 16, 9, 5000, 1, 4},
    // Beside the cusp 1/4 the orbits crawl through its narrow gap: escapes after about
    // 70000 steps, past the first look at the stop flag (65536 steps in), beside the limit.
    {"BesideTheCusp",
     [] {
         return DeepView{"0,250000002", "0", "1e-10"};
     },
     16, 9, 71000, 1, 8},
    // Z alternates between exactly 0 and -1: a slow step every other step, every pixel
    // inside the set.
    {"TinyEveryOtherStep1e400",
     [] {
         return DeepView{"-1", "0", "1e-400"};
     },
     16, 9, 1500, 1, 1},
    {"Nucleus251Periodic", kCases[7].make, 16, 9, 5000, 1, 4, true},
    {"Nucleus251BesidePeriodic", kCases[8].make, 16, 9, 5000, 1, 4, true},
    // A plain frame whose pixels' delta_c carry the middle's offset.
    {"MisiurewiczI1e9Periodic", kCases[9].make, 64, 36, 5000, 1, 15, true},
    {"MisiurewiczI1e1000Periodic", kCases[10].make, 32, 18, 40000, 3, 8, true},
    // Shifted frames: places off the grid of half spacings, one column and one row whose
    // place is 0 in one part, and others within a thousandth of a spacing of it.
    {"Seahorse1e14Shifted", kCases[0].make, 96, 54, 20000, 3, 50, false, 0.3125, -0.4},
    {"MisiurewiczI1e300Shifted", kCases[1].make, 64, 36, 5000, 1, 15, false, 0.5, 0.499},
    {"MisiurewiczISubnormalSpacingShifted", kCases[2].make, 64, 36, 5000, 1, 15, false,
     -0.4999, 0.0009765625},
    {"MisiurewiczI1e1000Shifted", kCases[3].make, 64, 36, 5000, 3, 15, false, 0.001, -0.5},
};

deep::DeepFrame ShiftedFrame(const DeepView& view, const DeepReference& reference,
                             const LaneCase& c) {
    deep::DeepFrame f = MakeDeepFrame(view, reference);
    f.offsetX = c.offsetX;
    f.offsetY = c.offsetY;
    return f;
}

// Every instruction set here; the checked build, where every pass runs many times slower,
// takes the best one and the portable fallback only.
std::vector<std::string> LaneTargets() {
    std::vector<std::string> targets = KernelTargetsForTest();
    if (kCheckedBuild && targets.size() > 2) targets = {targets.front(), targets.back()};
    return targets;
}

class ForcedTarget {
  public:
    explicit ForcedTarget(const std::string& name) { ForceKernelTargetForTest(name); }
    ~ForcedTarget() { ForceKernelTargetForTest(""); }
};

// A view of the table with its reference and the scalar loop's counts, made once for all
// instruction sets; -1 where the checked build leaves a pixel out.
struct ScalarCounts {
    DeepView view;
    DeepReference reference;
    std::vector<int32_t> counts;
};

const ScalarCounts& ScalarCountsOf(const LaneCase& c) {
    static std::map<std::string, std::unique_ptr<ScalarCounts>> made;
    std::unique_ptr<ScalarCounts>& s = made[c.name];
    if (s == nullptr) {
        s = std::make_unique<ScalarCounts>();
        s->view = c.make();
        s->view.width = c.width;
        s->view.height = c.height;
        s->view.maxit = c.maxit;
        const std::optional<DeepReference> reference = ReferenceOf(s->view, c.atNucleus);
        if (!reference) return *s;
        s->reference = *reference;
        const DeepFrame f = ShiftedFrame(s->view, s->reference, c);
        s->counts.assign(f.Pixels(), -1);
        const int64_t stride = kCheckedBuild ? c.stride : 1;
        for (int64_t i = 0; i < f.Pixels(); i += stride) {
            EXPECT_TRUE(EvaluateDeepChunk(f, i, i + 1, s->counts.data()));
        }
    }
    return *s;
}

class DeepLanesTest : public ::testing::TestWithParam<std::tuple<LaneCase, std::string>> {};

TEST_P(DeepLanesTest, SameCountsAsTheScalarLoop) {
    const LaneCase& c = std::get<0>(GetParam());
    const ScalarCounts& scalar = ScalarCountsOf(c);
    if (HasFailure()) return;
    const ForcedTarget target(std::get<1>(GetParam()));
    const DeepFrame f = ShiftedFrame(scalar.view, scalar.reference, c);
    std::vector<int32_t> counts(f.Pixels(), -2);
    ComputeDeepCounts(f, counts.data());
    for (size_t i = 0; i < counts.size(); ++i) {
        if (scalar.counts[i] < 0) counts[i] = -1;
    }
    ExpectSameCounts(counts, scalar.counts, c.width);
    // Counts of many sizes: lanes that finish at different times.
    std::set<int32_t> distinct(scalar.counts.begin(), scalar.counts.end());
    distinct.erase(-1);
    EXPECT_GE(distinct.size(), c.distinct);
}

INSTANTIATE_TEST_SUITE_P(Views, DeepLanesTest,
                         ::testing::Combine(::testing::ValuesIn(kLaneCases),
                                            ::testing::ValuesIn(LaneTargets())),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param);
                         });

// The same pixels in plain doubles: the middle rounded to a double and the steps in double
// arithmetic give other counts, which is what the deep kernel is for.
TEST(DeepView, DoublesGoWrongAtTheSeahorse) {
    DeepView v{kSeahorseRe, kSeahorseIm, "1e-14", 25, 13, 20000};
    const int64_t bits = DeepPrecisionBits(v);
    const double re = -0.743643887037158704752191506114774;
    const double im = 0.131825904205311970493132056385139;
    const double d = 2 * 1e-14 / (v.height - 1);
    int32_t differ = 0;
    for (int32_t row = 0; row < v.height; row += 3) {
        for (int32_t col = 0; col < v.width; col += 3) {
            const int32_t plain = EscapeCount(re + (col - (v.width - 1) / 2.0) * d,
                                              im + ((v.height - 1) / 2.0 - row) * d, v.maxit);
            if (plain != *FullPrecisionCount(v, col, row, bits)) ++differ;
        }
    }
    EXPECT_GT(differ, 3);
}

// Middles and offsets beyond a double's range: every pixel escapes at once, as the
// full-precision loop says, and none is taken for a point inside.
TEST(DeepView, HugePointsEscapeAtOnce) {
    for (const DeepView& v : {DeepView{"1e400", "0", "1e-10", 5, 3, 100},
                              DeepView{"-1e400", "1e400", "1e300", 5, 3, 100},
                              DeepView{"0", "0", "1e320", 5, 3, 100}}) {
        const int64_t bits = DeepPrecisionBits(v);
        const std::optional<DeepReference> reference = ComputeDeepReference(v, bits);
        ASSERT_TRUE(reference.has_value());
        std::vector<int32_t> counts(15);
        ComputeDeepCounts(MakeDeepFrame(v, *reference), counts.data());
        for (int32_t i = 0; i < 15; ++i) {
            if (i == 7 && v.re == "0") continue;  // the middle, 0, is inside
            EXPECT_EQ(counts[i], FullPrecisionCount(v, i % 5, i / 5, bits)) << v.re << " " << i;
            EXPECT_EQ(counts[i], 1) << v.re << " " << i;
        }
    }
}

// Bands of rows stack into the whole picture, whatever their size.
TEST(DeepView, BandsStackIntoThePicture) {
    const DeepView v{"0", "1", "1e-1000", 13, 7, 4000};
    const std::optional<DeepReference> reference = ComputeDeepReference(v, DeepPrecisionBits(v));
    ASSERT_TRUE(reference.has_value());
    std::vector<int32_t> whole(13 * 7);
    ComputeDeepCounts(MakeDeepFrame(v, *reference), whole.data());
    std::vector<int32_t> stacked;
    for (const RowBand band : {RowBand{0, 1}, RowBand{2, 2}, RowBand{3, 6}}) {
        const DeepFrame f = MakeDeepFrame(v, *reference, band);
        std::vector<int32_t> counts(f.Pixels());
        ComputeDeepCounts(f, counts.data());
        stacked.insert(stacked.end(), counts.begin(), counts.end());
    }
    EXPECT_EQ(stacked, whole);
    // Chunks that split rows give the same counts.
    const DeepFrame f = MakeDeepFrame(v, *reference);
    std::vector<int32_t> chunked(f.Pixels());
    for (int64_t begin = 0; begin < f.Pixels(); begin += 5) {
        ASSERT_TRUE(EvaluateDeepChunk(f, begin, std::min(begin + 5, f.Pixels()), chunked.data()));
    }
    EXPECT_EQ(chunked, whole);
}

// A frame shifted by whole spacings is the picture moved: right and down by one pixel, each
// pixel has the count of its neighbour to the lower right; and its bands stack.
TEST(DeepView, ShiftedFrameMovesThePicture) {
    const DeepView v{"0", "1", "1e-300", 24, 14, 5000};
    const std::optional<DeepReference> reference = ComputeDeepReference(v, DeepPrecisionBits(v));
    ASSERT_TRUE(reference.has_value());
    std::vector<int32_t> whole(24 * 14);
    ComputeDeepCounts(MakeDeepFrame(v, *reference), whole.data());
    DeepFrame shifted = MakeDeepFrame(v, *reference);
    shifted.offsetX = 1;
    shifted.offsetY = 1;
    std::vector<int32_t> moved(24 * 14);
    ComputeDeepCounts(shifted, moved.data());
    for (int32_t row = 0; row + 1 < 14; ++row) {
        for (int32_t col = 0; col + 1 < 24; ++col) {
            EXPECT_EQ(moved[row * 24 + col], whole[(row + 1) * 24 + col + 1]) << col << " " << row;
        }
    }
    std::set<int32_t> distinct(whole.begin(), whole.end());
    EXPECT_GT(distinct.size(), 5u);

    shifted.offsetX = 0.25;
    shifted.offsetY = -0.375;
    std::vector<int32_t> quarter(24 * 14);
    ComputeDeepCounts(shifted, quarter.data());
    std::vector<int32_t> stacked;
    for (const RowBand band : {RowBand{0, 4}, RowBand{5, 13}}) {
        DeepFrame f = MakeDeepFrame(v, *reference, band);
        f.offsetX = shifted.offsetX;
        f.offsetY = shifted.offsetY;
        std::vector<int32_t> counts(f.Pixels());
        ComputeDeepCounts(f, counts.data());
        stacked.insert(stacked.end(), counts.begin(), counts.end());
    }
    EXPECT_EQ(stacked, quarter);
    EXPECT_NE(quarter, whole);
}

// Stopping

TEST(DeepStop, ReferenceOrbitEndsOnTheStop) {
    // c = -1 never escapes: without the stop the orbit would run to the limit.
    const DeepView v{"-1", "0", "1e-500", 9, 5, 2'000'000'000};
    std::atomic<bool> stop{false};
    std::vector<int64_t> progress;
    const auto report = [&](int64_t done) {
        progress.push_back(done);
        if (done >= 5000) stop = true;
    };
    EXPECT_FALSE(ComputeDeepReference(v, DeepPrecisionBits(v), &stop, report).has_value());
    ASSERT_FALSE(progress.empty());
    EXPECT_GE(progress.back(), 5000);
    EXPECT_LT(progress.back(), 6000);
    for (std::size_t k = 1; k < progress.size(); ++k) EXPECT_GT(progress[k], progress[k - 1]);
}

TEST(DeepStop, ReferenceOrbitReportsItsEnd) {
    const DeepView v{"-1", "0", "1e-500", 9, 5, 1000};
    int64_t last = 0;
    const auto reference =
        ComputeDeepReference(v, DeepPrecisionBits(v), nullptr, [&](int64_t done) { last = done; });
    ASSERT_TRUE(reference.has_value());
    EXPECT_EQ(last, 1000);
    EXPECT_EQ(reference->Length(), 1001);
    // Z alternates between exactly 0 and -1: every other value is listed as tiny.
    EXPECT_EQ(reference->tiny.size(), 501u);
}

// Every pixel of this view is inside the set, with the largest limit; its reference ends
// early, so the pixels go on by rebasing.
class DeepPassStop : public ::testing::Test {
  protected:
    DeepView view_{"-1", "0", "1e-20", 9, 5, 2'000'000'000};
    DeepView shortView_{"-1", "0", "1e-20", 9, 5, 100'000};
    DeepReference reference_ = *ComputeDeepReference(shortView_, DeepPrecisionBits(view_));
    DeepFrame frame_ = MakeDeepFrame(view_, reference_);
    std::vector<int32_t> counts_ = std::vector<int32_t>(frame_.Pixels());
};

TEST_F(DeepPassStop, StopBeforeTheFirstChunk) {
    PassControl control;
    control.stop = true;
    ComputeDeepCounts(frame_, counts_.data(), &control);
    EXPECT_TRUE(control.stopped);
    std::atomic<bool> stop{true};
    EXPECT_FALSE(EvaluateDeepChunk(frame_, 0, frame_.Pixels(), counts_.data(), &stop));
    EXPECT_FALSE(FullPrecisionCount(view_, 1, 1, 200, &stop).has_value());
}

TEST_F(DeepPassStop, StopDuringALongCount) {
    PassControl control;
    std::atomic<bool> started{false};
    auto pass = std::async(std::launch::async, [&] {
        started = true;
        ComputeDeepCounts(frame_, counts_.data(), &control);
    });
    while (!started) std::this_thread::yield();
    control.stop = true;
    // Two billion steps would take minutes; the stop ends the pass within milliseconds.
    if (pass.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
        ADD_FAILURE() << "the pass did not end on the stop";
        std::abort();
    }
    EXPECT_TRUE(control.stopped);
}

// The middle row of a three-row picture is the middle itself. Points whose orbits are
// exact in binary: the limit, |z|^2 = 4 exactly (no escape), and escapes by the rule.
struct PointCase {
    const char* re;
    const char* im;
    int32_t expected;
};

const PointCase kPoints[] = {
    {"0", "0", 100}, {"-1", "0", 100}, {"0,25", "0", 100},     {"-2", "0", 100},
    {"0", "2", 2},   {"1", "0", 3},    {"-2,5", "0", 1},       {"0", "1", 100},
    {"0,5", "0", 5}, {"3e5", "0", 1},  {"-1e-5000", "1", 100},
};

class FullPrecisionPointTest : public ::testing::TestWithParam<PointCase> {};

TEST_P(FullPrecisionPointTest, CountsByTheWindowsRule) {
    const PointCase& c = GetParam();
    const DeepView v{c.re, c.im, "1e-30", 1, 3, 100};
    EXPECT_EQ(FullPrecisionCount(v, 0, 1, 128), c.expected);
    EXPECT_EQ(FullPrecisionCount(v, 0, 1, 4000), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Points, FullPrecisionPointTest, ::testing::ValuesIn(kPoints));

// |z|^2 - 4 of the orbit's step is the exact value rounded once: against the squares and
// the sum at four times the precision, where they are exact, on orbits that stay beside
// |z| = 2 (c = -2 and a little beside it) or cross it, and orbits of few bits (c = -2,
// c = i), whose values are exact.
TEST(DeepOrbitStep, ExcessIsRoundedOnceFromTheExactValue) {
    const std::pair<const char*, const char*> points[] = {
        {"-2", "0"},
        {"-1.9999999999999999999999999999999", "0"},
        {"-2.0000000000000000001", "0"},
        {"0", "1"},
        {"0.3", "0.5"},
        {"-0.75", "0"},
        {"-0.1", "0.65"}};
    for (const auto& [re, im] : points) {
        for (const int64_t bits : {int64_t{128}, int64_t{700}}) {
            Mpfr cr(bits), ci(bits), x(64), expected(64), a(4 * bits), b(4 * bits);
            mpfr_set_str(cr.get(), re, 10, MPFR_RNDN);
            mpfr_set_str(ci.get(), im, 10, MPFR_RNDN);
            detail::OrbitStep z(bits);
            for (int n = 0; n < 40; ++n) {
                z.Step(cr.get(), ci.get());
                if (!(z.Norm() <= 16)) break;
                z.Excess(x.get());
                mpfr_sqr(a.get(), z.Re(), MPFR_RNDN);
                mpfr_sqr(b.get(), z.Im(), MPFR_RNDN);
                mpfr_add(a.get(), a.get(), b.get(), MPFR_RNDN);
                mpfr_sub_ui(a.get(), a.get(), 4, MPFR_RNDN);
                mpfr_set(expected.get(), a.get(), MPFR_RNDN);
                EXPECT_TRUE(mpfr_equal_p(x.get(), expected.get()) ||
                            (mpfr_zero_p(x.get()) && mpfr_zero_p(expected.get())))
                    << re << " + " << im << " i at " << bits << " bits, step " << n + 1;
            }
        }
    }
}

// Nuclei

// Nuclei known in closed form: z_p(c) = 0 for p = 1, 2 and the roots of z_3 / c =
// c^3 + 2 c^2 + c + 1 for p = 3. Newton's method starts a little beside each.
struct NewtonCase {
    const char* name;
    int32_t period;
    const char* startRe;
    const char* startIm;
    double re, im;  // the nucleus to a double's bits
};

const NewtonCase kNewtonCases[] = {
    {"Period1", 1, "0.01", "-0.02", 0, 0},
    {"Period2", 2, "-1.03", "0.01", -1, 0},
    {"Period3Real", 3, "-1.75", "0.001", -1.754877666246693, 0},
    {"Period3Upper", 3, "-0.12", "0.74", -0.122561166876654, 0.744861766619744},
    {"Period3Lower", 3, "-0.13", "-0.75", -0.122561166876654, -0.744861766619744},
};

class NewtonTest : public ::testing::TestWithParam<NewtonCase> {};

TEST_P(NewtonTest, SettlesOnTheNucleus) {
    const NewtonCase& c = GetParam();
    const int64_t bits = 300;
    Mpfr cr(bits), ci(bits);
    mpfr_set_str(cr.get(), c.startRe, 10, MPFR_RNDN);
    mpfr_set_str(ci.get(), c.startIm, 10, MPFR_RNDN);
    int64_t steps = 0;
    ASSERT_EQ(detail::NewtonNucleus(cr.get(), ci.get(), c.period, -280, 1'000'000, nullptr,
                                    [&](int64_t more) { steps += more; }),
              detail::Search::Found);
    EXPECT_EQ(steps % c.period, 0);
    EXPECT_NEAR(mpfr_get_d(cr.get(), MPFR_RNDN), c.re, 1e-15);
    EXPECT_NEAR(mpfr_get_d(ci.get(), MPFR_RNDN), c.im, 1e-15);
    // The closed form at the result, to nearly all of its bits.
    Mpfr pr(2 * bits), pi(2 * bits), t(2 * bits), u(2 * bits);
    if (c.period == 1) {
        mpfr_set(pr.get(), cr.get(), MPFR_RNDN);
        mpfr_set(pi.get(), ci.get(), MPFR_RNDN);
    } else if (c.period == 2) {
        mpfr_add_ui(pr.get(), cr.get(), 1, MPFR_RNDN);
        mpfr_set(pi.get(), ci.get(), MPFR_RNDN);
    } else {
        // ((c + 2) c + 1) c + 1 by Horner's rule, complex.
        mpfr_add_ui(pr.get(), cr.get(), 2, MPFR_RNDN);
        mpfr_set(pi.get(), ci.get(), MPFR_RNDN);
        for (int k = 0; k < 2; ++k) {
            mpfr_mul(t.get(), pr.get(), cr.get(), MPFR_RNDN);
            mpfr_mul(u.get(), pi.get(), ci.get(), MPFR_RNDN);
            mpfr_sub(t.get(), t.get(), u.get(), MPFR_RNDN);
            mpfr_mul(u.get(), pr.get(), ci.get(), MPFR_RNDN);
            mpfr_fma(pi.get(), pi.get(), cr.get(), u.get(), MPFR_RNDN);
            mpfr_add_ui(pr.get(), t.get(), 1, MPFR_RNDN);
        }
    }
    mpfr_hypot(t.get(), pr.get(), pi.get(), MPFR_RNDN);
    EXPECT_TRUE(mpfr_zero_p(t.get()) || mpfr_get_exp(t.get()) < -270) << c.name;
}

INSTANTIATE_TEST_SUITE_P(ClosedForms, NewtonTest, ::testing::ValuesIn(kNewtonCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Beside the minibrot of period 251 the ball method finds its period, and Newton's method
// the nucleus the tests' own loop finds, to the pixel spacing's 2^-kNucleusMarginBits.
TEST(DeepNucleus, FindsTheMinibrotBesideTheMiddle) {
    DeepView v = NearNucleus("3e-301", 1.5, -0.8);
    if (HasFailure()) return;
    v.width = 17;
    v.height = 9;
    v.maxit = 5000;
    const int64_t bits = DeepPrecisionBits(v);
    const DeepNucleusSearch search = FindDeepNucleus(v, bits);
    ASSERT_TRUE(search.nucleus.has_value());
    EXPECT_FALSE(search.stopped);
    EXPECT_EQ(search.nucleus->period, 251);
    Mpfr expectedRe(bits), expectedIm(bits), re(bits), im(bits), d(bits);
    std::string start = v.re;
    std::replace(start.begin(), start.end(), ',', '.');
    Nucleus(start.c_str(), "0", 251, bits, expectedRe.get(), expectedIm.get());
    detail::ReadDecimal(re.get(), search.nucleus->re);
    detail::ReadDecimal(im.get(), search.nucleus->im);
    mpfr_sub(re.get(), re.get(), expectedRe.get(), MPFR_RNDN);
    mpfr_sub(im.get(), im.get(), expectedIm.get(), MPFR_RNDN);
    mpfr_hypot(d.get(), re.get(), im.get(), MPFR_RNDN);
    // The spacing is 7.5e-302, about 2^-1000.
    EXPECT_TRUE(mpfr_zero_p(d.get()) || mpfr_get_exp(d.get()) < -1000 - kNucleusMarginBits + 4);
    // The reference of one period: Z_251 is 0 to the last bits of C times |dz/dc| (about
    // 2^-1071 times 2^500), far below the values a double pair holds.
    const std::optional<DeepReference> r =
        ComputeDeepReference(v, bits, nullptr, {}, &*search.nucleus);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->Length(), 252);
    ASSERT_FALSE(r->tiny.empty());
    EXPECT_EQ(r->tiny.back().index, 251);
    EXPECT_LT(r->tiny.back().exponent, -500);
    // The middle's offset from it: 1.5 - 0.8 i in units of 1e-301.
    EXPECT_NEAR(std::ldexp(r->offsetRe, static_cast<int>(r->offsetExponent)) * 1e301, 1.5, 1e-9);
    EXPECT_NEAR(std::ldexp(r->offsetIm, static_cast<int>(r->offsetExponent)) * 1e301, -0.8, 1e-9);
}

// Where no nucleus is found the reference stays at the middle: an orbit that leaves before
// the ball around it holds 0, and a nucleus that lies outside the picture (c = i at 1e-100:
// period 267, 1.03e-100 above the middle, the picture's half height 1.003e-100).
TEST(DeepNucleus, NoneFoundLeavesTheMiddle) {
    for (const DeepView& v : {DeepView{"3", "1", "1e-20", 16, 9, 1000},
                              DeepView{"0", "1", "1e-100", 640, 360, 20000}}) {
        const int64_t bits = DeepPrecisionBits(v);
        const DeepNucleusSearch search = FindDeepNucleus(v, bits);
        EXPECT_FALSE(search.nucleus.has_value()) << v.re;
        EXPECT_FALSE(search.stopped);
        const std::optional<DeepReference> r = ComputeDeepReference(v, bits);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->period, 0);
        EXPECT_EQ(r->offsetRe, 0);
        EXPECT_EQ(r->offsetIm, 0);
    }
    // A picture a tenth taller holds that nucleus.
    const DeepView taller{"0", "1", "1,1e-100", 640, 360, 20000};
    const DeepNucleusSearch search = FindDeepNucleus(taller, DeepPrecisionBits(taller));
    ASSERT_TRUE(search.nucleus.has_value());
    EXPECT_EQ(search.nucleus->period, 267);
}

// Inside the main cardioid, far from its nucleus 0, the ball of a tiny radius never holds
// 0: without the stop the search would run to the limit.
TEST(DeepStop, NucleusSearchEndsOnTheStop) {
    const DeepView v{"-0,1", "0,05", "1e-30", 9, 5, 2'000'000'000};
    std::atomic<bool> stop{false};
    std::vector<int64_t> progress;
    const auto report = [&](int64_t done) {
        progress.push_back(done);
        if (done >= 5000) stop = true;
    };
    const DeepNucleusSearch search = FindDeepNucleus(v, DeepPrecisionBits(v), &stop, report);
    EXPECT_TRUE(search.stopped);
    EXPECT_FALSE(search.nucleus.has_value());
    ASSERT_FALSE(progress.empty());
    EXPECT_GE(progress.back(), 5000);
    EXPECT_LT(progress.back(), 6000);
    for (std::size_t k = 1; k < progress.size(); ++k) EXPECT_GT(progress[k], progress[k - 1]);
}

// Newton's rounds look at the stop flag too: a period of a million steps a round.
TEST(DeepStop, NewtonEndsOnTheStop) {
    Mpfr cr(200), ci(200);
    mpfr_set_d(cr.get(), -0.1, MPFR_RNDN);
    mpfr_set_d(ci.get(), 0.05, MPFR_RNDN);
    std::atomic<bool> stop{false};
    int64_t steps = 0;
    const auto made = [&](int64_t more) {
        steps += more;
        if (steps >= 5000) stop = true;
    };
    EXPECT_EQ(detail::NewtonNucleus(cr.get(), ci.get(), 1'000'000, -180, INT64_MAX, &stop, made),
              detail::Search::Stopped);
    EXPECT_LT(steps, 6000);
}

// A row on the real axis under a middle off it

struct AxisCase {
    const char* im;
    const char* radius;
    int32_t height;
    int32_t row;  // -1: none
};

// y = im + ((height - 1) / 2 - row) 2 radius / (height - 1) = 0, in exact arithmetic, also
// where the texts are no binary fractions.
const AxisCase kAxisCases[] = {
    // 3 2^-62 and 2^-60 written out: the spacing is 2^-62.
    {"6.5052130349130266040447168052196502685546875e-19",
     "8.67361737988403547205962240695953369140625e-19", 9, 7},
    {"0,1", "0.1", 3, 2},
    {"-0.1", "0.1", 3, 0},
    {"0.1", "0.3", 4, 2},
    {"0.1", "0.3", 5, -1},
    {"1e-5", "1e-5", 2, 1},
    {"0.25e-3000", "1E-3000", 9, 5},
    {"-0000.0250e-2999", "100e-3002", 9, 3},
    {"1.5e-5", "1e-5", 9, -1},  // above the top row
    {"0", "1", 9, -1},          // the middle on the axis: its reference is real already
    {"-0,000e-99", "1", 9, -1},
    {"1", "1e-400", 9, -1},
    {"1e-1000000", "1", 9, -1},  // far below a row's height
    {"0.1000000000000000000000000000000000000000000000001", "0.1", 3, -1},
};

class AxisRowTest : public ::testing::TestWithParam<AxisCase> {};

TEST_P(AxisRowTest, FindsTheRowExactly) {
    const AxisCase& c = GetParam();
    const std::optional<int32_t> row = AxisRow({"-1", c.im, c.radius, 5, c.height, 100});
    EXPECT_EQ(row.value_or(-1), c.row) << c.im << " " << c.radius << " " << c.height;
}

INSTANTIATE_TEST_SUITE_P(Texts, AxisRowTest, ::testing::ValuesIn(kAxisCases));

// Beside the antenna toward -2 the points of the axis are in the set (the whole segment
// -2 .. 1/4 is) and those beside it escape. The middle, at im = 3 spacings, is off the
// axis, and row 7 lies exactly on it; every pixel of that row must count as the
// full-precision loop does, whatever the bands.
class AxisRowView : public ::testing::Test {
  protected:
    static constexpr int32_t kAxis = 7;
    void SetUp() override {
        view_ = {"-1.99", kAxisCases[0].im, kAxisCases[0].radius, 16, 9, 3000};
        ASSERT_EQ(AxisRow(view_), kAxis);
        bits_ = DeepPrecisionBits(view_);
        reference_ = ComputeDeepReference(view_, bits_);
        axisReference_ = ComputeDeepReference(AxisView(view_), bits_);
        ASSERT_TRUE(reference_ && axisReference_);
    }

    std::vector<int32_t> Counts(RowBand band, const DeepReference* axis,
                                std::vector<int32_t>* reported = nullptr) const {
        const DeepFrame f = MakeDeepFrame(view_, *reference_, band, axis);
        std::vector<int32_t> counts(f.Pixels(), -1);
        PassControl control;
        if (reported != nullptr) control.rowDone = [&](int32_t row) { reported->push_back(row); };
        ComputeDeepCounts(f, counts.data(), &control);
        EXPECT_FALSE(control.stopped);
        return counts;
    }

    DeepView view_;
    int64_t bits_ = 0;
    std::optional<DeepReference> reference_, axisReference_;
};

TEST_F(AxisRowView, CountsAsFullPrecisionDoes) {
    std::vector<int32_t> reported;
    const std::vector<int32_t> counts = Counts({}, &*axisReference_, &reported);
    std::sort(reported.begin(), reported.end());
    EXPECT_EQ(reported, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    std::set<int32_t> rowAbove;
    for (int32_t col = 0; col < view_.width; ++col) {
        const int32_t full = *FullPrecisionCount(view_, col, kAxis, bits_);
        EXPECT_EQ(full, *FullPrecisionCount(view_, col, kAxis, bits_ + 64));
        EXPECT_EQ(counts[int64_t{kAxis} * view_.width + col], full) << "column " << col;
        rowAbove.insert(counts[int64_t{kAxis - 1} * view_.width + col]);
    }
    // The row above escapes: the axis row is where the picture changes.
    EXPECT_EQ(rowAbove.count(view_.maxit), 0u);
}

// Bands cut at the axis row or holding it inside stack into the whole picture; the rows
// beside it are the middle's reference's, as without the axis row's own.
TEST_F(AxisRowView, BandsStackAroundTheAxisRow) {
    const std::vector<int32_t> whole = Counts({}, &*axisReference_);
    const std::vector<int32_t> plain = Counts({}, nullptr);
    for (const std::vector<RowBand>& bands :
         {std::vector<RowBand>{{0, 6}, {7, 7}, {8, 8}}, {{0, 7}, {8, 8}}, {{0, 3}, {4, 8}}}) {
        std::vector<int32_t> stacked;
        for (const RowBand band : bands) {
            const std::vector<int32_t> counts = Counts(band, &*axisReference_);
            stacked.insert(stacked.end(), counts.begin(), counts.end());
        }
        EXPECT_EQ(stacked, whole);
    }
    for (int64_t i = 0; i < static_cast<int64_t>(whole.size()); ++i) {
        if (i / view_.width != kAxis) {
            EXPECT_EQ(whole[i], plain[i]) << "pixel " << i;
        }
    }
}

// What the row's own reference mends: from the middle's alone, differences off the axis
// let some of the row's orbits escape.
TEST_F(AxisRowView, MiddlesReferenceAloneGetsTheRowWrong) {
    const std::vector<int32_t> plain = Counts({}, nullptr);
    int32_t wrong = 0;
    for (int32_t col = 0; col < view_.width; ++col) {
        wrong += plain[int64_t{kAxis} * view_.width + col] !=
                 *FullPrecisionCount(view_, col, kAxis, bits_);
    }
    EXPECT_GT(wrong, 0);
}

}  // namespace
}  // namespace deep
