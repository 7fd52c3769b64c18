// The smooth colouring: a palette over the continuous count, the interior in a colour of
// its own, optionally darkened towards the set by the distance estimate. Takes plain arrays
// parallel to the counts, so that any kernel can feed it. No Qt here.
#pragma once

#include <cstdint>

#include "colour/palette.h"

namespace colour {

// How the continuous count mu = n + nf is bent before it is divided by the period.
enum class PaletteScale { Linear, Sqrt, Log };

struct SmoothColouring {
    Palette palette{BuiltInPalettes().front().stops};
    // t = scale(mu) / period + offset cycles of the palette; scale(mu) is mu, sqrt(mu) or
    // ln(mu) (mu >= 1 for escaping points).
    PaletteScale scale = PaletteScale::Sqrt;
    double period = 1;
    double offset = 0;
    uint32_t interior = 0x000000;  // pixels that reach maxit
    // Darken by the distance estimate where dex, dey are given.
    bool shadeDistance = false;
};

// scale(mu) as above; monotonic in mu.
double ScaledCount(PaletteScale scale, double mu);

// The factor in [0, 1] a colour's linear light is multiplied by at a distance of d pixel
// spacings from the set: 0 at d = 0, rising steeply, 1 from a few spacings on, so that a
// filament one pixel wide stays a dark line.
double DistanceShade(double d);

// The colour of one pixel of count n (maxit: inside) with nf = mu - n and the distance
// vector (dex, dey) in pixel spacings, as 0xRRGGBB; the palette through Palette::Quick.
uint32_t SmoothColour(const SmoothColouring& c, int32_t n, int32_t maxit, float nf, bool hasDistance,
                      float dex, float dey);

// One row of nx pixels into R, G, B bytes. nf, dex and dey may be null: no fraction
// (mu = n) and no shading.
void SmoothRow(const SmoothColouring& c, const int32_t* counts, const float* nf,
               const float* dex, const float* dey, int32_t nx, int32_t maxit,
               unsigned char* rgb);

}  // namespace colour
