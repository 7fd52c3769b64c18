#include <bit>
#include <cmath>
#include <cstdint>

#include "render/escape_detail.h"
#include "render/escape_detail_steps.h"

namespace render::detail {

namespace {

constexpr double kRadius2 = kDetailRadius2;
static_assert(kDetailRadius2 == kDetailRadius * kDetailRadius);

float Fraction(int32_t k, double norm) { return FractionOf(static_cast<double>(k), norm); }

}  // namespace

double Log2(double x) {
    const auto bits = std::bit_cast<uint64_t>(x);
    double e = static_cast<double>(static_cast<int64_t>((bits >> 52) & 0x7FF) - 1023);
    double m = std::bit_cast<double>((bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);
    if (m > kSqrt2) {
        m = m * 0.5;
        e = e + 1.0;
    }
    const double t = (m - 1.0) / (m + 1.0);
    const double t2 = t * t;
    const double p = (((kSeries[3] * t2 + kSeries[2]) * t2 + kSeries[1]) * t2 + kSeries[0]) * t2;
    return e + (kTwoOverLn2 * t) * (p + 1.0);
}

float FractionOf(double k, double norm) {
    return static_cast<float>((2.0 + k) - (Log2(Log2(norm)) + kLog2Ln2));
}

float EscapeFraction(double zr, double zi, double x, double y) {
    double zr2 = zr * zr, zi2 = zi * zi;
    int32_t k = 0;
    // |z| > 2 grows on each step; a NaN ends the loop too.
    while (zr2 + zi2 <= kRadius2) {
        zi = (2.0 * zr) * zi + y;
        zr = (zr2 - zi2) + x;
        zr2 = zr * zr;
        zi2 = zi * zi;
        ++k;
    }
    return Fraction(k, zr2 + zi2);
}

void EscapeFractionAndDistance(double zr, double zi, double dzr, double dzi, double x, double y,
                               double one, float* nf, double* ex, double* ey) {
    double zr2 = zr * zr, zi2 = zi * zi;
    int32_t k = 0;
    while (zr2 + zi2 <= kRadius2) {
        // dz from the z before the step.
        const double ndr = 2.0 * (zr * dzr - zi * dzi) + one;
        const double ndi = 2.0 * (zr * dzi + zi * dzr);
        dzr = ndr;
        dzi = ndi;
        zi = (2.0 * zr) * zi + y;
        zr = (zr2 - zi2) + x;
        zr2 = zr * zr;
        zi2 = zi * zi;
        ++k;
    }
    const double norm = zr2 + zi2;
    *nf = Fraction(k, norm);
    // z conj(dz) / |z conj(dz)| = (z / |z|) (conj(dz) / |dz|); d = |z| ln|z| ... / |dz|.
    const double absZ = std::sqrt(norm);
    const double absD = std::hypot(dzr, dzi);
    *ex = *ey = 0;
    if (!(absD > 0) || !std::isfinite(absD)) return;
    const double d = absZ * std::log(norm) / absD;  // 2 |z| ln|z| / |dz|
    const double ur = zr * dzr + zi * dzi, ui = zi * dzr - zr * dzi;  // z conj(dz)
    const double u = std::hypot(ur, ui);
    if (!(u > 0)) return;
    *ex = d * (ur / u);
    *ey = d * (ui / u);
}

}  // namespace render::detail
