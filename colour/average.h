// Several samples of a pixel averaged in linear light: each sample's 8-bit sRGB colour
// decoded, the sums kept in floats, the mean encoded again. No Qt here.
#pragma once

#include <cstddef>

namespace colour {

// Adds the decoded R, G, B bytes of `values` samples to sums[0 .. values - 1].
void AddLinear(const unsigned char* rgb, std::size_t values, float* sums);

// rgb[i] = sums[i] / samples, encoded and rounded to 8 bits.
void EncodeMean(const float* sums, std::size_t values, int samples, unsigned char* rgb);

}  // namespace colour
