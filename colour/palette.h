// Gradients for the smooth colouring: a cycle of colour stops interpolated in OKLab, the
// built-in ones and those read from a file, and the sRGB transfer functions the averaging
// of samples works in. No Qt here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace colour {

// The exact sRGB transfer functions, on values in [0, 1].
double SrgbToLinear(double encoded);
double LinearToSrgb(double linear);
// An 8-bit sRGB sample decoded, by table.
float DecodedSample(unsigned char sample);
// A linear value in [0, 1] (clamped) encoded and rounded to 8 bits.
unsigned char EncodedSample(double linear);

struct Oklab {
    double l = 0, a = 0, b = 0;
};
Oklab ToOklab(uint32_t rgb);        // 0xRRGGBB
uint32_t FromOklab(const Oklab& c);  // rounded to 8 bits a channel, out-of-gamut clamped

// Colour stops spaced evenly round a cycle: stop k sits at k / size() and the last one
// runs back into the first.
class Palette {
  public:
    explicit Palette(std::vector<uint32_t> stops);  // at least one stop, 0xRRGGBB
    // The colour at t cycles (any real; its fraction counts): a stop's own colour exactly
    // at its place, between two stops the straight line in OKLab.
    uint32_t At(double t) const;
    // At(t) rounded to the nearest of kTableSteps places between two stops, from a table:
    // the colouring's per-pixel lookup, which At's cube roots would slow by several times.
    // Stops are still exact, the steps far below a level of 8 bits between most stops.
    uint32_t Quick(double t) const;
    const std::vector<uint32_t>& Stops() const { return stops_; }

    static constexpr int kTableSteps = 256;

  private:
    std::vector<uint32_t> stops_;
    std::vector<Oklab> lab_;
    std::vector<uint32_t> table_;
};

// The built-in gradients, by name; the first one is the default.
struct NamedPalette {
    std::string_view name;
    std::vector<uint32_t> stops;
};
const std::vector<NamedPalette>& BuiltInPalettes();
// The built-in palette of that name, or null.
const NamedPalette* FindBuiltInPalette(std::string_view name);

// A palette file that cannot be read: line is 0 when the fault is not on one line (a
// missing or empty file). The message is German and names neither file nor line.
struct PaletteFileError {
    int64_t line = 0;
    std::string reason;
};

// The text of a palette file: one colour #RRGGBB a line (hex digits in either case), blanks
// around it and a final line without its end allowed; blank lines and lines whose first
// character other than a blank is '#' followed by a blank or nothing are comments. At least
// one colour. Throws PaletteFileError.
std::vector<uint32_t> ReadPaletteText(std::string_view text);
// The same for a file; a file that cannot be opened or read throws with line 0.
std::vector<uint32_t> ReadPaletteFile(const std::string& path);

// #RRGGBB read as above; false for anything else.
bool ReadHexColour(std::string_view text, uint32_t& rgb);

}  // namespace colour
