// Numeric input: key filters, the integer and real scanners, fractions,
// number display and the conversions Start uses. Nothing here depends on the
// process locale: the only library conversions are std::from_chars and std::to_chars.
#include "input/numeric.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <system_error>

#include "platform/fp.h"

namespace input {

namespace {

// Texts of this length or more are refused at position 256 (both scanners).
constexpr std::size_t kMaxTextLength = 256;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

// Digit value of a character for the integer scanner; -1 when it has none.
int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The integer scanner on a non-empty text shorter than 256 characters.
// Returns the 1-based failure position, 0 on success with the 64-bit result in `result`.
int32_t ScanInteger(std::string_view t, uint64_t& result) {
    const std::size_t n = t.size();
    // 1-based position i; t[i] is t[i - 1] in C++ terms.
    std::size_t i = 1;
    auto at = [&](std::size_t pos) { return t[pos - 1]; };

    while (i <= n && (at(i) == ' ' || at(i) == '\t')) ++i;

    bool negative = false;
    if (i <= n && at(i) == '-') {
        negative = true;
        ++i;
    } else if (i <= n && at(i) == '+') {
        ++i;
    }

    unsigned base = 10;
    if (i <= n) {
        const char c = at(i);
        if (c == '$' || c == 'x' || c == 'X') {
            base = 16;
            i += 1;
        } else if (c == '%') {
            base = 2;
            i += 1;
        } else if (c == '&') {
            base = 8;
            i += 1;
        } else if (c == '0' && i + 1 <= n && (at(i + 1) == 'x' || at(i + 1) == 'X')) {
            base = 16;
            i += 2;
        }
    }

    while (i < n && at(i) == '0') ++i;  // leading zeros; the last character is never skipped

    if (i > n) return static_cast<int32_t>(i);

    uint64_t limit;
    if (base == 10) {
        limit = negative ? (uint64_t{1} << 63) : (uint64_t{1} << 63) - 1;
    } else {
        limit = std::numeric_limits<uint64_t>::max();
    }

    uint64_t m = 0;
    while (i <= n) {
        const int v = DigitValue(at(i));
        if (v < 0 || static_cast<unsigned>(v) >= base) return static_cast<int32_t>(i);
        // m * base + v > limit  <=>  m > (limit - v) / base  (integer division, exact test)
        if (m > (limit - static_cast<uint64_t>(v)) / base) return static_cast<int32_t>(i);
        m = m * base + static_cast<uint64_t>(v);
        ++i;
    }
    result = negative ? (uint64_t{0} - m) : m;  // two's complement negation without UB
    return 0;
}

// Largest exponent magnitude we keep track of; anything beyond is far outside the double
// range whatever the (at most 255) mantissa digits are.
constexpr long kExponentClamp = 100000;

// The real scanner on a non-empty text shorter than 256 characters in which
// the commas are already points. Returns the 1-based failure position, 0 on success.
int32_t ScanReal(std::string_view t, double& value) {
    const std::size_t n = t.size();
    std::size_t i = 1;
    auto at = [&](std::size_t pos) { return t[pos - 1]; };

    while (i <= n && at(i) == ' ') ++i;  // blanks only, not tabs

    bool negative = false;
    if (i <= n && at(i) == '+') {
        ++i;
    } else if (i <= n && at(i) == '-') {
        negative = true;
        ++i;
    }

    if (i > n) return static_cast<int32_t>(i);

    {
        const char c = at(i);
        if (!(c == '.' || IsDigit(c) || c == 'E' || c == 'e')) {
            const std::string_view rest = t.substr(i - 1);
            if (EqualsIgnoringCase(rest, "inf")) {
                value = negative ? -std::numeric_limits<double>::infinity()
                                 : std::numeric_limits<double>::infinity();
                return 0;
            }
            if (EqualsIgnoringCase(rest, "nan")) {
                value = std::numeric_limits<double>::quiet_NaN();
                return 0;
            }
            return static_cast<int32_t>(i);
        }
    }

    // Significant digits (no leading zeros) and the number of them that lie before the
    // decimal point: value = 0.digits * 10^(pointPos + exponent).
    std::string digits;
    long pointPos = 0;

    while (i <= n && at(i) == '0') ++i;
    while (i <= n && IsDigit(at(i))) {
        digits.push_back(at(i));
        ++pointPos;
        ++i;
    }
    if (i <= n && at(i) == '.') {
        ++i;
        while (i <= n && IsDigit(at(i))) {
            if (digits.empty() && at(i) == '0') {
                --pointPos;  // a leading zero of the fraction only moves the point
            } else {
                digits.push_back(at(i));
            }
            ++i;
        }
    }

    long exponent = 0;
    if (i <= n) {
        if (at(i) != 'E' && at(i) != 'e') return static_cast<int32_t>(i);
        ++i;
        if (i > n) return static_cast<int32_t>(i);
        bool expNegative = false;
        if (at(i) == '+') {
            ++i;
        } else if (at(i) == '-') {
            expNegative = true;
            ++i;
        }
        while (i <= n) {
            if (!IsDigit(at(i))) return static_cast<int32_t>(i);
            if (exponent < kExponentClamp) exponent = exponent * 10 + (at(i) - '0');
            ++i;
        }
        if (exponent > kExponentClamp) exponent = kExponentClamp;
        if (expNegative) exponent = -exponent;
    }

    // Trailing zeros carry no information.
    while (!digits.empty() && digits.back() == '0') digits.pop_back();

    double magnitude = 0.0;
    if (!digits.empty()) {
        // More than 19 significant digits: round to 19, to nearest, ties to even, looking
        // at every further digit.
        constexpr std::size_t kMaxDigits = 19;
        if (digits.size() > kMaxDigits) {
            const char next = digits[kMaxDigits];
            bool roundUp;
            if (next > '5') {
                roundUp = true;
            } else if (next < '5') {
                roundUp = false;
            } else {
                bool beyond = false;
                for (std::size_t k = kMaxDigits + 1; k < digits.size(); ++k) {
                    if (digits[k] != '0') {
                        beyond = true;
                        break;
                    }
                }
                roundUp = beyond || ((digits[kMaxDigits - 1] - '0') % 2 != 0);
            }
            digits.resize(kMaxDigits);
            if (roundUp) {
                std::size_t k = kMaxDigits;
                while (k > 0 && digits[k - 1] == '9') {
                    digits[k - 1] = '0';
                    --k;
                }
                if (k == 0) {
                    digits.insert(digits.begin(), '1');
                    digits.pop_back();
                    ++pointPos;
                } else {
                    ++digits[k - 1];
                }
            }
            while (!digits.empty() && digits.back() == '0') digits.pop_back();
        }

        // value = d.ddd * 10^sciExp
        const long sciExp = pointPos + exponent - 1;
        if (sciExp > 400) {
            magnitude = std::numeric_limits<double>::infinity();
        } else if (sciExp < -400) {
            magnitude = 0.0;
        } else {
            std::string text;
            text.reserve(digits.size() + 8);
            text.push_back(digits[0]);
            if (digits.size() > 1) {
                text.push_back('.');
                text.append(digits, 1, std::string::npos);
            }
            text.push_back('e');
            text += std::to_string(sciExp);
            double parsed = 0.0;
            const auto res = std::from_chars(text.data(), text.data() + text.size(), parsed,
                                             std::chars_format::scientific);
            if (res.ec == std::errc::result_out_of_range) {
                parsed = sciExp >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
            } else if (res.ec != std::errc()) {
                parsed = 0.0;  // cannot happen: the text is built from validated digits
            }
            magnitude = parsed;
        }
    }
    value = negative ? -magnitude : magnitude;
    return 0;
}

bool IsAllowedRealKey(char c) {
    switch (c) {
        case 8:
        case 13:
        case 27:
        case '#':
        case '$':
        case ',':
        case '-':
        case '.':
        case '/':
        case 'E':
        case 'e':
            return true;
        default:
            return IsDigit(c);
    }
}

}  // namespace

void FilterIntegerKey(char& key) {
    const char c = key;
    const bool keep = c == 8 || c == 13 || c == 27 || c == '#' || c == '$' || IsDigit(c);
    if (!keep) key = 0;
}

char MapDecimalKey(char key, char decimalSeparator) {
    if (key == ',' || key == '.') return decimalSeparator;
    return key;
}

void FilterRealKey(char& key, char decimalSeparator) {
    const char mapped = MapDecimalKey(key, decimalSeparator);
    key = IsAllowedRealKey(mapped) ? mapped : 0;
}

namespace {

// Both scanners refuse texts of kMaxTextLength characters or more at that position.
template <typename T>
bool RefusedForLength(std::string_view text, T& value, int32_t& position) {
    if (text.size() < kMaxTextLength) return false;
    value = 0;
    position = static_cast<int32_t>(kMaxTextLength);
    return true;
}

}  // namespace

bool TextToInteger(std::string_view text, int32_t& value, int32_t& position) {
    if (text.empty() || RefusedForLength(text, value, position)) return false;
    uint64_t result = 0;
    const int32_t pos = ScanInteger(text, result);
    position = pos;
    if (pos != 0) {
        value = 0;
        return false;
    }
    // Low 32 bits, read as two's complement (well defined since C++20).
    value = static_cast<int32_t>(static_cast<uint32_t>(result));
    return true;
}

bool TextToReal(std::string_view text, double& value, int32_t& position) {
    if (text.empty() || RefusedForLength(text, value, position)) return false;
    std::string t(text);
    for (char& c : t) {
        if (c == ',') c = '.';
    }
    double v = 0.0;
    const int32_t pos = ScanReal(t, v);
    position = pos;
    value = pos == 0 ? v : 0.0;
    return pos == 0;
}

bool TextToRealOrFraction(std::string_view text, double& value, int32_t& position) {
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) {
        double v = 0.0;
        if (!TextToReal(text, v, position)) return false;
        value = v;
        position = 0;
        return true;
    }
    const int32_t p = static_cast<int32_t>(slash) + 1;  // 1-based position of the "/"
    const std::string_view numerator = text.substr(0, slash);
    const std::string_view denominator = text.substr(slash + 1);

    double num = 0.0;
    if (!TextToReal(numerator, num, position)) return false;

    double den = 1.0;
    if (!denominator.empty()) {
        int32_t denPos = 0;
        if (!TextToReal(denominator, den, denPos)) {
            position = denPos + p;
            return false;
        }
    }
    if (IsNearZero(den)) {
        position = p + 1;
        return false;
    }
    value = num / den;
    position = 0;
    return true;
}

bool IsNearZero(double x) { return std::fabs(x) < NearZeroThreshold; }

std::string RealToText(double x, char decimalSeparator) {
    if (std::isnan(x)) return "Nan";
    if (std::isinf(x)) return x > 0 ? "+Inf" : "-Inf";
    if (x == 0.0) return "0";

    // Correctly rounded to 15 significant digits: [-]d.dddddddddddddde[+-]XX
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 14);
    const std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));

    std::size_t k = 0;
    const bool negative = s[k] == '-';
    if (negative) ++k;
    std::string digits;
    const std::size_t ePos = s.find('e');
    for (std::size_t j = k; j < ePos; ++j) {
        if (IsDigit(s[j])) digits.push_back(s[j]);
    }
    int exp10 = 0;
    {
        std::size_t j = ePos + 1;
        bool expNegative = false;
        if (s[j] == '+' || s[j] == '-') {
            expNegative = s[j] == '-';
            ++j;
        }
        for (; j < s.size(); ++j) exp10 = exp10 * 10 + (s[j] - '0');
        if (expNegative) exp10 = -exp10;
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string out;
    if (negative) out.push_back('-');
    if (exp10 < -5 || exp10 >= 15) {
        out.push_back(digits[0]);
        if (digits.size() > 1) {
            out.push_back(decimalSeparator);
            out.append(digits, 1, std::string::npos);
        }
        out.push_back('E');
        if (exp10 < 0) out.push_back('-');
        out += std::to_string(exp10 < 0 ? -exp10 : exp10);
    } else if (exp10 >= 0) {
        const std::size_t intDigits = static_cast<std::size_t>(exp10) + 1;
        if (digits.size() <= intDigits) {
            out += digits;
            out.append(intDigits - digits.size(), '0');
        } else {
            out.append(digits, 0, intDigits);
            out.push_back(decimalSeparator);
            out.append(digits, intDigits, std::string::npos);
        }
    } else {
        out.push_back('0');
        out.push_back(decimalSeparator);
        out.append(static_cast<std::size_t>(-exp10 - 1), '0');
        out += digits;
    }
    return out;
}

double RoundToPowerOfTen(double x, int d) {
    // 10^|d| by repeated squaring (exact up to 10^22).
    unsigned n = d < 0 ? static_cast<unsigned>(-(static_cast<long>(d))) : static_cast<unsigned>(d);
    double q = 1.0;
    double base = 10.0;
    while (n != 0) {
        if (n & 1u) q *= base;
        n >>= 1;
        if (n != 0) base *= base;
    }
    if (d < 0) q = 1.0 / q;

    const double r = x / q;
    // NaN, infinities and anything outside the 64-bit range: x unchanged.
    if (!platform::InInt64Range(r)) return x;
    const double rounded = std::nearbyint(r);  // default mode: to nearest, ties to even
    if (!platform::InInt64Range(rounded)) return x;
    const int64_t k = static_cast<int64_t>(rounded);
    // k = 0 gives 0 also when 10^d itself overflowed to infinity (d > 308), not 0 * inf.
    if (k == 0) return 0.0;
    return static_cast<double>(k) * q;
}

int32_t StartTextToInteger(std::string_view text) {
    int32_t value = 0;
    int32_t position = 0;
    if (text.empty() || !TextToInteger(text, value, position)) {
        throw platform::Error("\"" + std::string(text) + "\" is an invalid integer");
    }
    return value;
}

double StartTextToReal(std::string_view text, char decimalSeparator) {
    auto fail = [&]() -> platform::Error {
        return platform::Error("\"" + std::string(text) + "\" is an invalid float");
    };
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && text[first] == ' ') ++first;
    while (last > first && text[last - 1] == ' ') --last;
    const std::string_view core = text.substr(first, last - first);
    if (core.empty()) throw fail();

    std::string t;
    t.reserve(core.size());
    for (const char c : core) {
        if (c == '/') throw fail();
        if (c == decimalSeparator) {
            t.push_back('.');
        } else if (c == '.' || c == ',') {
            throw fail();  // a point while the separator is not the point, or a thousands separator
        } else {
            t.push_back(c);
        }
    }
    double value = 0.0;
    int32_t position = 0;
    if (!TextToReal(t, value, position)) throw fail();
    return value;
}

}  // namespace input
