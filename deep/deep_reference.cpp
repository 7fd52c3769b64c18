// The reference orbit of a deep view, at its middle or at a nucleus near it, in MPFR.
#include <mpfr.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "deep/deep.h"
#include "deep/deep_lanes.h"
#include "deep/deep_mpfr.h"
#include "deep/deep_orbit_step.h"

namespace deep {
namespace {

// Below this size a value rounded to a double would lose bits (or all of them) that a
// difference far below a double's range still needs.
constexpr mpfr_exp_t kTinyExponent = -400;

// |Z|^2 within 2^-10 of 4 (2^kNearFourExponent): listed with the difference.
constexpr mpfr_exp_t kNearFourExponent = -10;

// How many steps between progress reports.
constexpr int64_t kStepsPerReport = 256;

// Appends Z = zr + i zi to the orbit, as a double pair or, where it is tiny, scaled.
void Store(DeepReference& r, mpfr_srcptr zr, mpfr_srcptr zi, mpfr_ptr scratch) {
    const int32_t index = r.Length();
    mpfr_exp_t e = mpfr_get_emin() - 1;
    for (mpfr_srcptr part : {zr, zi}) {
        if (!mpfr_zero_p(part)) e = std::max(e, mpfr_get_exp(part));
    }
    if (e > kTinyExponent) {
        r.orbit.push_back(mpfr_get_d(zr, MPFR_RNDN));
        r.orbit.push_back(mpfr_get_d(zi, MPFR_RNDN));
        return;
    }
    if (mpfr_zero_p(zr) && mpfr_zero_p(zi)) e = 0;
    for (mpfr_srcptr part : {zr, zi}) {
        mpfr_mul_2si(scratch, part, -e, MPFR_RNDN);  // exact
        r.orbit.push_back(mpfr_get_d(scratch, MPFR_RNDN));
    }
    r.tiny.push_back({index, static_cast<int32_t>(e)});
}

// DeepReference::farNorm of the orbit.
double FarNorm(const std::vector<double>& orbit) {
    double largest = 0;
    for (std::size_t i = 0; i + 1 < orbit.size(); i += 2) {
        largest = std::max(largest, detail::ScaledNorm(orbit[i], orbit[i + 1]));
    }
    return largest;
}

// The middle of the view at the reference's precision.
void ReadMiddle(const DeepView& v, mpfr_ptr re, mpfr_ptr im) {
    detail::ReadDecimal(re, v.re);
    detail::ReadDecimal(im, v.im);
}

// r's offset = a - b: each part rounded once to a double's bits, then scaled exactly.
void SetOffset(DeepReference& r, mpfr_srcptr ar, mpfr_srcptr ai, mpfr_srcptr br, mpfr_srcptr bi) {
    detail::Mpfr dr(53), di(53);
    mpfr_sub(dr.get(), ar, br, MPFR_RNDN);
    mpfr_sub(di.get(), ai, bi, MPFR_RNDN);
    if (mpfr_zero_p(dr.get()) && mpfr_zero_p(di.get())) return;
    mpfr_exp_t e = mpfr_get_emin() - 1;
    for (mpfr_srcptr part : {dr.get(), di.get()}) {
        if (!mpfr_zero_p(part)) e = std::max(e, mpfr_get_exp(part));
    }
    mpfr_mul_2si(dr.get(), dr.get(), -e, MPFR_RNDN);
    mpfr_mul_2si(di.get(), di.get(), -e, MPFR_RNDN);
    r.offsetRe = mpfr_get_d(dr.get(), MPFR_RNDN);
    r.offsetIm = mpfr_get_d(di.get(), MPFR_RNDN);
    r.offsetExponent = e;
}

}  // namespace

std::optional<DeepReference> ComputeDeepReference(
    const DeepView& v, int64_t precisionBits, const std::atomic<bool>* stop,
    const std::function<void(int64_t iterations)>& progress, const DeepNucleus* nucleus) {
    using detail::Mpfr;
    Mpfr cr(precisionBits), ci(precisionBits), t(precisionBits), excess(64);
    DeepReference r;
    r.precisionBits = precisionBits;
    int32_t length = v.maxit;
    if (nucleus != nullptr) {
        detail::ReadDecimal(cr.get(), nucleus->re);
        detail::ReadDecimal(ci.get(), nucleus->im);
        Mpfr mr(precisionBits), mi(precisionBits);
        ReadMiddle(v, mr.get(), mi.get());
        SetOffset(r, mr.get(), mi.get(), cr.get(), ci.get());
        r.period = nucleus->period;
        length = nucleus->period;
    } else {
        ReadMiddle(v, cr.get(), ci.get());
    }
    detail::OrbitStep z(precisionBits);

    // Room for the whole orbit where that is little; a long one grows as it goes, since
    // most end long before the limit. A period is known in full.
    constexpr int32_t kReservedSteps = 1 << 20;
    const std::size_t reserved =
        static_cast<std::size_t>(nucleus != nullptr ? std::max(length, 1)
                                                    : std::clamp(length, 1, kReservedSteps)) +
        1;
    r.orbit.reserve(2 * reserved);
    r.excess.reserve(reserved);
    r.excess.push_back(-4.0);
    Store(r, z.Re(), z.Im(), t.get());
    int64_t n = 0;
    for (;;) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) return std::nullopt;
        z.Step(cr.get(), ci.get());
        ++n;
        Store(r, z.Re(), z.Im(), t.get());
        // |Z|^2 - 4 from the exact squares, rounded once, so its sign is exact.
        z.Excess(excess.get());
        r.excess.push_back(mpfr_get_d(excess.get(), MPFR_RNDN));
        const bool nearFour =
            mpfr_zero_p(excess.get()) || mpfr_get_exp(excess.get()) <= kNearFourExponent;
        if (nearFour) {
            long e = 0;
            const double mantissa = mpfr_get_d_2exp(&e, excess.get(), MPFR_RNDN);
            r.nearFour.push_back({static_cast<int32_t>(n), static_cast<int32_t>(e), mantissa});
        }
        // An orbit that has only just passed 4 goes on: a pixel still inside there differs
        // from it by less than a double could carry once rebased to the start.
        if ((mpfr_sgn(excess.get()) > 0 && !nearFour) || !(n < length)) break;
        if (progress && n % kStepsPerReport == 0) progress(n);
    }
    if (progress) progress(n);
    r.farNorm = FarNorm(r.orbit);
    return r;
}

}  // namespace deep
