// The skip table: its merges against direct composition, its bound against the l steps
// recomputed in MPFR, and skipping against every step on a table of views, on every
// instruction set.
#include "deep/skip.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "deep/deep.h"
#include "deep/deep_mpfr.h"
#include "deep/skip_apply.h"
#include "render/kernel_testing.h"
#include "render/same_counts.h"
#include "support/checked_build.h"

namespace deep {
namespace {

using detail::Ext;
using detail::Mpfr;

using testing_support::kCheckedBuild;
using testing_support::Sampled;

constexpr int64_t kBits = 320;

// The public location e227 of rust-fractal-core's locations/ (zoom 5e227, limit 1 200 000):
// its pixels live more than a million iterations.
constexpr const char* kE227Re =
    "-0.749624497378761682078626204268361386845295278123640257544815714245582864796728016987"
    "502039767791356081486877471965951748581253882975777885730827532104698067397213779012974"
    "511726247624509405298147130483778736122972203130169470392874699999999999999989999999999"
    "999999999999499999999999999999980";
constexpr const char* kE227Im =
    "0.0342701087404601694517295154574947486805153467243911185317485473837059577293593017184"
    "299977871322279421545343662899820059191420820763267478078097849678484380769051040182930"
    "130906954219841357439242588516636723119208741633849706549550999999999999999900000000000"
    "00000000000000000000000000000000";

// Beside the public location safari of rust-fractal-core's locations/, its middle to 80
// digits: at a radius of 1e-60 the nucleus found near the middle has period 4099, and the
// pixels live through its end once or twice.
constexpr const char* kSafariRe =
    "0.27533764774673799358866712482462788156671406989542628591627436306743751013023030";
constexpr const char* kSafariIm =
    "0.006759649405327850670181700456194929502189750234614304846357269137106731032582471";

// 1e-450 beside that nucleus (Newton's result at 1800 bits): the middle's orbit comes within
// 2^-1362 of 0 at every multiple of the period, tiny values below a double's range that a
// skip from a difference far below them passes.
constexpr const char* kBesideNucleusRe =
    "0.275337647746737993588667124824627881566714069895426285916274363067437509934139127834"
    "56692144920734650134939889799791037109281120927116238245201601659226926126161619245051"
    "65818793467007046901476925204977237912337658133780267409507921308307764402268992939181"
    "67831799979066495214741897552674544319504505783819760183038608713612670227694463726588"
    "46910031160148257580246298371287789576724093875309529999847462747891873735356322019870"
    "86396383779924937991424040143287801505565165659788346057124826187325730385528778366125"
    "798233";
constexpr const char* kBesideNucleusIm =
    "0.006759649405327850670181700456194929502189750234614304846357269137106730807072789532"
    "28169616091333084547863988404789763209140547560614960977570032327852049847801519177380"
    "30336329215675922977325463331685968849615467275069325918257878591069377682462260032448"
    "31610787327143680605298541323367728312684240593056477070279625183865586051756319957224"
    "63024017555805717791272826317525932642898947867396148807314956571403450879967244568562"
    "97864331524907945556161934428749838429152067645534145092026087899304789802440134550481"
    "025387";

// MPFR values of a pair and of the magnitude of a difference.
struct Complex {
    Mpfr re{kBits}, im{kBits};
};

void Set(Complex& z, const Ext& x) {
    mpfr_set_d(z.re.get(), x.re, MPFR_RNDN);
    mpfr_mul_2si(z.re.get(), z.re.get(), static_cast<long>(x.exp), MPFR_RNDN);
    mpfr_set_d(z.im.get(), x.im, MPFR_RNDN);
    mpfr_mul_2si(z.im.get(), z.im.get(), static_cast<long>(x.exp), MPFR_RNDN);
}

// |a - b| in MPFR, into d.
void Distance(const Complex& a, const Complex& b, mpfr_ptr d) {
    Mpfr x(kBits), y(kBits);
    mpfr_sub(x.get(), a.re.get(), b.re.get(), MPFR_RNDN);
    mpfr_sub(y.get(), a.im.get(), b.im.get(), MPFR_RNDN);
    mpfr_hypot(d, x.get(), y.get(), MPFR_RNDU);
}

void SetMagnitude(mpfr_ptr x, detail::SkipMagnitude m) {
    mpfr_set_d(x, m.m, MPFR_RNDN);
    mpfr_mul_2si(x, x, static_cast<long>(m.e), MPFR_RNDN);
}

// Z_k exactly as the reference holds it: its pair, times 2^e where it is tiny.
void SetZ(const DeepReference& r, int32_t k, Complex& z) {
    const auto tiny = std::lower_bound(
        r.tiny.begin(), r.tiny.end(), k,
        [](const DeepReference::Tiny& t, int32_t index) { return t.index < index; });
    const int64_t e = tiny != r.tiny.end() && tiny->index == k ? tiny->exponent : 0;
    Set(z, Ext{r.orbit[2 * k], r.orbit[2 * k + 1], e});
}

// A = product of 2 Z_k and B (B <- 2 Z_k B + 1) over the steps from s, exactly enough.
void Compose(const DeepReference& r, int32_t s, int32_t length, Complex& a, Complex& b) {
    mpfr_set_ui(a.re.get(), 1, MPFR_RNDN);
    mpfr_set_zero(a.im.get(), 1);
    mpfr_set_zero(b.re.get(), 1);
    mpfr_set_zero(b.im.get(), 1);
    Mpfr t(kBits), u(kBits);
    Complex z;
    for (int32_t k = s; k < s + length; ++k) {
        SetZ(r, k, z);
        mpfr_mul_2ui(z.re.get(), z.re.get(), 1, MPFR_RNDN);
        mpfr_mul_2ui(z.im.get(), z.im.get(), 1, MPFR_RNDN);
        for (Complex* x : {&a, &b}) {
            mpfr_mul(t.get(), x->re.get(), z.re.get(), MPFR_RNDN);
            mpfr_mul(u.get(), x->im.get(), z.im.get(), MPFR_RNDN);
            mpfr_sub(t.get(), t.get(), u.get(), MPFR_RNDN);
            mpfr_mul(u.get(), x->im.get(), z.re.get(), MPFR_RNDN);
            mpfr_set(x->im.get(), u.get(), MPFR_RNDN);
            mpfr_mul(u.get(), x->re.get(), z.im.get(), MPFR_RNDN);
            mpfr_add(x->im.get(), x->im.get(), u.get(), MPFR_RNDN);
            mpfr_set(x->re.get(), t.get(), MPFR_RNDN);
        }
        mpfr_add_ui(b.re.get(), b.re.get(), 1, MPFR_RNDN);
    }
}

DeepView Sized(DeepView v, int32_t width, int32_t height, int32_t maxit) {
    v.width = width;
    v.height = height;
    v.maxit = maxit;
    return v;
}

// A reference whose steps A and B grow and shrink: beside the cusp 1/4, long-lived orbits.
const DeepReference& CuspReference() {
    static const DeepReference r = [] {
        const DeepView v = Sized({"0,250000002", "0", "1e-10"}, 16, 9, 71000);
        return *ComputeDeepReference(v, DeepPrecisionBits(v));
    }();
    return r;
}

// Merges of single steps, one after the other, against the steps composed in MPFR: A and
// B lie within the entry's ea and eb of the exact products; and each entry of the table is
// the merge of its two halves.
TEST(SkipTable, MergesAsDirectComposition) {
    const DeepReference& r = CuspReference();
    const double* orbit = r.orbit.data();
    for (const int32_t s : {1, 500, 30000}) {
        SkipEntry e = detail::SingleStep(orbit[2 * s], orbit[2 * s + 1]);
        for (int32_t length = 2; length <= 300; ++length) {
            const int32_t k = s + length - 1;
            e = detail::MergeSkips(e, detail::SingleStep(orbit[2 * k], orbit[2 * k + 1]),
                                   std::hypot(orbit[2 * k], orbit[2 * k + 1]), false);
            if (length % 37 != 0 && length != 300) continue;
            Complex a, b, ca, cb;
            Compose(r, s, length, a, b);
            Set(ca, Ext{e.ar, e.ai, e.ae});
            Set(cb, Ext{e.br, e.bi, e.be});
            Mpfr d(kBits), bound(kBits);
            Distance(a, ca, d.get());
            SetMagnitude(bound.get(), {static_cast<double>(e.ea.m), e.ea.e});
            EXPECT_LE(mpfr_cmp(d.get(), bound.get()), 0) << "A from " << s << ", " << length;
            Distance(b, cb, d.get());
            SetMagnitude(bound.get(), {static_cast<double>(e.eb.m), e.eb.e});
            EXPECT_LE(mpfr_cmp(d.get(), bound.get()), 0) << "B from " << s << ", " << length;
            // A merge that is no better than rounding would prove nothing.
            EXPECT_TRUE(e.usable);
        }
    }
    const std::optional<SkipTable> table = ComputeSkipTable(r);
    ASSERT_TRUE(table.has_value());
    ASSERT_GE(table->Levels(), 3);
    for (int level = kSkipMinLevel + 1; level < kSkipMinLevel + table->Levels(); ++level) {
        for (int32_t s = 1; table->At(level, s) != nullptr; s += int32_t{1} << level) {
            const int32_t middle = s + (int32_t{1} << (level - 1));
            const SkipEntry merged =
                detail::MergeSkips(*table->At(level - 1, s), *table->At(level - 1, middle),
                                   std::hypot(orbit[2 * middle], orbit[2 * middle + 1]), false);
            const SkipEntry& e = *table->At(level, s);
            EXPECT_EQ(merged.ar, e.ar);
            EXPECT_EQ(merged.ai, e.ai);
            EXPECT_EQ(merged.br, e.br);
            EXPECT_EQ(merged.p.m, e.p.m);
            EXPECT_EQ(merged.cx.e, e.cx.e);
            // Every entry checked against a composition of its own length too.
            Complex a, b, ca;
            Compose(r, s, int32_t{1} << level, a, b);
            Set(ca, Ext{e.ar, e.ai, e.ae});
            Mpfr d(kBits), bound(kBits);
            Distance(a, ca, d.get());
            SetMagnitude(bound.get(), {static_cast<double>(e.ea.m), e.ea.e});
            EXPECT_LE(mpfr_cmp(d.get(), bound.get()), 0) << "level " << level << " from " << s;
        }
    }
    // The whole reference from index 1 at once, 71 000 steps, a length of no level.
    ASSERT_NE(table->Whole(), nullptr);
    EXPECT_EQ(table->WholeLength(), r.Length() - 2);
    const SkipEntry& whole = *table->Whole();
    EXPECT_TRUE(whole.usable);
    Complex a, b, ca, cb;
    Compose(r, 1, table->WholeLength(), a, b);
    Set(ca, Ext{whole.ar, whole.ai, whole.ae});
    Set(cb, Ext{whole.br, whole.bi, whole.be});
    Mpfr d(kBits), bound(kBits);
    Distance(a, ca, d.get());
    SetMagnitude(bound.get(), {static_cast<double>(whole.ea.m), whole.ea.e});
    EXPECT_LE(mpfr_cmp(d.get(), bound.get()), 0) << "A of the whole reference";
    Distance(b, cb, d.get());
    SetMagnitude(bound.get(), {static_cast<double>(whole.eb.m), whole.eb.e});
    EXPECT_LE(mpfr_cmp(d.get(), bound.get()), 0) << "B of the whole reference";
}

// A set stop flag ends the table's build with nothing. Unstopped, the first level's entries
// (made on all cores) are each the steps composed in MPFR, the last one included.
TEST(SkipTable, StopsWhenAskedAndMakesEveryFirstEntry) {
    const DeepReference& r = CuspReference();
    std::atomic<bool> stop{true};
    EXPECT_FALSE(ComputeSkipTable(r, &stop).has_value());
    stop = false;
    const std::optional<SkipTable> table = ComputeSkipTable(r, &stop);
    ASSERT_TRUE(table.has_value());
    constexpr int32_t kFirst = 1 << kSkipMinLevel;
    const int32_t count = (r.Length() - 2) / kFirst;
    ASSERT_GE(count, 60);
    EXPECT_EQ(table->At(kSkipMinLevel, 1 + count * kFirst), nullptr);
    for (int32_t j = 0; j < count; ++j) {
        const SkipEntry* e = table->At(kSkipMinLevel, 1 + j * kFirst);
        ASSERT_NE(e, nullptr) << j;
        EXPECT_TRUE(e->usable) << j;
        Complex a, b, ca;
        Compose(r, 1 + j * kFirst, kFirst, a, b);
        Set(ca, Ext{e->ar, e->ai, e->ae});
        Mpfr d(kBits), bound(kBits);
        Distance(a, ca, d.get());
        SetMagnitude(bound.get(), {static_cast<double>(e->ea.m), e->ea.e});
        EXPECT_LE(mpfr_cmp(d.get(), bound.get()), 0) << "entry " << j;
    }
}

// The l steps recomputed in MPFR from delta at the skip's start, with the reference's
// doubles as the exact Z: the difference from the skip's result stays within its bound,
// and no z strictly inside comes near |z| = 2 or nearer 0 than its difference.
struct BoundCase {
    const char* name;
    DeepView view;
    bool acrossTiny = false;  // skips pass tiny reference values
};

class SkipBoundTest : public ::testing::TestWithParam<BoundCase> {};

TEST_P(SkipBoundTest, NeverBroken) {
    const DeepView& v = GetParam().view;
    const DeepReference r = *ComputeDeepReference(v, DeepPrecisionBits(v));
    const SkipTable table = *ComputeSkipTable(r);
    const DeepFrame f = MakeDeepFrame(v, r);
    int accepted = 0, acrossTiny = 0, beyondTheLastRounding = 0;
    // The pixels at the corners and one near the middle, from Z_1 where delta = delta_c,
    // from deltas 2^20 and 2^40 times larger, and from the largest that the entry takes,
    // where its terms left out pass 2^-53 of the result.
    for (const auto& [kx, ky] : {std::pair{-7.5, 4.0}, {7.5, -4.0}, {0.5, 1.0}}) {
        Ext dc{kx * f.spacing, ky * f.spacing, f.spacingExponent};
        const double larger = std::max(std::fabs(dc.re), std::fabs(dc.im));
        int k = 0;
        std::frexp(larger, &k);
        dc = {std::ldexp(dc.re, -k), std::ldexp(dc.im, -k), dc.exp + k};
        for (int level = kSkipMinLevel; level < kSkipMinLevel + table.Levels(); ++level) {
            const SkipEntry* e = table.At(level, 1);
            // Up to 2^16 steps in MPFR (2^13 in the checked build and under emulation).
            if (e == nullptr || level > (Sampled() ? 13 : 16)) break;
            int64_t largest = -1;
            for (int64_t grow = 0; dc.exp + grow < -40; ++grow) {
                if (detail::TrySkip(*e, Ext{dc.re, dc.im, dc.exp + grow}, dc).accepted) {
                    largest = grow;
                }
            }
            for (const int64_t grow : {int64_t{0}, int64_t{20}, int64_t{40}, largest}) {
                if (grow < 0) continue;
                const Ext delta{dc.re, dc.im, dc.exp + grow};
                const detail::SkipTry t = detail::TrySkip(*e, delta, dc);
                if (!t.accepted) continue;
                ++accepted;
                const int32_t end = 1 + (int32_t{1} << level);
                acrossTiny += std::any_of(r.tiny.begin(), r.tiny.end(), [&](const auto& tiny) {
                    return tiny.index > 1 && tiny.index < end;
                });
                Complex d, c, z, zk, approx;
                Set(d, delta);
                Set(c, dc);
                Mpfr tr(kBits), ti(kBits), u(kBits), w(kBits), nr(kBits), size(kBits), zsize(kBits);
                // |A_k| after k steps, and the sum of |delta_k| / |A_k|: the plain steps'
                // rounding bound is 2^-53 |A_l| times the sum, as |A_k->l| = |A_l| / |A_k|.
                Mpfr absA(kBits), sum(kBits), share(kBits);
                mpfr_set_ui(absA.get(), 1, MPFR_RNDN);
                mpfr_set_zero(sum.get(), 1);
                const int32_t length = int32_t{1} << level;
                for (int32_t m = 1; m < 1 + length; ++m) {
                    SetZ(r, m, zk);
                    if (m > 1) {
                        // Strictly inside: |Z + delta| below 2 and above |delta|.
                        mpfr_add(z.re.get(), d.re.get(), zk.re.get(), MPFR_RNDN);
                        mpfr_add(z.im.get(), d.im.get(), zk.im.get(), MPFR_RNDN);
                        mpfr_hypot(zsize.get(), z.re.get(), z.im.get(), MPFR_RNDN);
                        mpfr_hypot(size.get(), d.re.get(), d.im.get(), MPFR_RNDN);
                        ASSERT_LT(mpfr_cmp_d(zsize.get(), 2 - 0x1p-31), 0) << m;
                        ASSERT_GT(mpfr_cmp(zsize.get(), size.get()), 0) << m;
                    }
                    // delta <- delta (2 Z + delta) + delta_c
                    mpfr_mul_2ui(tr.get(), zk.re.get(), 1, MPFR_RNDN);
                    mpfr_mul_2ui(ti.get(), zk.im.get(), 1, MPFR_RNDN);
                    mpfr_add(tr.get(), tr.get(), d.re.get(), MPFR_RNDN);
                    mpfr_add(ti.get(), ti.get(), d.im.get(), MPFR_RNDN);
                    mpfr_mul(u.get(), d.re.get(), tr.get(), MPFR_RNDN);
                    mpfr_mul(w.get(), d.im.get(), ti.get(), MPFR_RNDN);
                    mpfr_sub(nr.get(), u.get(), w.get(), MPFR_RNDN);
                    mpfr_mul(u.get(), d.re.get(), ti.get(), MPFR_RNDN);
                    mpfr_mul(w.get(), d.im.get(), tr.get(), MPFR_RNDN);
                    mpfr_add(d.im.get(), u.get(), w.get(), MPFR_RNDN);
                    mpfr_add(d.im.get(), d.im.get(), c.im.get(), MPFR_RNDN);
                    mpfr_add(d.re.get(), nr.get(), c.re.get(), MPFR_RNDN);
                    mpfr_hypot(share.get(), zk.re.get(), zk.im.get(), MPFR_RNDN);
                    mpfr_mul_2ui(share.get(), share.get(), 1, MPFR_RNDN);
                    mpfr_mul(absA.get(), absA.get(), share.get(), MPFR_RNDN);
                    mpfr_hypot(share.get(), d.re.get(), d.im.get(), MPFR_RNDN);
                    mpfr_div(share.get(), share.get(), absA.get(), MPFR_RNDN);
                    mpfr_add(sum.get(), sum.get(), share.get(), MPFR_RNDN);
                }
                if (t.plainRounding.m != 0) {
                    ++beyondTheLastRounding;
                    mpfr_mul(sum.get(), sum.get(), absA.get(), MPFR_RNDN);
                    mpfr_mul_2si(sum.get(), sum.get(), -53, MPFR_RNDN);
                    Mpfr claimed(kBits);
                    SetMagnitude(claimed.get(), t.plainRounding);
                    EXPECT_LE(mpfr_cmp(claimed.get(), sum.get()), 0)
                        << "level " << level << ", delta 2^" << grow << " delta_c";
                }
                Set(approx, t.delta);
                Mpfr error(kBits), bound(kBits), rounding(kBits);
                Distance(d, approx, error.get());
                SetMagnitude(bound.get(), t.left);
                SetMagnitude(rounding.get(), t.rounding);
                mpfr_add(bound.get(), bound.get(), rounding.get(), MPFR_RNDU);
                EXPECT_LE(mpfr_cmp(error.get(), bound.get()), 0)
                    << "level " << level << ", delta 2^" << grow << " delta_c, pixel " << kx << ", "
                    << ky;
            }
        }
    }
    // Skips taken, also beyond the last plain step's rounding, or the test proved nothing.
    EXPECT_GE(accepted, 1);
    EXPECT_GE(beyondTheLastRounding, 1);
    if (GetParam().acrossTiny) {
        EXPECT_GE(acrossTiny, 1);
    }
}

const BoundCase kBoundCases[] = {
    {"Cusp1e100", Sized({"0,250000002", "0", "1e-100"}, 16, 9, 71000)},
    // Far below a double's range: the differences carry exponents of their own.
    {"Cusp1e400", Sized({"0,250000002", "0", "1e-400"}, 16, 9, 71000)},
    {"E227", Sized({kE227Re, kE227Im, "4e-228"}, 16, 9, 1200000)},
    {"TinyInside1e500", Sized({kBesideNucleusRe, kBesideNucleusIm, "1e-500"}, 16, 9, 20000), true},
};

INSTANTIATE_TEST_SUITE_P(Views, SkipBoundTest, ::testing::ValuesIn(kBoundCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Skipping against every step on a table of views: every pixel counts as every step does,
// or is sensitive: its exact count changes within 2^-30 pixel spacings of its point, as the
// plain full-precision loop shows at nearby points. The vector lanes give the scalar
// loop's counts with skipping too, on every instruction set.
struct ViewCase {
    const char* name;
    DeepView view;
    bool skips;              // some iterations are skipped
    int sensitiveChecks;     // differing pixels proved sensitive (the others are sampled out)
    bool atNucleus = false;  // from a reference of one period at the nucleus found
};

const ViewCase kViewCases[] = {
    {"Seahorse1e14",
     Sized({"-0.743643887037158704752191506114774", "0.131825904205311970493132056385139", "1e-14"},
           16, 9, 20000),
     false, 3},
    {"MisiurewiczI1e300", Sized({"0", "1", "1e-300"}, 16, 9, 5000), false, 3},
    {"MisiurewiczI1e1000", Sized({"0", "1", "1e-1000"}, 16, 9, 5000), true, 3},
    // Orbits beside |z| = 2 for thousands of steps: no skip can pass them.
    {"Tip1e3000", Sized({"-2", "1,3e-3000", "1E-3000"}, 16, 9, 8000), false, 2},
    {"TinyEveryOtherStep1e400", Sized({"-1", "0", "1e-400"}, 16, 9, 1500), false, 2},
    {"BesideTheCusp1e100", Sized({"0,250000002", "0", "1e-100"}, 16, 9, 71000), true, 2},
    // Far below a double's range.
    {"BesideTheCusp1e400", Sized({"0,250000002", "0", "1e-400"}, 16, 9, 71000), true, 2},
    // Pixels that live more than a million iterations.
    {"E227", Sized({kE227Re, kE227Im, "4e-228"}, 16, 9, 1200000), true, 1},
    // A nucleus of period 4099: the pixels skip all of it at once and rebase at its end.
    {"Nucleus4099", Sized({kSafariRe, kSafariIm, "1e-60"}, 16, 9, 20000), true, 2, true},
    // Skips across tiny reference values; every pixel is in the minibrot.
    {"TinyInside1e500", Sized({kBesideNucleusRe, kBesideNucleusIm, "1e-500"}, 16, 9, 20000), true,
     2},
};

// A view's reference, table, and the scalar loop's counts with and without skipping, made
// once for all tests.
struct Rendered {
    DeepReference reference;
    SkipTable table;
    std::vector<int32_t> every, skipping;
    int64_t skipped = 0;
};

const Rendered& RenderedOf(const ViewCase& c) {
    static std::map<std::string, std::unique_ptr<Rendered>> made;
    std::unique_ptr<Rendered>& r = made[c.name];
    if (r == nullptr) {
        r = std::make_unique<Rendered>();
        const int64_t bits = DeepPrecisionBits(c.view);
        const std::optional<DeepNucleus> nucleus =
            c.atNucleus ? FindDeepNucleus(c.view, bits).nucleus : std::nullopt;
        EXPECT_EQ(nucleus.has_value(), c.atNucleus);
        r->reference =
            *ComputeDeepReference(c.view, bits, nullptr, {}, nucleus ? &*nucleus : nullptr);
        r->table = *ComputeSkipTable(r->reference);
        DeepFrame f = MakeDeepFrame(c.view, r->reference);
        r->every.assign(f.Pixels(), -1);
        r->skipping.assign(f.Pixels(), -1);
        EXPECT_TRUE(EvaluateDeepChunk(f, 0, f.Pixels(), r->every.data()));
        std::atomic<int64_t> skipped{0};
        f.skip = &r->table;
        f.skipped = &skipped;
        EXPECT_TRUE(EvaluateDeepChunk(f, 0, f.Pixels(), r->skipping.data()));
        r->skipped = skipped.load();
    }
    return *r;
}

// Whether the exact count of the pixel changes within 2^-30 spacings of its point: at the
// point and moved so far along either axis, the plain full-precision loop at 64 bits more
// than the reference's.
bool Sensitive(const DeepView& v, int32_t col, int32_t row) {
    const int64_t bits = DeepPrecisionBits(v) + 64;
    const std::optional<int32_t> here = FullPrecisionCount(v, col, row, bits);
    for (const bool alongRe : {true, false}) {
        for (const double side : {-1.0, 1.0}) {
            Mpfr x(bits + 64), shift(bits + 64);
            detail::ReadDecimal(x.get(), alongRe ? v.re : v.im);
            detail::ReadDecimal(shift.get(), v.radius);
            mpfr_mul_d(shift.get(), shift.get(), 2.0 * side / (v.height - 1), MPFR_RNDN);
            mpfr_mul_2si(shift.get(), shift.get(), -30, MPFR_RNDN);
            mpfr_add(x.get(), x.get(), shift.get(), MPFR_RNDN);
            DeepView moved = v;
            (alongRe ? moved.re : moved.im) = detail::WriteDecimal(x.get());
            if (FullPrecisionCount(moved, col, row, bits) != here) return true;
        }
    }
    return false;
}

class SkipViewTest : public ::testing::TestWithParam<ViewCase> {};

TEST_P(SkipViewTest, EveryPixelAsEveryStepOrSensitive) {
    const ViewCase& c = GetParam();
    const Rendered& r = RenderedOf(c);
    if (c.skips) {
        EXPECT_GT(r.skipped, 0);
    }
    int checked = 0;
    for (size_t i = 0; i < r.every.size(); ++i) {
        if (r.every[i] == r.skipping[i]) continue;
        // The checked build proves one only: the full-precision loop is slow there.
        if (checked >= (kCheckedBuild ? 1 : c.sensitiveChecks)) break;
        ++checked;
        const int32_t col = static_cast<int32_t>(i % c.view.width);
        const int32_t row = static_cast<int32_t>(i / c.view.width);
        EXPECT_TRUE(Sensitive(c.view, col, row))
            << "pixel col " << col << " row " << row << ": skipping " << r.skipping[i]
            << ", every step " << r.every[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Views, SkipViewTest, ::testing::ValuesIn(kViewCases),
                         [](const auto& info) { return std::string(info.param.name); });

class ForcedTarget {
  public:
    explicit ForcedTarget(const std::string& name) { render::ForceKernelTargetForTest(name); }
    ~ForcedTarget() { render::ForceKernelTargetForTest(""); }
};

std::vector<std::string> Targets() {
    std::vector<std::string> targets = render::KernelTargetsForTest();
    if (kCheckedBuild && targets.size() > 2) targets = {targets.front(), targets.back()};
    return targets;
}

class SkipLanesTest : public ::testing::TestWithParam<std::tuple<ViewCase, std::string>> {};

TEST_P(SkipLanesTest, SameCountsAsTheScalarLoop) {
    const ViewCase& c = std::get<0>(GetParam());
    const Rendered& r = RenderedOf(c);
    const ForcedTarget target(std::get<1>(GetParam()));
    DeepFrame f = MakeDeepFrame(c.view, r.reference);
    f.skip = &r.table;
    std::vector<int32_t> counts(f.Pixels(), -2);
    ComputeDeepCounts(f, counts.data());
    ExpectSameCounts(counts, r.skipping, c.view.width);
}

INSTANTIATE_TEST_SUITE_P(Views, SkipLanesTest,
                         ::testing::Combine(::testing::ValuesIn(kViewCases),
                                            ::testing::ValuesIn(Targets())),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param);
                         });

}  // namespace
}  // namespace deep
