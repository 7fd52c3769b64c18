/*
 * Colours pixels from a fractional escape count, optionally darkened by a distance estimate.
 * SmoothRow feeds SmoothColour one pixel at a time; that adds count and fraction, scales the sum,
 * turns it into a palette position and looks it up with Quick. Shading then multiplies the decoded
 * channels, so it dims light rather than sRGB bytes.
 */
#include "colour/smooth.h"

#include <algorithm>
#include <cmath>

namespace colour {

double ScaledCount(PaletteScale scale, double mu) {
    // Keeps the root real and the logarithm at or above 0, even for a count near zero with a
    // negative fraction.
    mu = std::max(mu, 1.0);
    switch (scale) {
        case PaletteScale::Sqrt:
            return std::sqrt(mu);
        case PaletteScale::Log:
            return std::log(mu);
        case PaletteScale::Linear:
            break;
    }
    return mu;
}

double DistanceShade(double d) {
    // Written as a negation so that NaN also gives 0, which is black.
    if (!(d > 0)) return 0;
    // 1 - e^-d: half brightness at 0.7 spacings, 95 % at 3.
    return -std::expm1(-d);
}

uint32_t SmoothColour(const SmoothColouring& c, int32_t n, int32_t maxit, float nf, bool hasDistance,
                      float dex, float dey) {
    if (n >= maxit) return c.interior;
    const double mu = static_cast<double>(n) + static_cast<double>(nf);
    // With Sqrt, n = 99, nf = 1, period 20 and offset 0, mu is 100 and t is 10 / 20 = 0.5, half
    // way round the palette.
    const double t = ScaledCount(c.scale, mu) / c.period + c.offset;
    const uint32_t rgb = c.palette.Quick(t);
    if (!c.shadeDistance || !hasDistance) return rgb;
    const double shade = DistanceShade(std::hypot(double{dex}, double{dey}));
    if (shade >= 1) return rgb;
    uint32_t shaded = 0;
    for (const int shift : {16, 8, 0}) {
        const double linear = DecodedSample(static_cast<unsigned char>(rgb >> shift)) * shade;
        shaded |= uint32_t{EncodedSample(linear)} << shift;
    }
    return shaded;
}

void SmoothRow(const SmoothColouring& c, const int32_t* counts, const float* nf,
               const float* dex, const float* dey, int32_t nx, int32_t maxit,
               unsigned char* rgb) {
    // Both components are needed; with either missing the row is left unshaded. A null nf merely
    // means whole counts, hence visible bands.
    const bool distance = dex != nullptr && dey != nullptr;
    for (int32_t col = 0; col < nx; ++col) {
        const uint32_t colour =
            SmoothColour(c, counts[col], maxit, nf != nullptr ? nf[col] : 0.0f, distance,
                         distance ? dex[col] : 0.0f, distance ? dey[col] : 0.0f);
        rgb[3 * col] = static_cast<unsigned char>(colour >> 16);
        rgb[3 * col + 1] = static_cast<unsigned char>(colour >> 8);
        rgb[3 * col + 2] = static_cast<unsigned char>(colour);
    }
}

}  // namespace colour
