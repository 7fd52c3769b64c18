// Exponential maps of deep views: strips whose columns go once round the middle and whose
// rows go out by the zoom factor, their places from MPFR; and a pixel's point as exact
// decimal texts.
#include <gmp.h>
#include <mpfr.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "deep/deep.h"
#include "deep/deep_mpfr.h"

namespace deep {
namespace {

// Enough bits that the places, rounded once to doubles from here, are the same on every
// machine whatever MPFR's last bits; and for the strip's sizes.
constexpr int64_t kPlaceBits = 128;

// ln F into x.
void LogOf(mpfr_ptr x, std::string_view factor) {
    detail::ReadDecimal(x, factor);
    mpfr_log(x, x, MPFR_RNDN);
}

// The strip's spacing, 2 pi radius / width, into d at d's precision.
void StripSpacing(mpfr_ptr d, const DeepView& strip) {
    detail::Mpfr t(mpfr_get_prec(d) + 64), pi(mpfr_get_prec(d) + 64);
    detail::ReadDecimal(t.get(), strip.radius);
    mpfr_const_pi(pi.get(), MPFR_RNDN);
    mpfr_mul(t.get(), t.get(), pi.get(), MPFR_RNDN);
    mpfr_mul_2ui(t.get(), t.get(), 1, MPFR_RNDN);
    mpfr_div_ui(t.get(), t.get(), static_cast<unsigned long>(strip.width), MPFR_RNDN);
    mpfr_set(d, t.get(), MPFR_RNDN);
}

// An mpz_t for the lifetime of the object.
class Mpz {
  public:
    Mpz() { mpz_init(value_); }
    ~Mpz() { mpz_clear(value_); }
    Mpz(const Mpz&) = delete;
    Mpz& operator=(const Mpz&) = delete;
    mpz_ptr get() { return value_; }

  private:
    mpz_t value_;
};

// The exact decimal text of x: x = z 2^e = z 5^-e 10^e for e < 0.
std::string ExactText(mpfr_srcptr x) {
    if (mpfr_zero_p(x)) return "0";
    Mpz z, five;
    const mpfr_exp_t e = mpfr_get_z_2exp(z.get(), x);
    if (e >= 0) {
        mpz_mul_2exp(z.get(), z.get(), static_cast<mp_bitcnt_t>(e));
    } else {
        mpz_ui_pow_ui(five.get(), 5, static_cast<unsigned long>(-e));
        mpz_mul(z.get(), z.get(), five.get());
    }
    std::string digits(mpz_sizeinbase(z.get(), 10) + 2, '\0');
    mpz_get_str(digits.data(), 10, z.get());
    digits.resize(digits.find('\0'));
    return digits + "e" + std::to_string(e < 0 ? static_cast<int64_t>(e) : 0);
}

// middle + offset 2^exponent, exactly.
std::string PointPart(const std::string& middle, int64_t precisionBits, double offset,
                      int64_t exponent) {
    detail::Mpfr c(precisionBits), shift(53);
    detail::ReadDecimal(c.get(), middle);
    mpfr_set_d(shift.get(), offset, MPFR_RNDN);
    mpfr_mul_2si(shift.get(), shift.get(), static_cast<long>(exponent), MPFR_RNDN);
    if (mpfr_zero_p(c.get())) return ExactText(shift.get());
    if (mpfr_zero_p(shift.get())) return ExactText(c.get());
    // From the top bit of the larger to the last bit of either.
    const int64_t top = std::max<int64_t>(mpfr_get_exp(c.get()), mpfr_get_exp(shift.get())) + 1;
    const int64_t bottom = std::min<int64_t>(mpfr_get_exp(c.get()) - precisionBits,
                                             mpfr_get_exp(shift.get()) - 53);
    detail::Mpfr sum(top - bottom + 1);
    mpfr_add(sum.get(), c.get(), shift.get(), MPFR_RNDN);  // exact
    return ExactText(sum.get());
}

}  // namespace

int64_t ExponentialMapHeight(int32_t width, std::string_view factor) {
    detail::Mpfr h(kPlaceBits), pi(kPlaceBits);
    LogOf(h.get(), factor);
    mpfr_mul_ui(h.get(), h.get(), static_cast<unsigned long>(width), MPFR_RNDN);
    mpfr_const_pi(pi.get(), MPFR_RNDN);
    mpfr_div(h.get(), h.get(), pi.get(), MPFR_RNDN);
    mpfr_div_2ui(h.get(), h.get(), 1, MPFR_RNDN);
    constexpr int64_t kLargest = int64_t{1} << 40;
    if (mpfr_cmp_si(h.get(), kLargest) > 0) return kLargest;
    return std::max<int64_t>(mpfr_get_si(h.get(), MPFR_RNDN), 1);
}

int64_t ExponentialMapPrecisionBits(const DeepView& strip, std::string_view factor) {
    detail::Mpfr d(64), far(64);
    StripSpacing(d.get(), strip);
    // The farthest place is below width F / (2 pi) spacings: twice it below width F / pi,
    // whose exponent is its bit width.
    detail::ReadDecimal(far.get(), factor);
    mpfr_mul_ui(far.get(), far.get(), static_cast<unsigned long>(strip.width), MPFR_RNDU);
    mpfr_div_d(far.get(), far.get(), 3.14159, MPFR_RNDU);
    return detail::PrecisionBits(strip, d.get(), std::max<int64_t>(mpfr_get_exp(far.get()), 1));
}

PixelMap MakeExponentialMap(const DeepView& strip, std::string_view factor) {
    PixelMap map;
    detail::Mpfr t(53), col(kPlaceBits);
    for (int32_t c = 0; c < strip.width; ++c) {
        // cos and sin of 2 pi c / width, rounded once: exact at the quarter turns.
        mpfr_set_ui(col.get(), static_cast<unsigned long>(c), MPFR_RNDN);
        mpfr_cosu(t.get(), col.get(), static_cast<unsigned long>(strip.width), MPFR_RNDN);
        map.cosine.push_back(mpfr_get_d(t.get(), MPFR_RNDN));
        mpfr_sinu(t.get(), col.get(), static_cast<unsigned long>(strip.width), MPFR_RNDN);
        map.sine.push_back(mpfr_get_d(t.get(), MPFR_RNDN));
    }
    detail::Mpfr logFactor(kPlaceBits), pi(kPlaceBits), r(kPlaceBits);
    LogOf(logFactor.get(), factor);
    mpfr_const_pi(pi.get(), MPFR_RNDN);
    for (int32_t row = 0; row < strip.height; ++row) {
        // width / (2 pi) * F^((height - 1 - row) / height): the bottom row on the view's
        // radius.
        mpfr_mul_ui(r.get(), logFactor.get(), static_cast<unsigned long>(strip.height - 1 - row),
                    MPFR_RNDN);
        mpfr_div_ui(r.get(), r.get(), static_cast<unsigned long>(strip.height), MPFR_RNDN);
        mpfr_exp(r.get(), r.get(), MPFR_RNDN);
        mpfr_mul_ui(r.get(), r.get(), static_cast<unsigned long>(strip.width), MPFR_RNDN);
        mpfr_div(r.get(), r.get(), pi.get(), MPFR_RNDN);
        mpfr_div_2ui(r.get(), r.get(), 1, MPFR_RNDN);
        map.distance.push_back(mpfr_get_d(r.get(), MPFR_RNDN));
    }
    // A place's larger part is at least its distance / sqrt(2), which rounds above half
    // the least distance.
    map.least = 0.5 * *std::min_element(map.distance.begin(), map.distance.end());
    return map;
}

DeepFrame MakeExponentialFrame(const DeepView& strip, const PixelMap& map,
                               const DeepReference& reference, render::RowBand band) {
    detail::Mpfr d(53);
    StripSpacing(d.get(), strip);
    DeepFrame f = detail::FrameAtSpacing(strip, reference, band, d.get());
    f.map = &map;
    return f;
}

PointText PixelPointText(const DeepFrame& f, const DeepView& v, int32_t col, int32_t row) {
    double kx = 0, ky = 0;
    PixelPlace(f, col, row, kx, ky);
    const int64_t bits = f.reference->precisionBits;
    return {PointPart(v.re, bits, kx * f.spacing, f.spacingExponent),
            PointPart(v.im, bits, ky * f.spacing, f.spacingExponent)};
}

}  // namespace deep
