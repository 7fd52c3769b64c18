// The plain full-precision loop that the deep kernel is checked against: every value in
// MPFR, every step written out, nothing taken from the differences' code.
#include <mpfr.h>

#include <cstdint>
#include <utility>

#include "deep/deep.h"
#include "deep/deep_mpfr.h"

namespace deep {

std::optional<int32_t> FullPrecisionCount(const DeepView& v, int32_t col, int32_t row,
                                          int64_t precisionBits, const std::atomic<bool>* stop) {
    return FullPrecisionCountNear(v, col, row, 0, 0, 0, precisionBits, stop);
}

std::optional<int32_t> FullPrecisionCountNear(const DeepView& v, int32_t col, int32_t row,
                                              int64_t dx, int64_t dy, int64_t offsetExponent,
                                              int64_t precisionBits,
                                              const std::atomic<bool>* stop) {
    using detail::Mpfr;
    Mpfr x(precisionBits), y(precisionBits), d(precisionBits), t(precisionBits);
    Mpfr zr(precisionBits), zi(precisionBits), zr2(precisionBits), zi2(precisionBits);

    // d = 2 radius / (height - 1); x = re + (col - (width - 1) / 2) d,
    // y = im + ((height - 1) / 2 - row) d. The offsets are halves of integers, exact.
    detail::ReadDecimal(d.get(), v.radius);
    mpfr_mul_2ui(d.get(), d.get(), 1, MPFR_RNDN);
    mpfr_div_ui(d.get(), d.get(), static_cast<unsigned long>(v.height - 1), MPFR_RNDN);
    detail::ReadDecimal(x.get(), v.re);
    mpfr_mul_d(t.get(), d.get(), col - (v.width - 1) / 2.0, MPFR_RNDN);
    mpfr_add(x.get(), x.get(), t.get(), MPFR_RNDN);
    detail::ReadDecimal(y.get(), v.im);
    mpfr_mul_d(t.get(), d.get(), (v.height - 1) / 2.0 - row, MPFR_RNDN);
    mpfr_add(y.get(), y.get(), t.get(), MPFR_RNDN);
    // The move: (dx, dy) 2^offsetExponent d, the product by the power of two exact.
    for (auto [part, steps] : {std::pair{x.get(), dx}, std::pair{y.get(), dy}}) {
        if (steps == 0) continue;
        mpfr_mul_si(t.get(), d.get(), static_cast<long>(steps), MPFR_RNDN);
        mpfr_mul_2si(t.get(), t.get(), static_cast<long>(offsetExponent), MPFR_RNDN);
        mpfr_add(part, part, t.get(), MPFR_RNDN);
    }

    mpfr_set_zero(zr.get(), 1);
    mpfr_set_zero(zi.get(), 1);
    int32_t n = 0;
    for (;;) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) return std::nullopt;
        // z <- z^2 + c: zr' = zr^2 - zi^2 + x, zi' = 2 zr zi + y.
        mpfr_sqr(zr2.get(), zr.get(), MPFR_RNDN);
        mpfr_sqr(zi2.get(), zi.get(), MPFR_RNDN);
        mpfr_mul(t.get(), zr.get(), zi.get(), MPFR_RNDN);
        mpfr_mul_2ui(t.get(), t.get(), 1, MPFR_RNDN);
        mpfr_add(zi.get(), t.get(), y.get(), MPFR_RNDN);
        mpfr_sub(t.get(), zr2.get(), zi2.get(), MPFR_RNDN);
        mpfr_add(zr.get(), t.get(), x.get(), MPFR_RNDN);
        ++n;
        // |z|^2 > 4: escaped after n steps.
        mpfr_sqr(zr2.get(), zr.get(), MPFR_RNDN);
        mpfr_sqr(zi2.get(), zi.get(), MPFR_RNDN);
        mpfr_add(t.get(), zr2.get(), zi2.get(), MPFR_RNDN);
        if (mpfr_cmp_ui(t.get(), 4) > 0) return n;
        if (!(n < v.maxit)) return n;
    }
}

}  // namespace deep
