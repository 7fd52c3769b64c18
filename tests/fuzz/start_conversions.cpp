// The conversions Start uses. The first byte picks the decimal separator, the rest is the
// text. Either a value comes back or platform::Error with the text quoted in its message.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "check.h"
#include "input/numeric.h"
#include "platform/fp.h"

namespace {

// what() is a C string: a text with a NUL byte shows only up to it.
bool MessageIs(const platform::Error& e, const std::string& expected) {
    return std::string_view(e.what()) == std::string_view(expected).substr(0, expected.find('\0'));
}

std::optional<int32_t> StartInteger(std::string_view text) {
    try {
        return input::StartTextToInteger(text);
    } catch (const platform::Error& e) {
        CHECK(MessageIs(e, "\"" + std::string(text) + "\" is an invalid integer"));
        return std::nullopt;
    }
}

std::optional<double> StartReal(std::string_view text, char separator) {
    try {
        return input::StartTextToReal(text, separator);
    } catch (const platform::Error& e) {
        CHECK(MessageIs(e, "\"" + std::string(text) + "\" is an invalid float"));
        return std::nullopt;
    }
}

bool SameOutcome(const std::optional<double>& a, const std::optional<double>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || fuzz::SameBits(*a, *b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const char separator = (data[0] & 1) ? '.' : ',';
    const char other = separator == '.' ? ',' : '.';
    const std::string_view text = fuzz::AsText(data + 1, size - 1);

    // The integer syntax is the edit's, and an empty text is an error too.
    {
        int32_t value = 0;
        int32_t position = 0;
        const bool ok = input::TextToInteger(text, value, position);
        const std::optional<int32_t> start = StartInteger(text);
        CHECK(start.has_value() == ok);
        if (start) CHECK(*start == value);
    }

    const std::optional<double> start = StartReal(text, separator);

    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        CHECK(!start);
        return 0;
    }
    const std::string_view core = text.substr(first, text.find_last_not_of(' ') + 1 - first);

    // No fractions, and the other one of point and comma is never a decimal separator.
    if (text.find('/') != std::string_view::npos || text.find(other) != std::string_view::npos) {
        CHECK(!start);
    }

    // Blanks around the number do not matter.
    CHECK(SameOutcome(StartReal("  " + std::string(text) + " ", separator), start));

    // A text of digits, signs, separators, exponent letters and the letters of "Inf" and
    // "Nan" means what it means to the edit.
    if (core.find_first_not_of(std::string("0123456789+-eEiInNfFaA ") + separator) ==
        std::string_view::npos) {
        double value = 0.0;
        int32_t position = 0;
        const bool ok = input::TextToReal(core, value, position);
        CHECK(start.has_value() == ok);
        if (start) CHECK(fuzz::SameBits(*start, value));
    }
    return 0;
}
