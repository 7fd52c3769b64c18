// What the location readers share beneath cli/location.h: the refusal in the readers'
// words and the checks of each value, the same for every form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/location.h"

namespace cli::detail {

// Where a value stands: the file, its line (0: the form has none to name) and its key.
struct ValuePlace {
    std::string_view file;
    int64_t line = 0;
    std::string_view key;
};

// Throws UsageError: "--location: "FILE"[, Zeile N]: what".
[[noreturn]] void RefuseLocation(std::string_view file, int64_t line, const std::string& what);

// A value in quotes for a message, shortened when long.
std::string ShownValue(std::string_view text);

// The checked values: a middle's decimal text (comma turned into a point), the radius of a
// positive zoom, an iteration limit in decimal digits or as a number.
std::string MiddleText(const ValuePlace& at, std::string_view text);
std::string RadiusText(const ValuePlace& at, std::string_view zoom);
int32_t IterationLimit(const ValuePlace& at, std::string_view digits);
int32_t IterationLimit(const ValuePlace& at, int64_t value);

// The TOML forms (location_toml.cpp).
Location ReadTomlLocation(std::string_view text, std::string_view fileName);

}  // namespace cli::detail
