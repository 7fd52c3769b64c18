// TextToReal on arbitrary bytes: what is stored, where it fails, and the value of every
// decimal text, worked out separately and read by std::from_chars.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "input/numeric.h"

namespace {

constexpr double kValueSentinel = -12345.678;
constexpr int32_t kPositionSentinel = -77;

struct Result {
    bool ok;
    double value;
    int32_t position;
};

Result Scan(std::string_view text) {
    Result r{false, kValueSentinel, kPositionSentinel};
    r.ok = input::TextToReal(text, r.value, r.position);
    return r;
}

bool SameResult(const Result& a, const Result& b) {
    return a.ok == b.ok && a.position == b.position && fuzz::SameBits(a.value, b.value);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[k]) != lower(b[k])) return false;
    }
    return true;
}

// The value of "[blanks][sign]digits[.digits][e[sign]digits]" with a digit in the mantissa,
// computed the long way round: the significand as a 64-bit integer of at most 19 digits
// (rounded to nearest, ties to even, looking at every dropped digit), times a power of
// ten, read by std::from_chars. Returns false for texts of another shape.
bool ReferenceValue(std::string_view t, double& value) {
    std::size_t i = 0;
    while (i < t.size() && t[i] == ' ') ++i;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    std::string digits;
    while (i < t.size() && IsDigit(t[i])) digits.push_back(t[i++]);
    int64_t scale = 0;
    if (i < t.size() && (t[i] == '.' || t[i] == ',')) {
        ++i;
        while (i < t.size() && IsDigit(t[i])) {
            digits.push_back(t[i++]);
            --scale;
        }
    }
    if (digits.empty()) return false;
    if (i < t.size()) {
        if (t[i] != 'e' && t[i] != 'E') return false;
        ++i;
        if (i == t.size()) return false;
        bool expNegative = false;
        if (t[i] == '+' || t[i] == '-') expNegative = t[i++] == '-';
        const std::string_view expDigits = t.substr(i);
        if (expDigits.find_first_not_of("0123456789") != std::string_view::npos) return false;
        int64_t exponent = 0;
        if (!expDigits.empty()) {
            const auto res =
                std::from_chars(expDigits.data(), expDigits.data() + expDigits.size(), exponent);
            // Far outside the double range whatever the at most 255 digits of the mantissa;
            // capped so that adding the digit count cannot overflow.
            if (res.ec == std::errc::result_out_of_range || exponent > (int64_t{1} << 40)) {
                exponent = int64_t{1} << 40;
            }
        }
        scale += expNegative ? -exponent : exponent;
    }

    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) {
        value = negative ? -0.0 : 0.0;
        return true;
    }
    digits.erase(0, first);
    uint64_t m = 0;
    const std::size_t kept = std::min<std::size_t>(digits.size(), 19);
    for (std::size_t k = 0; k < kept; ++k) m = m * 10 + uint64_t(digits[k] - '0');
    if (digits.size() > kept) {
        const char next = digits[kept];
        const bool beyond = digits.find_first_not_of('0', kept + 1) != std::string::npos;
        if (next > '5' || (next == '5' && (beyond || m % 2 == 1))) ++m;  // 10^19 still fits
        scale += int64_t(digits.size() - kept);
    }
    const std::string text =
        (negative ? "-" : "") + std::to_string(m) + "e" + std::to_string(scale);
    const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    CHECK(res.ptr == text.data() + text.size());
    if (res.ec == std::errc::result_out_of_range) {
        // Beyond the double range: infinity or zero with the text's sign, no failure.
        value = scale > 0 ? HUGE_VAL : 0.0;
        if (negative) value = -value;
    } else {
        CHECK(res.ec == std::errc());
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = fuzz::AsText(data, size);
    const Result r = Scan(text);

    if (text.empty()) {
        CHECK(!r.ok);
        CHECK(fuzz::SameBits(r.value, kValueSentinel));
        CHECK(r.position == kPositionSentinel);
        return 0;
    }
    const auto n = static_cast<int32_t>(text.size());
    CHECK(r.ok == (r.position == 0));
    if (!r.ok) CHECK(fuzz::SameBits(r.value, 0.0));
    if (text.size() >= 256) {
        CHECK(!r.ok);
        CHECK(r.position == 256);
        return 0;
    }
    CHECK(r.position >= 0 && r.position <= n + 1);

    // Comma and point are the same character to the scanner.
    std::string points(text);
    for (char& c : points) {
        if (c == ',') c = '.';
    }
    CHECK(SameResult(Scan(points), r));

    double expected = 0.0;
    if (ReferenceValue(text, expected)) {
        CHECK(r.ok);
        CHECK(fuzz::SameBits(r.value, expected));
    }

    {
        std::size_t i = text.find_first_not_of(' ');
        if (i != std::string_view::npos) {
            bool negative = false;
            if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
            const std::string_view rest = text.substr(i);
            if (EqualsIgnoringCase(rest, "inf")) {
                CHECK(r.ok);
                CHECK(std::isinf(r.value) && std::signbit(r.value) == negative);
            } else if (EqualsIgnoringCase(rest, "nan")) {
                CHECK(r.ok);
                CHECK(std::isnan(r.value));
            }
        }
    }

    if (text.size() + 1 < 256) {
        // Leading blanks are skipped: everything moves one position on. A tab is not.
        const Result shifted = Scan(" " + std::string(text));
        CHECK(shifted.ok == r.ok);
        CHECK(fuzz::SameBits(shifted.value, r.value));
        CHECK(shifted.position == (r.ok ? 0 : r.position + 1));
        const Result tabbed = Scan("\t" + std::string(text));
        CHECK(!tabbed.ok && tabbed.position == 1);

        const char front = text.front();
        if (r.ok &&
            (IsDigit(front) || front == '.' || front == ',' || front == 'e' || front == 'E')) {
            const Result negated = Scan("-" + std::string(text));
            CHECK(negated.ok);
            CHECK(fuzz::SameBits(negated.value, -r.value));
        }
        const char back = text.back();
        if (r.ok && (IsDigit(back) || back == '.' || back == ',')) {
            const Result extended = Scan(std::string(text) + "x");
            CHECK(!extended.ok);
            CHECK(extended.position == n + 1);
        }
    }
    return 0;
}
