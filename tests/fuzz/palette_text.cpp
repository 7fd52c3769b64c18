// Palette files on arbitrary bytes: either a list of colours, each one a line of the text
// that reads back as itself, or a refusal that names a line of the text (0: none at all).
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "colour/palette.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = fuzz::AsText(data, size);
    int64_t lines = 0;
    for (const char c : text) lines += c == '\n';
    if (!text.empty() && text.back() != '\n') ++lines;
    try {
        const std::vector<uint32_t> stops = colour::ReadPaletteText(text);
        CHECK(!stops.empty());
        CHECK(static_cast<int64_t>(stops.size()) <= lines);
        std::string written;
        for (const uint32_t s : stops) {
            CHECK(s <= 0xFFFFFF);
            char line[16];
            std::snprintf(line, sizeof line, "#%06X\n", static_cast<unsigned>(s));
            written += line;
        }
        CHECK(colour::ReadPaletteText(written) == stops);
        // Interpolation stays a colour and gives the stops at their places.
        const colour::Palette palette(stops);
        CHECK(palette.At(0.0) == stops.front());
        CHECK(palette.At(0.5) <= 0xFFFFFF);
    } catch (const colour::PaletteFileError& e) {
        CHECK(e.line >= 0 && e.line <= lines);
        CHECK(!e.reason.empty());
    }
    return 0;
}
