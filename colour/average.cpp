/*
 * Averages samples as light, not as sRGB bytes: AddLinear accumulates into sums the caller has
 * zeroed beforehand, and EncodeMean divides and encodes them.
 */
#include "colour/average.h"

#include "colour/palette.h"

namespace colour {

void AddLinear(const unsigned char* rgb, std::size_t values, float* sums) {
    for (std::size_t i = 0; i < values; ++i) sums[i] += DecodedSample(rgb[i]);
}

void EncodeMean(const float* sums, std::size_t values, int samples, unsigned char* rgb) {
    const double scale = 1.0 / samples;
    for (std::size_t i = 0; i < values; ++i) rgb[i] = EncodedSample(sums[i] * scale);
}

}  // namespace colour
