// TextToInteger on arbitrary bytes: what is stored, where it fails, and the value of every
// text that a plain library conversion can also read.
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "input/numeric.h"

namespace {

constexpr int32_t kValueSentinel = 0x5A5A5A5A;
constexpr int32_t kPositionSentinel = -77;

struct Result {
    bool ok;
    int32_t value;
    int32_t position;
};

Result Scan(std::string_view text) {
    Result r{false, kValueSentinel, kPositionSentinel};
    r.ok = input::TextToInteger(text, r.value, r.position);
    return r;
}

int32_t Low32(uint64_t x) { return static_cast<int32_t>(static_cast<uint32_t>(x)); }

// The value of "[blanks][sign][prefix]digits" read by std::from_chars. Returns false when
// the text is not of that simple shape; `fits` tells whether the magnitude is in range.
bool ReferenceValue(std::string_view t, int32_t& value, bool& fits, bool& emptyDigits) {
    std::size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
    int base = 10;
    if (t.substr(i, 2) == "0x" || t.substr(i, 2) == "0X") {
        base = 16;
        i += 2;
    } else if (i < t.size()) {
        switch (t[i]) {
            case '$':
            case 'x':
            case 'X':
                base = 16;
                ++i;
                break;
            case '%':
                base = 2;
                ++i;
                break;
            case '&':
                base = 8;
                ++i;
                break;
            default:
                break;
        }
    }
    const std::string_view digits = t.substr(i);
    emptyDigits = digits.empty();
    if (digits.empty()) return true;  // blanks, sign or prefix alone: the text ends too early
    for (const char c : digits) {
        const bool dec = c >= '0' && c <= '9';
        const bool hex = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!(dec || (base == 16 && hex))) return false;
        if (dec && c - '0' >= base) return false;
    }
    if (base == 10) {
        const std::string s = (negative ? "-" : "") + std::string(digits);
        int64_t v = 0;
        const auto res = std::from_chars(s.data(), s.data() + s.size(), v, 10);
        fits = res.ec == std::errc() && res.ptr == s.data() + s.size();
        value = fits ? Low32(static_cast<uint64_t>(v)) : 0;
    } else {
        uint64_t m = 0;
        const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), m, base);
        fits = res.ec == std::errc() && res.ptr == digits.data() + digits.size();
        value = fits ? Low32(negative ? uint64_t{0} - m : m) : 0;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = fuzz::AsText(data, size);
    const Result r = Scan(text);

    if (text.empty()) {
        CHECK(!r.ok);
        CHECK(r.value == kValueSentinel);
        CHECK(r.position == kPositionSentinel);
        return 0;
    }
    const auto n = static_cast<int32_t>(text.size());
    CHECK(r.ok == (r.position == 0));
    if (!r.ok) CHECK(r.value == 0);
    if (text.size() >= 256) {
        CHECK(!r.ok);
        CHECK(r.position == 256);
        return 0;
    }
    CHECK(r.position >= 0 && r.position <= n + 1);

    int32_t expected = 0;
    bool fits = false;
    bool emptyDigits = false;
    if (ReferenceValue(text, expected, fits, emptyDigits)) {
        if (emptyDigits) {
            CHECK(!r.ok);
            CHECK(r.position == n + 1);
        } else {
            CHECK(r.ok == fits);
            if (fits) CHECK(r.value == expected);
        }
    }

    if (text.size() + 1 < 256) {
        // Leading blanks and tabs are skipped: everything moves one position on.
        for (const char blank : {' ', '\t'}) {
            const Result shifted = Scan(std::string(1, blank) + std::string(text));
            CHECK(shifted.ok == r.ok);
            CHECK(shifted.value == r.value);
            CHECK(shifted.position == (r.ok ? 0 : r.position + 1));
        }
        // A converted text was all digits to its end; 'g' is a digit in no base.
        if (r.ok) {
            const Result extended = Scan(std::string(text) + "g");
            CHECK(!extended.ok);
            CHECK(extended.value == 0);
            CHECK(extended.position == n + 1);
        }
    }
    return 0;
}
