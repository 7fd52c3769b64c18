// Decimal texts of any length: checked as they are typed, read straight into MPFR.
#include <mpfr.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "deep/deep.h"
#include "deep/deep_mpfr.h"

namespace deep {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A text taken apart; its value is (negative ? -1 : 1) * 0.digits * 10^size, digits without
// leading zeros (empty for zero).
struct Decimal {
    bool negative = false;
    std::string digits;
    int64_t size = 0;
};

// Exponents beyond this many digits' worth are far outside any limit; capping them keeps
// the sums below from overflowing, whatever the text's length.
constexpr int64_t kExponentCap = int64_t{1} << 60;

bool Split(std::string_view t, Decimal& d) {
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) d.negative = t[i++] == '-';
    const std::size_t intBegin = i;
    while (i < t.size() && IsDigit(t[i])) ++i;
    const std::string_view whole = t.substr(intBegin, i - intBegin);
    std::string_view fraction;
    if (i < t.size() && (t[i] == '.' || t[i] == ',')) {
        const std::size_t fracBegin = ++i;
        while (i < t.size() && IsDigit(t[i])) ++i;
        fraction = t.substr(fracBegin, i - fracBegin);
    }
    if (whole.empty() && fraction.empty()) return false;
    int64_t exponent = 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        bool expNegative = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) expNegative = t[i++] == '-';
        if (i == t.size()) return false;
        for (; i < t.size() && IsDigit(t[i]); ++i) {
            exponent = exponent >= kExponentCap / 10 ? kExponentCap : exponent * 10 + (t[i] - '0');
        }
        if (expNegative) exponent = -exponent;
    }
    if (i != t.size()) return false;

    const std::size_t firstWhole = whole.find_first_not_of('0');
    if (firstWhole != std::string_view::npos) {
        d.digits.assign(whole.substr(firstWhole));
        d.size = static_cast<int64_t>(whole.size() - firstWhole);
        d.digits.append(fraction);
    } else {
        const std::size_t firstFraction = fraction.find_first_not_of('0');
        if (firstFraction == std::string_view::npos) return true;  // zero
        d.digits.assign(fraction.substr(firstFraction));
        d.size = -static_cast<int64_t>(firstFraction);
    }
    // The texts' lengths stay far below the cap, so the size stays within twice of it.
    d.size = std::clamp(d.size, -kExponentCap, kExponentCap) + exponent;
    return true;
}

}  // namespace

DecimalText CheckDecimalText(std::string_view text) {
    Decimal d;
    if (!Split(text, d)) return DecimalText::NotANumber;
    if (!d.digits.empty() && (d.size > kDecimalExponentLimit || d.size < -kDecimalExponentLimit)) {
        return DecimalText::OutOfRange;
    }
    return DecimalText::Number;
}

bool IsPositiveDecimalText(std::string_view text) {
    Decimal d;
    return CheckDecimalText(text) == DecimalText::Number && Split(text, d) && !d.negative &&
           !d.digits.empty();
}

bool SameDecimalValue(std::string_view a, std::string_view b) {
    Decimal x, y;
    if (!Split(a, x) || !Split(b, y)) return false;
    for (Decimal* d : {&x, &y}) {
        while (!d->digits.empty() && d->digits.back() == '0') d->digits.pop_back();
        if (d->digits.empty()) *d = Decimal{};
    }
    return x.negative == y.negative && x.digits == y.digits && x.size == y.size;
}

int64_t SignificantDigits(std::string_view text) {
    Decimal d;
    return Split(text, d) ? static_cast<int64_t>(d.digits.size()) : 0;
}

std::string TwoOverDecimal(std::string_view text, int64_t digits) {
    digits = std::max<int64_t>(digits, 1);
    // 64 bits beyond the digits asked for: the quotient rounds once to them as if exact,
    // unless it lies within 2^-64 of an ulp of a tie.
    const int64_t bits = digits * 3322 / 1000 + 1 + 64;
    detail::Mpfr x(bits);
    detail::ReadDecimal(x.get(), text);
    mpfr_ui_div(x.get(), 2, x.get(), MPFR_RNDN);
    mpfr_exp_t exponent = 0;
    char* mantissa = mpfr_get_str(nullptr, &exponent, 10, static_cast<std::size_t>(digits),
                                  x.get(), MPFR_RNDN);
    if (mantissa == nullptr) throw std::invalid_argument("MPFR did not write a decimal number");
    std::string out(1, mantissa[0]);
    if (mantissa[1] != '\0') {
        out += '.';
        out += mantissa + 1;
    }
    mpfr_free_str(mantissa);
    const int64_t power = static_cast<int64_t>(exponent) - 1;
    out += power < 0 ? "e-" : "e+";
    out += std::to_string(power < 0 ? -power : power);
    return out;
}

bool IsDecimalTextAboveOne(std::string_view text) {
    Decimal d;
    if (CheckDecimalText(text) != DecimalText::Number || !Split(text, d) || d.negative) {
        return false;
    }
    // 0.digits * 10^size, digits from 1 to 9 first: above 1 from size 2 on, and at size 1
    // unless the digits are a 1 and zeros.
    if (d.digits.empty() || d.size < 1) return false;
    return d.size > 1 || d.digits.find_first_not_of('0', 1) != std::string::npos ||
           d.digits[0] != '1';
}

std::string DecimalProduct(std::string_view a, std::string_view b) {
    Decimal x, y;
    if (!Split(a, x) || !Split(b, y)) throw std::invalid_argument("not a decimal number");
    if (x.digits.empty() || y.digits.empty()) return "0";
    // Schoolbook multiplication of the digit strings, least significant digit first.
    std::vector<uint32_t> sum(x.digits.size() + y.digits.size(), 0);
    for (std::size_t i = 0; i < x.digits.size(); ++i) {
        const uint32_t xi = static_cast<uint32_t>(x.digits[x.digits.size() - 1 - i] - '0');
        uint32_t carry = 0;
        for (std::size_t j = 0; j < y.digits.size(); ++j) {
            const uint32_t yj = static_cast<uint32_t>(y.digits[y.digits.size() - 1 - j] - '0');
            const uint32_t t = sum[i + j] + xi * yj + carry;
            sum[i + j] = t % 10;
            carry = t / 10;
        }
        for (std::size_t k = i + y.digits.size(); carry != 0; ++k) {
            const uint32_t t = sum[k] + carry;
            sum[k] = t % 10;
            carry = t / 10;
        }
    }
    // value = digits * 10^exponent, with the zeros at the end moved into the exponent.
    int64_t exponent = x.size - static_cast<int64_t>(x.digits.size()) + y.size -
                       static_cast<int64_t>(y.digits.size());
    std::size_t low = 0;
    while (sum[low] == 0) ++low;
    std::size_t high = sum.size();
    while (sum[high - 1] == 0) --high;
    exponent += static_cast<int64_t>(low);
    std::string text = x.negative != y.negative ? "-" : "";
    for (std::size_t k = high; k > low; --k) text += static_cast<char>('0' + sum[k - 1]);
    return text + "e" + std::to_string(exponent);
}

namespace {

// "DIGITSeEXPONENT" of -0.DIGITS * 10^size (or +), the zeros at the end moved into the
// exponent.
std::string Formatted(bool negative, std::string digits, int64_t size) {
    const std::size_t last = digits.find_last_not_of('0');
    if (last == std::string::npos) return "0";
    digits.resize(last + 1);
    return (negative ? "-" : "") + digits + "e" +
           std::to_string(size - static_cast<int64_t>(digits.size()));
}

// The exact product rounded to `digits` significant digits, half to even.
std::string RoundedExactly(const std::string& exact, int digits) {
    Decimal d;
    if (!Split(exact, d) || d.digits.empty()) return "0";
    const std::size_t keep = static_cast<std::size_t>(digits);
    if (d.digits.size() <= keep) return Formatted(d.negative, d.digits, d.size);
    std::string kept = d.digits.substr(0, keep);
    const std::string rest = d.digits.substr(keep);
    const bool half = rest[0] == '5' && rest.find_first_not_of('0', 1) == std::string::npos;
    const bool up = rest[0] > '5' || (rest[0] == '5' && !half) ||
                    (half && (kept.back() - '0') % 2 == 1);
    int64_t size = d.size;
    if (up) {
        std::size_t i = kept.size();
        while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
        if (i == 0) {
            kept.insert(kept.begin(), '1');
            ++size;
        } else {
            ++kept[i - 1];
        }
    }
    return Formatted(d.negative, kept, size);
}

}  // namespace

std::string DecimalTimesPower(std::string_view a, std::string_view factor, int64_t power,
                              int digits) {
    // Each operation rounds once to p bits: |error| < (power + 4) 2^(1 - p) of the result.
    const int64_t p = 4 * int64_t{digits} + 128 + std::bit_width(static_cast<uint64_t>(power));
    detail::Mpfr x(p), f(p), bound(p), low(p), high(p);
    detail::ReadDecimal(x.get(), a);
    detail::ReadDecimal(f.get(), factor);
    mpfr_pow_ui(f.get(), f.get(), static_cast<unsigned long>(power), MPFR_RNDN);
    mpfr_mul(x.get(), x.get(), f.get(), MPFR_RNDN);
    if (mpfr_zero_p(x.get())) return "0";
    mpfr_set_ui(bound.get(), static_cast<unsigned long>(power) + 4, MPFR_RNDU);
    mpfr_mul_2si(bound.get(), bound.get(), static_cast<long>(2 - p), MPFR_RNDU);
    mpfr_abs(f.get(), x.get(), MPFR_RNDN);
    mpfr_mul(bound.get(), bound.get(), f.get(), MPFR_RNDU);
    mpfr_sub(low.get(), x.get(), bound.get(), MPFR_RNDD);
    mpfr_add(high.get(), x.get(), bound.get(), MPFR_RNDU);
    std::string texts[2];
    for (int k = 0; k < 2; ++k) {
        mpfr_exp_t e = 0;
        char* text = mpfr_get_str(nullptr, &e, 10, static_cast<std::size_t>(digits),
                                  k == 0 ? low.get() : high.get(), MPFR_RNDN);
        std::string t = text;
        mpfr_free_str(text);
        const bool negative = t[0] == '-';
        texts[k] = Formatted(negative, t.substr(negative ? 1 : 0), e);
    }
    if (texts[0] == texts[1]) return texts[0];
    // Within the bound of a halfway point: the exact product decides.
    std::string exact(a);
    for (int64_t i = 0; i < power; ++i) exact = DecimalProduct(exact, factor);
    return RoundedExactly(exact, digits);
}

namespace detail {

void ReadDecimal(mpfr_ptr x, std::string_view text) {
    Decimal d;
    if (CheckDecimalText(text) != DecimalText::Number || !Split(text, d)) {
        throw std::invalid_argument("not a decimal number in range");
    }
    if (d.digits.empty()) {
        mpfr_set_zero(x, d.negative ? -1 : 1);
        return;
    }
    // digits * 10^(size - length): MPFR reads the exponent as a power of ten in base 10 and
    // rounds the whole once.
    std::string s = d.negative ? "-" : "";
    s += d.digits;
    s += 'e';
    s += std::to_string(d.size - static_cast<int64_t>(d.digits.size()));
    if (mpfr_set_str(x, s.c_str(), 10, MPFR_RNDN) != 0) {
        throw std::invalid_argument("MPFR did not read a decimal number");
    }
}

std::string WriteDecimal(mpfr_srcptr x) {
    if (mpfr_zero_p(x)) return "0";
    mpfr_exp_t e = 0;
    char* s = mpfr_get_str(nullptr, &e, 10, 0, x, MPFR_RNDN);
    std::string digits = s;
    mpfr_free_str(s);
    const bool negative = digits[0] == '-';
    if (negative) digits.erase(0, 1);
    return (negative ? "-0." : "0.") + digits + "e" + std::to_string(e);
}

DecimalParts SplitDecimal(std::string_view text) {
    Decimal d;
    if (CheckDecimalText(text) != DecimalText::Number || !Split(text, d)) {
        throw std::invalid_argument("not a decimal number in range");
    }
    return {d.negative, d.digits, d.size - static_cast<int64_t>(d.digits.size())};
}

}  // namespace detail
}  // namespace deep
