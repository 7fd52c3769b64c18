// Decimal texts of any length: checked as they are typed, read straight into MPFR.
#include <mpfr.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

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

}  // namespace detail
}  // namespace deep
