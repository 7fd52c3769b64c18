// RealToText and RoundToPowerOfTen on arbitrary doubles. Input: 8 bytes of a double, one
// byte whose low bit picks ',' or '.', and optionally two bytes of a decimal exponent.
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "check.h"
#include "input/numeric.h"

namespace {

// x correctly rounded to 15 significant digits, and the decimal exponent after rounding.
double RoundTo15Digits(double x, int& exponent) {
    char buf[64];
    const auto printed = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 14);
    CHECK(printed.ec == std::errc());
    double rounded = 0.0;
    const auto parsed = std::from_chars(buf, printed.ptr, rounded);
    CHECK(parsed.ptr == printed.ptr);
    if (parsed.ec == std::errc::result_out_of_range) {
        // Only the largest doubles round up past the range: 1.79769313486232e308.
        CHECK(std::fabs(x) > 1.7976931348623e308);
        rounded = std::copysign(HUGE_VAL, x);
    } else {
        CHECK(parsed.ec == std::errc());
    }
    const char* e = static_cast<const char*>(std::memchr(buf, 'e', printed.ptr - buf));
    CHECK(e != nullptr);
    const char* digits = e + 1;
    if (*digits == '+') ++digits;
    CHECK(std::from_chars(digits, printed.ptr, exponent).ec == std::errc());
    return rounded;
}

void CheckRealToText(double x, char separator) {
    const std::string s = input::RealToText(x, separator);
    if (std::isnan(x)) {
        CHECK(s == "Nan");
        return;
    }
    if (std::isinf(x)) {
        CHECK(s == (x > 0 ? "+Inf" : "-Inf"));
        return;
    }
    if (x == 0.0) {
        CHECK(s == "0");
        return;
    }

    CHECK(!s.empty());
    CHECK((s[0] == '-') == (x < 0));
    const std::string_view body = std::string_view(s).substr(x < 0 ? 1 : 0);
    CHECK(body.find_first_not_of(std::string("0123456789E-") + separator) == std::string::npos);

    int exponent = 0;
    const double expected = RoundTo15Digits(x, exponent);

    // The form follows the exponent after rounding.
    const std::size_t ePos = body.find('E');
    const bool scientific = exponent < -5 || exponent >= 15;
    CHECK((ePos != std::string_view::npos) == scientific);
    const std::string_view mantissa = body.substr(0, ePos);
    CHECK(!mantissa.empty());
    const std::size_t sepPos = mantissa.find(separator);
    if (sepPos != std::string_view::npos) {
        // Trailing zeros and a trailing separator are removed.
        CHECK(mantissa.back() != '0' && mantissa.back() != separator);
        CHECK(mantissa.find(separator, sepPos + 1) == std::string_view::npos);
    }
    CHECK(mantissa.find('-') == std::string_view::npos);
    if (scientific) {
        CHECK(sepPos == std::string_view::npos || sepPos == 1);
        CHECK(mantissa[0] >= '1' && mantissa[0] <= '9');
        const std::string_view power = body.substr(ePos + 1);
        const std::string magnitude = std::to_string(exponent < 0 ? -exponent : exponent);
        CHECK(power == (exponent < 0 ? "-" + magnitude : magnitude));
    } else if (exponent >= 0) {
        CHECK(mantissa[0] != '0');
        CHECK((sepPos == std::string_view::npos ? mantissa.size() : sepPos) ==
              static_cast<std::size_t>(exponent) + 1);
    } else {
        // A single zero before the separator, then -exponent - 1 zeros.
        CHECK(sepPos == 1 && mantissa[0] == '0');
        const std::string_view fraction = mantissa.substr(2);
        CHECK(fraction.find_first_not_of('0') == static_cast<std::size_t>(-exponent - 1));
    }
    std::size_t significant = 0;
    bool leading = true;
    for (const char c : mantissa) {
        if (c == separator) continue;
        if (leading && c == '0') continue;
        leading = false;
        ++significant;
    }
    CHECK(significant >= 1 && significant <= 15);

    // Read back as the user would type it, the text gives the 15-digit rounding of x.
    double back = 0.0;
    int32_t position = -1;
    CHECK(input::TextToReal(s, back, position));
    CHECK(fuzz::SameBits(back, expected));
}

void CheckRoundToPowerOfTen(double x, int d) {
    const double r = input::RoundToPowerOfTen(x, d);

    double q = std::pow(10.0, std::abs(d));  // only for size estimates below
    if (d < 0) q = 1.0 / q;
    if (!std::isfinite(x)) {
        CHECK(fuzz::SameBits(r, x));
        return;
    }
    if (d == 0) {
        if (std::fabs(x) < 0x1p63) {
            CHECK(fuzz::SameBits(r, std::nearbyint(x)) || (r == 0.0 && std::nearbyint(x) == 0.0));
        } else {
            CHECK(fuzz::SameBits(r, x));
        }
    }
    if (q == 0.0 || std::fabs(x / q) > 0x1p62) return;
    if (std::isinf(q)) {
        CHECK(r == 0.0);
        return;
    }
    // k times the step may round past the largest double only right at the top.
    if (std::isinf(r)) {
        CHECK(std::fabs(x) >= DBL_MAX - q);
        return;
    }
    // Nearest multiple: off by at most half a step, plus a few rounding errors (the step
    // itself is rounded differently there for |d| > 22).
    CHECK(std::fabs(r - x) <= 0.5 * q + 0x1p-45 * (std::fabs(x) + q));
    if (std::fabs(x / q) <= 0x1p50) {
        CHECK(fuzz::SameBits(input::RoundToPowerOfTen(r, d), r));
    }
    // Eight decimals, as the mouse readout shows them.
    if (d == -8 && std::fabs(x) < 1e7) {
        const std::string s = input::RealToText(r, '.');
        const std::size_t ePos = s.find('E');
        const std::string_view mantissa = std::string_view(s).substr(0, ePos);
        const std::size_t point = mantissa.find('.');
        long decimals = point == std::string_view::npos ? 0 : long(mantissa.size() - point - 1);
        if (ePos != std::string::npos) decimals -= std::stol(s.substr(ePos + 1));
        CHECK(decimals <= 8);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 9) return 0;
    double x = 0.0;
    std::memcpy(&x, data, sizeof x);
    const char separator = (data[8] & 1) ? '.' : ',';
    CheckRealToText(x, separator);

    int d = -8;
    if (size >= 11) {
        int16_t raw = 0;
        std::memcpy(&raw, data + 9, sizeof raw);
        d = raw % 400;
    }
    CheckRoundToPowerOfTen(x, d);
    return 0;
}
