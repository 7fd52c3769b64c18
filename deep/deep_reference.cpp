// The reference orbit at the middle of a deep view, in MPFR.
#include <mpfr.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "deep/deep.h"
#include "deep/deep_lanes.h"
#include "deep/deep_mpfr.h"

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

}  // namespace

std::optional<DeepReference> ComputeDeepReference(
    const DeepView& v, int64_t precisionBits, const std::atomic<bool>* stop,
    const std::function<void(int64_t iterations)>& progress) {
    using detail::Mpfr;
    Mpfr cr(precisionBits), ci(precisionBits), zr(precisionBits), zi(precisionBits);
    Mpfr zr2(precisionBits), zi2(precisionBits), t(precisionBits);
    // |Z|^2 - 4 = zi^2 + (zr^2 - 4): the square and the difference exact, the sum rounded
    // once, so its sign is exact.
    Mpfr square(2 * precisionBits + 8), excess(64);
    detail::ReadDecimal(cr.get(), v.re);
    detail::ReadDecimal(ci.get(), v.im);
    mpfr_set_zero(zr.get(), 1);
    mpfr_set_zero(zi.get(), 1);
    mpfr_set_zero(zr2.get(), 1);
    mpfr_set_zero(zi2.get(), 1);

    DeepReference r;
    r.precisionBits = precisionBits;
    // Room for the whole orbit where that is little; a long one grows as it goes, since
    // most end long before the limit.
    constexpr int32_t kReservedSteps = 1 << 20;
    const std::size_t reserved =
        static_cast<std::size_t>(std::clamp(v.maxit, 1, kReservedSteps)) + 1;
    r.orbit.reserve(2 * reserved);
    r.excess.reserve(reserved);
    r.excess.push_back(-4.0);
    Store(r, zr.get(), zi.get(), t.get());
    int64_t n = 0;
    for (;;) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) return std::nullopt;
        // zi = 2 zr zi + ci, zr = zr^2 - zi^2 + cr, with the squares from the test.
        mpfr_mul(t.get(), zr.get(), zi.get(), MPFR_RNDN);
        mpfr_mul_2ui(t.get(), t.get(), 1, MPFR_RNDN);
        mpfr_add(zi.get(), t.get(), ci.get(), MPFR_RNDN);
        mpfr_sub(t.get(), zr2.get(), zi2.get(), MPFR_RNDN);
        mpfr_add(zr.get(), t.get(), cr.get(), MPFR_RNDN);
        ++n;
        Store(r, zr.get(), zi.get(), t.get());
        mpfr_sqr(zr2.get(), zr.get(), MPFR_RNDN);
        mpfr_sqr(zi2.get(), zi.get(), MPFR_RNDN);
        mpfr_sqr(square.get(), zr.get(), MPFR_RNDN);
        mpfr_sub_ui(square.get(), square.get(), 4, MPFR_RNDN);
        mpfr_fma(excess.get(), zi.get(), zi.get(), square.get(), MPFR_RNDN);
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
        if ((mpfr_sgn(excess.get()) > 0 && !nearFour) || !(n < v.maxit)) break;
        if (progress && n % kStepsPerReport == 0) progress(n);
    }
    if (progress) progress(n);
    r.farNorm = FarNorm(r.orbit);
    return r;
}

}  // namespace deep
