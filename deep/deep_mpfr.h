// What the deep-view files share beneath their public header: an MPFR number that frees
// itself, and decimal texts read into MPFR and written from it.
#pragma once

#include <mpfr.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "render/kernel.h"

namespace deep {
struct DeepView;
struct DeepReference;
struct DeepFrame;
}

namespace deep::detail {

// An mpfr_t for the lifetime of the object.
class Mpfr {
  public:
    explicit Mpfr(int64_t precisionBits) {
        mpfr_init2(value_, static_cast<mpfr_prec_t>(precisionBits));
    }
    ~Mpfr() { mpfr_clear(value_); }
    Mpfr(const Mpfr&) = delete;
    Mpfr& operator=(const Mpfr&) = delete;
    mpfr_ptr get() { return value_; }
    mpfr_srcptr get() const { return value_; }

  private:
    mpfr_t value_;
};

// x = the text's value rounded to nearest at x's precision; the text must be a Number
// (CheckDecimalText). Never through a double: no digit or exponent is lost on the way.
void ReadDecimal(mpfr_ptr x, std::string_view text);

// DeepPrecisionBits of a picture with the view's middle, pixel spacing d and `side`: the
// bits of twice its farthest place from the middle, in spacings.
int64_t PrecisionBits(const DeepView& v, mpfr_srcptr d, int64_t side);
// A decimal text of x with enough digits that ReadDecimal at x's precision gives x again.
std::string WriteDecimal(mpfr_srcptr x);
// A text (a Number) exactly: (negative ? -1 : 1) * digits * 10^exponent, digits in decimal
// without leading zeros, empty for zero.
struct DecimalParts {
    bool negative = false;
    std::string digits;
    int64_t exponent = 0;
};
DecimalParts SplitDecimal(std::string_view text);

// The frame of `band` (last resolved, clamped to the picture) of a picture of v.width x
// v.height pixels at the pixel spacing d, from the reference.
DeepFrame FrameAtSpacing(const DeepView& v, const DeepReference& reference,
                         render::RowBand band, mpfr_srcptr d);

}  // namespace deep::detail
