// The deep views' decimal texts on arbitrary bytes: the check against a grammar and a size
// worked out separately, comma and point alike, and every Number read as MPFR's own parser
// reads it.
#include <mpfr.h>

#include <algorithm>
#include <cstdint>
#include <regex>
#include <string>
#include <string_view>

#include "check.h"
#include "deep/deep.h"
#include "deep/deep_mpfr.h"

namespace {

using deep::DecimalText;

// Long texts would only make std::regex slow; the shapes of interest are short.
constexpr std::size_t kLongestChecked = 200;

// The size k of a well-formed nonzero text: its value lies in [10^(k-1), 10^k). Computed
// from where the first digit other than 0 stands relative to the separator.
bool Size(const std::string& t, int64_t& size) {
    const std::size_t e = t.find_first_of("eE");
    const std::string mantissa = t.substr(0, e);
    int64_t exponent = 0;
    if (e != std::string::npos) {
        const std::string digits = t.substr(e + 1);
        const std::size_t first = digits.find_first_not_of("+-0");
        // Exponents of more than 15 digits are beyond any limit either way.
        if (first != std::string::npos && digits.size() - first > 15) {
            exponent = digits[0] == '-' ? -(int64_t{1} << 50) : (int64_t{1} << 50);
        } else if (first != std::string::npos) {
            exponent = std::stoll(digits.substr(first));
            if (digits[0] == '-') exponent = -exponent;
        }
    }
    const std::size_t point = std::min(mantissa.find_first_of(".,"), mantissa.size());
    const std::size_t firstDigit = mantissa.find_first_of("123456789");
    if (firstDigit == std::string::npos) return false;  // zero
    const int64_t position = static_cast<int64_t>(point) - static_cast<int64_t>(firstDigit);
    size = (firstDigit < point ? position : position + 1) + exponent;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = fuzz::AsText(data, size);
    const DecimalText result = deep::CheckDecimalText(text);

    std::string points(text);
    std::replace(points.begin(), points.end(), ',', '.');
    CHECK(deep::CheckDecimalText(points) == result);
    CHECK(deep::IsPositiveDecimalText(points) == deep::IsPositiveDecimalText(text));
    if (result != DecimalText::Number) CHECK(!deep::IsPositiveDecimalText(text));

    if (text.size() <= kLongestChecked) {
        static const std::regex grammar("[+-]?([0-9]+[.,]?[0-9]*|[.,][0-9]+)([eE][+-]?[0-9]+)?");
        const std::string t(text);
        const bool wellFormed = std::regex_match(t, grammar);
        CHECK(wellFormed == (result != DecimalText::NotANumber));
        int64_t k = 0;
        if (wellFormed) {
            const bool inRange = !Size(t, k) || (k >= -deep::kDecimalExponentLimit &&
                                                 k <= deep::kDecimalExponentLimit);
            CHECK(inRange == (result == DecimalText::Number));
        }
    }

    if (result == DecimalText::Number) {
        deep::detail::Mpfr ours(96), theirs(96);
        deep::detail::ReadDecimal(ours.get(), text);
        CHECK(mpfr_set_str(theirs.get(), points.c_str(), 10, MPFR_RNDN) == 0);
        CHECK(mpfr_equal_p(ours.get(), theirs.get()));
        CHECK(deep::IsPositiveDecimalText(text) == (mpfr_sgn(ours.get()) > 0));
    }
    return 0;
}
