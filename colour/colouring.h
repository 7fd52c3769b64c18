// Colouring: escape counts become pixels here, for the window's image, its progress rows,
// the icon and the command line's bands alike. The window's palette is the first colouring.
// No Qt here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace colour {

// 11 colours for escaping points, by count mod 11, as 0xRRGGBB (Qt's QRgb layout).
extern const uint32_t IterationPalette[11];
uint32_t IterationColor(int32_t n, int32_t maxit);

// How a row of pixels lies in memory: 32-bit words 0xAARRGGBB (a QImage of Format_RGB32 or
// Format_ARGB32), or 8-bit R, G, B samples (the rows of a picture file).
enum class PixelLayout { Argb32, Rgb24 };
inline constexpr std::size_t BytesPerPixel(PixelLayout layout) {
    return layout == PixelLayout::Argb32 ? 4 : 3;
}

// Colours one picture row from its counts: in colour every pixel from the palette (black
// where the count is maxit); in black and white black where the count is maxit, the other
// pixels left as they are (white on a cleared picture). The one way from counts to pixels:
// the window's pass, its progress rows, the icon and the command line's bands.
void ColourRow(const int32_t* counts, int32_t nx, int32_t maxit, bool colour, PixelLayout layout,
               unsigned char* pixels);

}  // namespace colour
