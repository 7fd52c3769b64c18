// What a pass can give beside the escape counts: a continuous count and a distance estimate
// for every pixel, for colourings and picture files that want more than the step count n.
// Nothing of it is computed unless asked for: the counts and their speed stay as they are.
#pragma once

#include <cstdint>

namespace render {

// The radius the continuous count and the distance estimate are taken at. A pixel's orbit
// runs on from the step where the window's rule stops it (|z|^2 > 4) until |z| > R; past a
// large R the result no longer depends on R (an error of about |c| / (|z|^2 ln|z|), here
// below 10^-12, far below a float's last bit), while a small R gives visible steps where the
// number of extra steps changes. 2^20 costs about five extra steps per pixel.
inline constexpr double kDetailRadius = 0x1p20;

// Arrays parallel to the counts of a pass: the same pixels at the same places (a band's rows
// from its first one on, mirrored rows included). A null array is neither computed nor
// written. Pixels whose count is maxit get 0 in every array.
//
// nf = mu - n, the continuous count mu less the window's count n:
//     mu = n + 1 + k - log2(ln |z|),
// k the steps after step n until |z| first exceeds kDetailRadius and z that step's value
// (k = 0 when |z| already does at step n). mu is continuous where n steps by one; nf lies
// between 0 and 2 near the set, and can fall below 0 only far from it (|c| > 3).
//
// dex, dey: the distance estimate d = 2 |z| ln|z| / |dz/dc| (z and dz/dc at the same step as
// mu; dz_0 = 0, dz_j+1 = 2 z_j dz_j + 1), times the unit vector of z conj(dz/dc), which
// points away from the set (the gradient of the potential ln|z| / 2^(n + k)). The two parts
// are in the plane's directions (x to the right, y upwards), each in pixel spacings of its
// own axis: (dex, dey) is about the offset, in pixels, from the nearest point of the set.
struct EscapeDetail {
    float* nf = nullptr;
    float* dex = nullptr;
    float* dey = nullptr;
    bool Any() const { return nf != nullptr || Distance(); }
    bool Distance() const { return dex != nullptr || dey != nullptr; }
};

// Which of them a computation is asked for, before there are arrays.
struct DetailWanted {
    bool fraction = false;  // nf
    bool distance = false;  // dex and dey
    bool Any() const { return fraction || distance; }
};

}  // namespace render
