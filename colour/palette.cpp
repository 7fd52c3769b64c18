/*
 * Builds cyclic colour gradients and answers lookups in them. The stops come from the built-in
 * list or from a palette text; the constructor converts them to OKLab once and fills a table
 * through At, so that Quick needs only an index at run time. Blending happens in OKLab, and the
 * way back to bytes goes through linear light and the sRGB encoding. The text reader reports
 * faults by throwing PaletteFileError, while an empty stop list given to Palette directly throws
 * std::invalid_argument.
 */
#include "colour/palette.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace colour {

double SrgbToLinear(double encoded) {
    return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

double LinearToSrgb(double linear) {
    return linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

namespace {

const std::array<float, 256>& DecodeTable() {
    // Filled on the first call and kept from then on; the language makes this initialisation
    // happen once even when several threads arrive together.
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) t[i] = static_cast<float>(SrgbToLinear(i / 255.0));
        return t;
    }();
    return table;
}

double Channel(uint32_t rgb, int shift) { return SrgbToLinear(((rgb >> shift) & 0xFF) / 255.0); }

}  // namespace

float DecodedSample(unsigned char sample) { return DecodeTable()[sample]; }

unsigned char EncodedSample(double linear) {
    // The clamp comes before the encoding, so the rounded result is within 0 .. 255 and the cast
    // cannot wrap.
    const double encoded = LinearToSrgb(std::clamp(linear, 0.0, 1.0));
    return static_cast<unsigned char>(std::lround(encoded * 255.0));
}

// The matrices of OKLab's definition, from linear sRGB.
Oklab ToOklab(uint32_t rgb) {
    const double r = Channel(rgb, 16), g = Channel(rgb, 8), b = Channel(rgb, 0);
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

// Undoes ToOklab step by step: the first matrix gives the cube roots, cubing gives the cone-like
// values, the second matrix gives linear sRGB. A blend of two valid colours may leave a channel
// slightly below 0 or above 1, which EncodedSample absorbs.
uint32_t FromOklab(const Oklab& c) {
    const double l = c.l + 0.3963377774 * c.a + 0.2158037573 * c.b;
    const double m = c.l - 0.1055613458 * c.a - 0.0638541728 * c.b;
    const double s = c.l - 0.0894841775 * c.a - 1.2914855480 * c.b;
    const double l3 = l * l * l, m3 = m * m * m, s3 = s * s * s;
    const double r = 4.0767416621 * l3 - 3.3077115913 * m3 + 0.2309699292 * s3;
    const double g = -1.2684380046 * l3 + 2.6097574011 * m3 - 0.3413193965 * s3;
    const double b = -0.0041960863 * l3 - 0.7034186147 * m3 + 1.7076147010 * s3;
    return uint32_t{EncodedSample(r)} << 16 | uint32_t{EncodedSample(g)} << 8 |
           uint32_t{EncodedSample(b)};
}

Palette::Palette(std::vector<uint32_t> stops) : stops_(std::move(stops)) {
    if (stops_.empty()) throw std::invalid_argument("a palette needs a colour");
    // lab_ must be complete before the table is filled below, because At reads both stops_ and
    // lab_.
    for (const uint32_t s : stops_) lab_.push_back(ToOklab(s));
    // Five stops give 1280 places; place 256 is t = 0.2, where stop 1 sits.
    const std::size_t places = stops_.size() * kTableSteps;
    table_.resize(places);
    for (std::size_t i = 0; i < places; ++i) {
        table_[i] = At(static_cast<double>(i) / static_cast<double>(places));
    }
}

uint32_t Palette::Quick(double t) const {
    // NaN and the infinities have no fraction, and converting NaN to an index would be undefined,
    // so they get the first stop.
    if (!std::isfinite(t)) return stops_.front();
    const double place = (t - std::floor(t)) * static_cast<double>(table_.size());
    auto i = static_cast<std::size_t>(place + 0.5);
    // Rounding up near the end of the cycle lands on its start: with 512 places, t = 0.9995 gives
    // 511.744, which rounds to 512 and becomes 0.
    if (i >= table_.size()) i = 0;
    return table_[i];
}

uint32_t Palette::At(double t) const {
    if (!std::isfinite(t)) return stops_.front();
    const auto n = static_cast<double>(stops_.size());
    double place = (t - std::floor(t)) * n;  // in [0, n], n only by rounding
    // A tiny negative t such as -1e-20 has floor -1, and the difference rounds to exactly 1;
    // without this line k would index past the last stop.
    if (place >= n) place = 0;
    const auto k = static_cast<std::size_t>(place);
    const double u = place - static_cast<double>(k);
    // On a stop its own colour, not one through OKLab and back.
    if (u == 0) return stops_[k];
    const Oklab& p = lab_[k];
    // The modulo joins the last stop to the first; a single stop blends with itself.
    const Oklab& q = lab_[(k + 1) % stops_.size()];
    return FromOklab({p.l + (q.l - p.l) * u, p.a + (q.a - p.a) * u, p.b + (q.b - p.b) * u});
}

const std::vector<NamedPalette>& BuiltInPalettes() {
    // tiefe: deep blue through white to gold and a dark brown back into the blue, the
    // gradient that carries deep views' fine bands; the others for a change of mood.
    static const std::vector<NamedPalette> palettes = {
        {"tiefe", {0x000764, 0x206BCB, 0xEDFFFF, 0xFFAA00, 0x000200}},
        {"glut", {0x000000, 0x5A0A0A, 0xC8281E, 0xFF8C14, 0xFFE66E, 0xFFFFF0, 0xFFB432,
                  0x8C1E0A}},
        {"eis", {0x02060F, 0x0B2A4A, 0x1F6E9C, 0x7FC8E6, 0xF2FBFF, 0x5FA8C8, 0x123E66}},
        {"regenbogen", {0xE6194B, 0xF58231, 0xFFE119, 0x3CB44B, 0x42D4F4, 0x4363D8, 0x911EB4}},
        {"grau", {0x101010, 0xF0F0F0}},
    };
    return palettes;
}

// The pointer refers into the static list, so it stays valid and the caller must not free it.
const NamedPalette* FindBuiltInPalette(std::string_view name) {
    for (const NamedPalette& p : BuiltInPalettes()) {
        if (p.name == name) return &p;
    }
    return nullptr;
}

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The carriage return counts as a blank, so files with CRLF line ends read the same.
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trimmed(std::string_view line) {
    while (!line.empty() && Blank(line.front())) line.remove_prefix(1);
    while (!line.empty() && Blank(line.back())) line.remove_suffix(1);
    return line;
}

}  // namespace

bool ReadHexColour(std::string_view text, uint32_t& rgb) {
    if (text.size() != 7 || text[0] != '#') return false;
    uint32_t value = 0;
    for (std::size_t i = 1; i < 7; ++i) {
        const int digit = HexDigit(text[i]);
        if (digit < 0) return false;
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    // Assigned only once all six digits are good; on failure the caller's value is untouched.
    rgb = value;
    return true;
}

std::vector<uint32_t> ReadPaletteText(std::string_view text) {
    std::vector<uint32_t> stops;
    int64_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        const std::string_view line = Trimmed(text.substr(0, end));
        // Without a further line end the rest of the text is the last line and the loop ends;
        // otherwise the newline is dropped too.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty()) continue;
        // "# note" is a comment, but "#note" goes on to the colour check and is refused.
        if (line[0] == '#' && (line.size() == 1 || Blank(line[1]))) continue;
        uint32_t rgb = 0;
        if (!ReadHexColour(line, rgb)) {
            throw PaletteFileError{lineNumber, "keine Farbe der Form #RRGGBB"};
        }
        stops.push_back(rgb);
    }
    if (stops.empty()) throw PaletteFileError{0, "enthält keine Farbe"};
    return stops;
}

std::vector<uint32_t> ReadPaletteFile(const std::string& path) {
    // Cleared first so that an error left by an earlier call is not reported as the reason; if
    // opening sets none, ENOENT stands in.
    errno = 0;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        const int error = errno != 0 ? errno : ENOENT;
        throw PaletteFileError{0, std::string("lässt sich nicht lesen: ") + std::strerror(error)};
    }
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad()) throw PaletteFileError{0, "lässt sich nicht lesen"};
    // An empty file arrives here as empty text and is refused there for holding no colour.
    return ReadPaletteText(text.str());
}

}  // namespace colour
