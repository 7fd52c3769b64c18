// TextToReal on arbitrary bytes: what is stored, where it fails, and the value of every
// plain decimal text, checked against std::from_chars.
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

// "[blanks][sign]digits[.digits][e[sign]digits]" with a digit in the mantissa and at most
// 19 significant digits, which the scanner converts without any rounding of its own, so
// the result is the nearest double. Gives the text as std::from_chars takes it.
bool PlainDecimal(std::string_view t, std::string& plain) {
    std::size_t i = 0;
    while (i < t.size() && t[i] == ' ') ++i;
    plain.clear();
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        if (t[i] == '-') plain.push_back('-');
        ++i;
    }
    std::string mantissa;
    while (i < t.size() && IsDigit(t[i])) mantissa.push_back(t[i++]);
    plain += mantissa;
    if (i < t.size() && (t[i] == '.' || t[i] == ',')) {
        plain.push_back('.');
        ++i;
        while (i < t.size() && IsDigit(t[i])) {
            mantissa.push_back(t[i]);
            plain.push_back(t[i++]);
        }
    }
    if (mantissa.empty()) return false;
    if (i < t.size()) {
        if (t[i] != 'e' && t[i] != 'E') return false;
        plain.push_back('e');
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) plain.push_back(t[i++]);
        if (i == t.size()) return false;
        for (; i < t.size(); ++i) {
            if (!IsDigit(t[i])) return false;
            plain.push_back(t[i]);
        }
    }
    const std::size_t first = mantissa.find_first_not_of('0');
    if (first == std::string::npos) return true;
    const std::size_t last = mantissa.find_last_not_of('0');
    return last - first + 1 <= 19;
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

    std::string plain;
    if (PlainDecimal(text, plain)) {
        double expected = 0.0;
        const auto res = std::from_chars(plain.data(), plain.data() + plain.size(), expected);
        CHECK(res.ptr == plain.data() + plain.size());
        CHECK(r.ok);
        if (res.ec == std::errc()) {
            CHECK(fuzz::SameBits(r.value, expected));
        } else {
            // Beyond the double range: infinity or zero with the text's sign, no failure.
            CHECK(res.ec == std::errc::result_out_of_range);
            CHECK(std::isinf(r.value) || r.value == 0.0);
            CHECK(std::signbit(r.value) == (plain[0] == '-'));
        }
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
