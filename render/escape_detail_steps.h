// The steps after an escape that the continuous count and the distance estimate take, shared
// by the double and the deep kernel. Internal to render/ and deep/.
#pragma once

#include <cstddef>
#include <cstdint>

namespace render::detail {

// log2 of a positive normal double, to about 10^-9: the exponent, and of the significand m
// (halved above sqrt 2) the series 2 / ln 2 (t + t^3 / 3 + ... + t^9 / 9), t = (m - 1) /
// (m + 1). Plain operations only, in this order, so that the vector lanes compute the same
// bits: std::log would differ from them, and costs more than the steps it follows.
double Log2(double x);
inline constexpr double kSqrt2 = 1.4142135623730951;
inline constexpr double kTwoOverLn2 = 2.8853900817779268;
inline constexpr double kLog2Ln2 = -0.52876637294489790;  // log2(ln 2)
inline constexpr double kSeries[4] = {1.0 / 3, 1.0 / 5, 1.0 / 7, 1.0 / 9};
inline constexpr double kDetailRadius2 = 0x1p40;  // kDetailRadius^2

// nf from |z|^2 = norm > 4 after k steps past the escape: 1 + k - log2(ln |z|), that is
// (2 + k) - (log2(log2 norm) + log2(ln 2)); the lanes repeat these operations.
float FractionOf(double k, double norm);

// nf (render::EscapeDetail) of a pixel c = x + iy whose orbit escaped the window's rule with
// z = zr + i zi: the steps z <- z^2 + c until |z| > kDetailRadius, in the window's order of
// operations, then 1 + k - log2(ln |z|).
float EscapeFraction(double zr, double zi, double x, double y);

// EscapeFraction of `count` pixels, zr[i], zi[i], x[i], y[i] to nf[i], the same bits, in the
// vector lanes of the best instruction set: the lanes' part of a pixel's cost.
void EscapeFractions(const double* zr, const double* zi, const double* x, const double* y,
                     size_t count, float* nf);

// The same with the derivative dz (in any unit, each step dz <- 2 z dz + one): nf, and the
// distance estimate 2 |z| ln|z| / |dz| times the unit vector of z conj(dz) as (ex, ey), in
// the inverse unit of dz; 0 where dz is 0 or not finite.
void EscapeFractionAndDistance(double zr, double zi, double dzr, double dzi, double x, double y,
                               double one, float* nf, double* ex, double* ey);

}  // namespace render::detail
