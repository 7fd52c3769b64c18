// A deep view's row on the real axis under a middle off it, found exactly from the texts.
#include <gmp.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "deep/deep.h"
#include "deep/deep_mpfr.h"

namespace deep {
namespace {

// An mpz_t for the lifetime of the object.
class Integer {
  public:
    Integer() { mpz_init(value_); }
    ~Integer() { mpz_clear(value_); }
    Integer(const Integer&) = delete;
    Integer& operator=(const Integer&) = delete;
    mpz_ptr get() { return value_; }

  private:
    mpz_t value_;
};

// x = the parts' digits times 10^shift, with their sign.
void SetShifted(mpz_ptr x, const detail::DecimalParts& parts, int64_t shift) {
    mpz_set_str(x, parts.digits.c_str(), 10);
    Integer power;
    mpz_ui_pow_ui(power.get(), 10, static_cast<unsigned long>(shift));
    mpz_mul(x, x, power.get());
    if (parts.negative) mpz_neg(x, x);
}

}  // namespace

std::optional<int32_t> AxisRow(const DeepView& v) {
    // y = im + ((height - 1) / 2 - row) d with d = 2 radius / (height - 1) is 0 where
    // row = (height - 1) (radius + im) / (2 radius): an integer from 0 to height - 1.
    const detail::DecimalParts im = detail::SplitDecimal(v.im);
    const detail::DecimalParts radius = detail::SplitDecimal(v.radius);
    if (im.digits.empty() || radius.digits.empty() || v.height < 2) return std::nullopt;
    // Such a row has r / (height - 1) <= |im| <= r, so the sizes of the two are less than
    // six powers of ten apart (height < 10^5); any other needs no big powers to refuse.
    const int64_t imSize = im.exponent + static_cast<int64_t>(im.digits.size());
    const int64_t radiusSize = radius.exponent + static_cast<int64_t>(radius.digits.size());
    if (std::llabs(imSize - radiusSize) > 6) return std::nullopt;
    // Both as integers over the same power of ten.
    const int64_t common = std::min(im.exponent, radius.exponent);
    Integer i, r, n;
    SetShifted(i.get(), im, im.exponent - common);
    SetShifted(r.get(), radius, radius.exponent - common);
    mpz_add(n.get(), r.get(), i.get());
    mpz_mul_ui(n.get(), n.get(), static_cast<unsigned long>(v.height - 1));
    mpz_mul_2exp(r.get(), r.get(), 1);
    if (!mpz_divisible_p(n.get(), r.get())) return std::nullopt;
    mpz_divexact(n.get(), n.get(), r.get());
    if (mpz_sgn(n.get()) < 0 || mpz_cmp_ui(n.get(), static_cast<unsigned long>(v.height - 1)) > 0) {
        return std::nullopt;
    }
    return static_cast<int32_t>(mpz_get_ui(n.get()));
}

DeepView AxisView(const DeepView& v) { return {v.re, "0", v.radius, v.width, v.height, v.maxit}; }

}  // namespace deep
