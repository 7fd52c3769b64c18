// The period and the point of the nucleus near a deep view's middle. z in MPFR at c's
// precision, by the orbit's own step; dz/dc only steers (which n, which step), so it goes in
// a pair of doubles with an exponent of its own: it grows far beyond a double's range.
#include "deep/deep_nucleus.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <tuple>

#include "deep/deep.h"
#include "deep/deep_mpfr.h"
#include "deep/deep_orbit_step.h"

namespace deep::detail {
namespace {

constexpr int64_t kStepsPerReport = 256;

// (re + i im) * 2^exp, max(|re|, |im|) in [0.5, 1) or both 0.
struct Scaled {
    double re = 0, im = 0;
    int64_t exp = 0;
    bool IsZero() const { return re == 0 && im == 0; }
    // log2 |x|; -infinity for 0.
    double Log2() const {
        return IsZero() ? -std::numeric_limits<double>::infinity()
                        : static_cast<double>(exp) + 0.5 * std::log2(re * re + im * im);
    }
};

int Shift(int64_t s) { return static_cast<int>(std::clamp<int64_t>(s, -4000, 4000)); }

Scaled Normalized(double re, double im, int64_t exp) {
    const double larger = std::max(std::fabs(re), std::fabs(im));
    if (larger == 0 || !std::isfinite(larger)) return {};
    int k = 0;
    std::frexp(larger, &k);
    return {std::ldexp(re, -k), std::ldexp(im, -k), exp + k};
}

Scaled FromMpfr(mpfr_srcptr re, mpfr_srcptr im) {
    long er = 0, ei = 0;
    const double mr = mpfr_zero_p(re) ? 0 : mpfr_get_d_2exp(&er, re, MPFR_RNDN);
    const double mi = mpfr_zero_p(im) ? 0 : mpfr_get_d_2exp(&ei, im, MPFR_RNDN);
    if (mr == 0) er = ei;
    if (mi == 0) ei = er;
    const int64_t e = std::max<int64_t>(er, ei);
    return Normalized(std::ldexp(mr, Shift(er - e)), std::ldexp(mi, Shift(ei - e)), e);
}

Scaled Add(const Scaled& a, const Scaled& b) {
    if (a.IsZero()) return b;
    if (b.IsZero()) return a;
    const int64_t e = std::max(a.exp, b.exp);
    const int sa = Shift(a.exp - e), sb = Shift(b.exp - e);
    return Normalized(std::ldexp(a.re, sa) + std::ldexp(b.re, sb),
                      std::ldexp(a.im, sa) + std::ldexp(b.im, sb), e);
}

// dz <- 2 z dz + 1.
Scaled NextDerivative(const Scaled& z, const Scaled& dz) {
    const Scaled product =
        Normalized(z.re * dz.re - z.im * dz.im, z.re * dz.im + z.im * dz.re, z.exp + dz.exp + 1);
    return Add(product, {0.5, 0, 1});
}

// Checks the stop flag and reports every kStepsPerReport steps; false when stopped.
class Pace {
  public:
    Pace(const std::atomic<bool>* stop, const StepsMade& made) : stop_(stop), made_(made) {}
    ~Pace() {
        if (made_ && steps_ != 0) made_(steps_);
    }
    Pace(const Pace&) = delete;
    Pace& operator=(const Pace&) = delete;
    bool Step() {
        if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) return false;
        if (++steps_ == kStepsPerReport) {
            if (made_) made_(steps_);
            steps_ = 0;
        }
        return true;
    }

  private:
    const std::atomic<bool>* stop_;
    const StepsMade& made_;
    int64_t steps_ = 0;
};

// An orbit this far out has left for good: its next squares would leave MPFR's range.
constexpr double kFarOut = 0x1p600;

}  // namespace

Search BallPeriod(mpfr_srcptr cr, mpfr_srcptr ci, mpfr_srcptr r, int32_t maxit, int32_t& period,
                  const std::atomic<bool>* stop, const StepsMade& made) {
    OrbitStep z(mpfr_get_prec(cr));
    long er = 0;
    const double mr = mpfr_get_d_2exp(&er, r, MPFR_RNDN);
    const double logR =
        mr > 0 ? std::log2(mr) + static_cast<double>(er) : -std::numeric_limits<double>::infinity();
    Scaled dz;
    Scaled zs;  // z as the derivative's step reads it, z_0 = 0 first
    Pace pace(stop, made);
    for (int32_t n = 1; n <= maxit; ++n) {
        if (!pace.Step()) return Search::Stopped;
        dz = NextDerivative(zs, dz);
        z.Step(cr, ci);
        zs = FromMpfr(z.Re(), z.Im());
        if (zs.Log2() < logR + dz.Log2()) {
            period = n;
            return Search::Found;
        }
        if (!(z.Norm() <= 4)) return Search::None;
    }
    return Search::None;
}

Search NewtonNucleus(mpfr_ptr cr, mpfr_ptr ci, int32_t period, int64_t tolerance, int64_t maxSteps,
                     const std::atomic<bool>* stop, const StepsMade& made) {
    const mpfr_prec_t bits = mpfr_get_prec(cr);
    OrbitStep z(bits);
    Mpfr part(53);
    Pace pace(stop, made);
    for (int round = 0; round < kNewtonRounds; ++round) {
        if (int64_t{round + 1} * period > maxSteps) return Search::None;
        z.Reset();
        Scaled dz;
        for (int32_t n = 0; n < period; ++n) {
            if (!pace.Step()) return Search::Stopped;
            dz = NextDerivative(FromMpfr(z.Re(), z.Im()), dz);
            z.Step(cr, ci);
            if (!(z.Norm() <= kFarOut)) return Search::None;
        }
        if (dz.IsZero()) return Search::None;
        const Scaled zp = FromMpfr(z.Re(), z.Im());
        if (zp.IsZero()) return Search::Found;
        // step = z / dz = z conj(dz) / |dz|^2, the parts of dz in [0.5, 1) or below
        const double norm = dz.re * dz.re + dz.im * dz.im;
        const Scaled step = Normalized((zp.re * dz.re + zp.im * dz.im) / norm,
                                       (zp.im * dz.re - zp.re * dz.im) / norm, zp.exp - dz.exp);
        if (step.IsZero()) return Search::None;  // not a number
        mpfr_set_d(part.get(), step.re, MPFR_RNDN);
        mpfr_mul_2si(part.get(), part.get(), static_cast<long>(step.exp), MPFR_RNDN);
        mpfr_sub(cr, cr, part.get(), MPFR_RNDN);
        mpfr_set_d(part.get(), step.im, MPFR_RNDN);
        mpfr_mul_2si(part.get(), part.get(), static_cast<long>(step.exp), MPFR_RNDN);
        mpfr_sub(ci, ci, part.get(), MPFR_RNDN);
        if (step.Log2() < static_cast<double>(tolerance)) return Search::Found;
    }
    return Search::None;
}

}  // namespace deep::detail

namespace deep {

DeepNucleusSearch FindDeepNucleus(const DeepView& v, int64_t precisionBits,
                                  const std::atomic<bool>* stop,
                                  const std::function<void(int64_t steps)>& progress) {
    using detail::Mpfr;
    using detail::Search;
    DeepNucleusSearch result;
    Mpfr mr(precisionBits), mi(precisionBits), cr(precisionBits), ci(precisionBits);
    Mpfr radius(64), d(64), t(precisionBits);
    detail::ReadDecimal(mr.get(), v.re);
    detail::ReadDecimal(mi.get(), v.im);
    detail::ReadDecimal(radius.get(), v.radius);
    // The spacing 2 radius / (height - 1), to a few bits.
    mpfr_mul_2ui(d.get(), radius.get(), 1, MPFR_RNDN);
    mpfr_div_ui(d.get(), d.get(), static_cast<unsigned long>(std::max(v.height - 1, 1)), MPFR_RNDN);
    int64_t steps = 0;
    const detail::StepsMade made = [&](int64_t more) {
        steps += more;
        if (progress) progress(std::min<int64_t>(steps, v.maxit));
    };
    int32_t period = 0;
    const Search ball =
        detail::BallPeriod(mr.get(), mi.get(), radius.get(), v.maxit, period, stop, made);
    if (ball != Search::Found) {
        result.stopped = ball == Search::Stopped;
        return result;
    }
    // Newton's rounds and the orbit of one period take at most what the middle's orbit to
    // the limit would: beyond that the nucleus saves no time.
    const int64_t budget = int64_t{v.maxit} - steps - period;
    mpfr_set(cr.get(), mr.get(), MPFR_RNDN);
    mpfr_set(ci.get(), mi.get(), MPFR_RNDN);
    const int64_t tolerance = int64_t{mpfr_get_exp(d.get())} - 1 - kNucleusMarginBits;
    const Search newton =
        detail::NewtonNucleus(cr.get(), ci.get(), period, tolerance, budget, stop, made);
    if (newton != Search::Found) {
        result.stopped = newton == Search::Stopped;
        return result;
    }
    // Within the picture: |re (c - middle)| <= width d / 2, |im| <= height d / 2.
    for (const auto& [c, m, side] :
         {std::tuple{cr.get(), mr.get(), v.width}, std::tuple{ci.get(), mi.get(), v.height}}) {
        mpfr_sub(t.get(), c, m, MPFR_RNDN);
        mpfr_abs(t.get(), t.get(), MPFR_RNDN);
        Mpfr half(64);
        mpfr_mul_ui(half.get(), d.get(), static_cast<unsigned long>(side), MPFR_RNDN);
        mpfr_div_2ui(half.get(), half.get(), 1, MPFR_RNDN);
        if (mpfr_cmp(t.get(), half.get()) > 0) return result;
    }
    result.nucleus =
        DeepNucleus{period, detail::WriteDecimal(cr.get()), detail::WriteDecimal(ci.get())};
    return result;
}

}  // namespace deep
