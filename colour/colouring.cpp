/*
 * Turns a row of escape counts into pixels in either of two memory layouts. ColourRow picks the
 * layout once per row and hands over to ColourRowAs, which takes each palette colour from
 * IterationColor. In black and white the palette is not consulted, and escaped pixels are not
 * written.
 */
#include "colour/colouring.h"

#include <cstring>

namespace colour {

const uint32_t IterationPalette[11] = {0xFFFF00, 0xFF0000, 0x800080, 0x00FFFF, 0xC0C0C0, 0x00FF00,
                                       0x0000FF, 0xFF00FF, 0x008080, 0x800000, 0xFFFBF0};

uint32_t IterationColor(int32_t n, int32_t maxit) {
    if (n == maxit) return 0x000000;
    // n mod 11 with the sign of n, as integer division truncates; counts are >= 1 in
    // practice, but a negative maxit must not index outside the table.
    const int32_t i = n % 11;
    // A count of 25 takes entry 3; a count of -3 leaves remainder -3 and takes entry 8.
    return IterationPalette[i < 0 ? i + 11 : i];
}

namespace {

// With the layout as a template parameter, the choice inside the loop is settled at compile time.
template <PixelLayout layout>
void ColourRowAs(const int32_t* counts, int32_t nx, int32_t maxit, bool colour,
                 unsigned char* pixels) {
    for (int32_t col = 0; col < nx; ++col) {
        uint32_t rgb = 0;  // black
        if (colour)
            rgb = IterationColor(counts[col], maxit);
        else if (counts[col] != maxit)
            continue;
        unsigned char* pixel = pixels + std::size_t(col) * BytesPerPixel(layout);
        if constexpr (layout == PixelLayout::Argb32) {
            // The alpha byte is set to opaque; memcpy stores the word without requiring pixels to
            // be aligned for 32 bits.
            const uint32_t word = 0xFF000000u | rgb;
            std::memcpy(pixel, &word, sizeof word);
        } else {
            pixel[0] = static_cast<unsigned char>(rgb >> 16);
            pixel[1] = static_cast<unsigned char>(rgb >> 8);
            pixel[2] = static_cast<unsigned char>(rgb);
        }
    }
}

}  // namespace

void ColourRow(const int32_t* counts, int32_t nx, int32_t maxit, bool colour, PixelLayout layout,
               unsigned char* pixels) {
    if (layout == PixelLayout::Argb32)
        ColourRowAs<PixelLayout::Argb32>(counts, nx, maxit, colour, pixels);
    else
        ColourRowAs<PixelLayout::Rgb24>(counts, nx, maxit, colour, pixels);
}

}  // namespace colour
