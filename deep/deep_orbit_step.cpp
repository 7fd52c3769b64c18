// The step of the MPFR orbits, and |z|^2 - 4 from it.
#include "deep/deep_orbit_step.h"

#include <algorithm>

namespace deep::detail {

OrbitStep::OrbitStep(int64_t precisionBits)
    : zr_(precisionBits),
      zi_(precisionBits),
      t_(precisionBits),
      zr2_(precisionBits),
      zi2_(precisionBits),
      sum_(precisionBits),
      exactR_(2 * precisionBits),
      exactI_(2 * precisionBits),
      minusFour_(8),
      four_(precisionBits) {
    mpfr_set_si(minusFour_.get(), -4, MPFR_RNDN);
    mpfr_set_ui(four_.get(), 4, MPFR_RNDN);
    Reset();
}

void OrbitStep::Reset() {
    for (mpfr_ptr x : {zr_.get(), zi_.get(), t_.get(), zr2_.get(), zi2_.get()}) {
        mpfr_set_zero(x, 1);
    }
    squaresExact_ = true;
}

void OrbitStep::Step(mpfr_srcptr cr, mpfr_srcptr ci) {
    // t holds zr zi from the step before.
    mpfr_mul_2ui(t_.get(), t_.get(), 1, MPFR_RNDN);
    mpfr_add(zi_.get(), t_.get(), ci, MPFR_RNDN);
    mpfr_sub(t_.get(), zr2_.get(), zi2_.get(), MPFR_RNDN);
    mpfr_add(zr_.get(), t_.get(), cr, MPFR_RNDN);
    Products();
}

void OrbitStep::Products() {
    // MPFR says 0 where a result is exact.
    const int r = mpfr_sqr(zr2_.get(), zr_.get(), MPFR_RNDN);
    const int i = mpfr_sqr(zi2_.get(), zi_.get(), MPFR_RNDN);
    squaresExact_ = r == 0 && i == 0;
    mpfr_mul(t_.get(), zr_.get(), zi_.get(), MPFR_RNDN);
}

void OrbitStep::Excess(mpfr_ptr x) {
    // From the rounded squares where that decides the rounding to x's precision: their
    // errors and those of the sum are each at most half a unit in the last place, below
    // 2^(top - p + 1) together, top the largest exponent among them.
    // Where every step of it was exact (orbits of few bits, such as c = i's), it is the
    // exact value, which the test below cannot tell from one just beside a rounding's edge.
    const bool sumExact = mpfr_add(sum_.get(), zr2_.get(), zi2_.get(), MPFR_RNDN) == 0;
    mpfr_exp_t top = mpfr_get_emin();
    for (mpfr_srcptr y : {zr2_.get(), zi2_.get(), sum_.get()}) {
        if (!mpfr_zero_p(y)) top = std::max(top, mpfr_get_exp(y));
    }
    const bool differenceExact = mpfr_sub(sum_.get(), sum_.get(), four_.get(), MPFR_RNDN) == 0;
    if (squaresExact_ && sumExact && differenceExact) {
        mpfr_set(x, sum_.get(), MPFR_RNDN);
        return;
    }
    if (!mpfr_zero_p(sum_.get())) {
        top = std::max(top, mpfr_get_exp(sum_.get()));
        const mpfr_prec_t p = mpfr_get_prec(sum_.get());
        const mpfr_exp_t err = mpfr_get_exp(sum_.get()) - (top - p + 1);
        if (err > 0 &&
            mpfr_can_round(sum_.get(), err, MPFR_RNDN, MPFR_RNDZ, mpfr_get_prec(x) + 1)) {
            mpfr_set(x, sum_.get(), MPFR_RNDN);
            return;
        }
    }
    // Else from the exact squares (a square of p bits is exact at 2p bits), rounded once.
    mpfr_sqr(exactR_.get(), zr_.get(), MPFR_RNDN);
    mpfr_sqr(exactI_.get(), zi_.get(), MPFR_RNDN);
    mpfr_ptr terms[3] = {exactR_.get(), exactI_.get(), minusFour_.get()};
    mpfr_sum(x, terms, 3, MPFR_RNDN);
}

double OrbitStep::Norm() const {
    return mpfr_get_d(zr2_.get(), MPFR_RNDN) + mpfr_get_d(zi2_.get(), MPFR_RNDN);
}

}  // namespace deep::detail
