// The steps after an escape that the continuous count and the distance estimate take, shared
// by the double and the deep kernel. Internal to render/ and deep/.
#pragma once

#include <cstdint>

namespace render::detail {

// nf (render::EscapeDetail) of a pixel c = x + iy whose orbit escaped the window's rule with
// z = zr + i zi: the steps z <- z^2 + c until |z| > kDetailRadius, in the window's order of
// operations, then 1 + k - log2(ln |z|).
float EscapeFraction(double zr, double zi, double x, double y);

// The same with the derivative dz (in any unit, each step dz <- 2 z dz + one): nf, and the
// distance estimate 2 |z| ln|z| / |dz| times the unit vector of z conj(dz) as (ex, ey), in
// the inverse unit of dz; 0 where dz is 0 or not finite.
void EscapeFractionAndDistance(double zr, double zi, double dzr, double dzi, double x, double y,
                               double one, float* nf, double* ex, double* ey);

}  // namespace render::detail
