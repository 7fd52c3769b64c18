// The TOML forms of location files, read with toml++ as a header-only library: the one
// file of the program that includes it, so that no other file pays for its templates and
// the program needs no shared library of it.
#define TOML_HEADER_ONLY 1
#include <toml++/toml.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/location.h"
#include "cli/location_detail.h"

namespace cli::detail {

namespace {

// toml++ 3.3 (Debian 12) asks of a character outside ASCII where whitespace may stand
// whether it is whitespace, and for U+00A1 .. U+0499, U+2C5E .. U+3057 (but U+3000) and
// U+FB26 .. U+FEFE its generated table ends in __builtin_unreachable: undefined behaviour.
// Those characters are given to it as U+FFFD, which it classifies; no value read here may
// hold one anyway, and the lines stay where they were.
bool TrapsToml(char32_t c) {
    if (c < 0xA0 || c > 0xFEFF || c == 0xA0 || c == 0x3000 || c == 0xFEFF) return false;
    const uint32_t block = (c - 0xA0) / 0x3FA;
    return block == 0 || block == 11 || block == 63;
}

std::string WithoutTraps(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
        const unsigned char lead = byte(i);
        // Two and three bytes: the only lengths of the characters in question.
        std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 0;
        char32_t c = length == 2 ? lead & 0x1F : lead & 0x0F;
        for (std::size_t k = 1; k < length; ++k) {
            if (i + k >= text.size() || (byte(i + k) & 0xC0) != 0x80) {
                length = 0;
                break;
            }
            c = (c << 6) | (byte(i + k) & 0x3F);
        }
        if (length > 0 && TrapsToml(c)) {
            out += "\xEF\xBF\xBD";
            i += length;
        } else {
            out += text[i++];
        }
    }
    return out;
}

int64_t LineOf(const toml::node& node) { return static_cast<int64_t>(node.source().begin.line); }

// The node of a key that must be there; `name` is how the messages call it.
const toml::node& Needed(const toml::table& table, std::string_view key, std::string_view name,
                         std::string_view fileName) {
    const toml::node* node = table.get(key);
    if (node == nullptr) RefuseLocation(fileName, 0, std::string(name) + " fehlt");
    return *node;
}

std::string_view StringOf(const toml::node& node, std::string_view name,
                          std::string_view fileName) {
    const toml::value<std::string>* text = node.as_string();
    if (text == nullptr) {
        RefuseLocation(fileName, LineOf(node),
                       std::string(name) + ": erwartet eine Zeichenkette in Anführungszeichen");
    }
    return text->get();
}

}  // namespace

Location ReadTomlLocation(std::string_view text, std::string_view fileName) {
    toml::table root;
    try {
        root = toml::parse(WithoutTraps(text), fileName);
    } catch (const toml::parse_error& e) {
        RefuseLocation(fileName, static_cast<int64_t>(e.source().begin.line),
                       "kein gültiges TOML (" + std::string(e.description()) + ")");
    }
    // [location] with [bailout], or the keys at the top.
    const toml::table* middle = &root;
    const toml::table* limit = &root;
    std::string prefix;
    std::string limitPrefix;
    if (const toml::node* table = root.get("location")) {
        middle = table->as_table();
        if (middle == nullptr) {
            RefuseLocation(fileName, LineOf(*table), "location: erwartet eine Tabelle");
        }
        const toml::node* bailout = root.get("bailout");
        if (bailout == nullptr) RefuseLocation(fileName, 0, "[bailout] fehlt");
        limit = bailout->as_table();
        if (limit == nullptr) {
            RefuseLocation(fileName, LineOf(*bailout), "bailout: erwartet eine Tabelle");
        }
        prefix = "location.";
        limitPrefix = "bailout.";
    }
    const std::string names[] = {prefix + "real", prefix + "imag", prefix + "zoom",
                                 limitPrefix + "iterations"};
    const toml::node& re = Needed(*middle, "real", names[0], fileName);
    const toml::node& im = Needed(*middle, "imag", names[1], fileName);
    const toml::node& zoom = Needed(*middle, "zoom", names[2], fileName);
    const toml::node& iterations = Needed(*limit, "iterations", names[3], fileName);
    Location l;
    l.re = MiddleText({fileName, LineOf(re), names[0]}, StringOf(re, names[0], fileName));
    l.im = MiddleText({fileName, LineOf(im), names[1]}, StringOf(im, names[1], fileName));
    l.radius =
        RadiusText({fileName, LineOf(zoom), names[2]}, StringOf(zoom, names[2], fileName));
    const toml::value<int64_t>* count = iterations.as_integer();
    if (count == nullptr) {
        RefuseLocation(fileName, LineOf(iterations), names[3] + ": erwartet eine ganze Zahl");
    }
    l.maxit = IterationLimit({fileName, LineOf(iterations), names[3]}, count->get());
    return l;
}

}  // namespace cli::detail
