#include <cmath>

#include "render/escape_detail.h"
#include "render/escape_detail_steps.h"

namespace render::detail {

namespace {

constexpr double kRadius2 = kDetailRadius * kDetailRadius;

// 1 + k - log2(ln |z|) from |z|^2 after k further steps.
float Fraction(int32_t k, double norm) {
    return static_cast<float>(1.0 + k - std::log2(0.5 * std::log(norm)));
}

}  // namespace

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
