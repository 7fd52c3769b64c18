// What follows from a deep view's numbers: its precision, its reference's memory, the
// frame of a pass.
#include <mpfr.h>

#include <algorithm>
#include <bit>
#include <cstdint>

#include "deep/deep.h"
#include "deep/deep_mpfr.h"

namespace deep {
namespace {

// Enough to know each size to a bit.
constexpr int64_t kSizeBits = 64;
// The bits kept beyond those that tell the pixels apart.
constexpr int64_t kMarginBits = 64;

// The pixel spacing 2 * radius / (height - 1), rounded once to d's precision.
void Spacing(mpfr_ptr d, const DeepView& v) {
    detail::Mpfr radius(mpfr_get_prec(d) + kSizeBits);
    detail::ReadDecimal(radius.get(), v.radius);
    mpfr_mul_2ui(radius.get(), radius.get(), 1, MPFR_RNDN);
    mpfr_div_ui(d, radius.get(), static_cast<unsigned long>(v.height - 1), MPFR_RNDN);
}

}  // namespace

namespace detail {

int64_t PrecisionBits(const DeepView& v, mpfr_srcptr d, int64_t side) {
    // |x| < 2^exponent; the middle counts as at least 2, the size of the orbit's values.
    int64_t middle = 2;
    for (const std::string* text : {&v.re, &v.im}) {
        Mpfr x(kSizeBits);
        ReadDecimal(x.get(), *text);
        if (!mpfr_zero_p(x.get())) middle = std::max<int64_t>(middle, mpfr_get_exp(x.get()));
    }
    // d >= 2^(exponent - 1).
    const int64_t spacing = mpfr_get_exp(d) - 1;
    return std::max<int64_t>(middle - spacing, 0) + side + kMarginBits;
}

}  // namespace detail

int64_t DeepPrecisionBits(const DeepView& v) {
    detail::Mpfr d(kSizeBits);
    Spacing(d.get(), v);
    const int64_t side = std::bit_width(static_cast<uint32_t>(std::max(v.width, v.height)));
    return detail::PrecisionBits(v, d.get(), side);
}

int64_t DeepReferenceBytes(int32_t iterations) {
    constexpr int64_t kOverhead = 1 << 16;
    return kDeepReferenceBytesPerIteration * (std::max<int64_t>(iterations, 1) + 1) + kOverhead;
}

namespace detail {

DeepFrame FrameAtSpacing(const DeepView& v, const DeepReference& reference,
                         render::RowBand band, mpfr_srcptr d) {
    DeepFrame f;
    f.width = v.width;
    f.height = v.height;
    f.maxit = v.maxit;
    f.band.first = std::clamp(band.first, 0, v.height);
    f.band.last = band.last < 0 ? v.height - 1 : std::min(band.last, v.height - 1);
    if (f.band.last < f.band.first) f.band.last = f.band.first - 1;
    long exponent = 0;
    f.spacing = 2 * mpfr_get_d_2exp(&exponent, d, MPFR_RNDN);
    f.spacingExponent = exponent - 1;
    f.reference = &reference;
    return f;
}

}  // namespace detail

DeepFrame MakeDeepFrame(const DeepView& v, const DeepReference& reference, render::RowBand band,
                        const DeepReference* axisReference) {
    detail::Mpfr d(53);
    Spacing(d.get(), v);
    DeepFrame f = detail::FrameAtSpacing(v, reference, band, d.get());
    if (axisReference != nullptr) {
        if (const std::optional<int32_t> row = AxisRow(v)) {
            f.axisReference = axisReference;
            f.axisRow = *row;
        }
    }
    return f;
}

}  // namespace deep
