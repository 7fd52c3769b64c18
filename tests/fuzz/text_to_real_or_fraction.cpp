// TextToRealOrFraction on arbitrary bytes: the variable is written only on success, the
// position points into the whole text, and a converted fraction is the quotient of what
// TextToReal makes of its two pieces.
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "input/numeric.h"

namespace {

// A signalling NaN with a payload: no computed value can look like it.
const double kValueSentinel = std::bit_cast<double>(uint64_t{0x7FF4DEADBEEF0001});
constexpr int32_t kPositionSentinel = -77;

struct Result {
    bool ok;
    double value;
    int32_t position;
};

Result Fraction(std::string_view text) {
    Result r{false, kValueSentinel, kPositionSentinel};
    r.ok = input::TextToRealOrFraction(text, r.value, r.position);
    return r;
}

Result Real(std::string_view text) {
    Result r{false, kValueSentinel, kPositionSentinel};
    r.ok = input::TextToReal(text, r.value, r.position);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = fuzz::AsText(data, size);
    const Result r = Fraction(text);
    const auto n = static_cast<int32_t>(text.size());

    if (!r.ok) CHECK(fuzz::SameBits(r.value, kValueSentinel));
    if (r.ok) CHECK(r.position == 0);

    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) {
        // Exactly TextToReal, except that a failure leaves the variable alone.
        const Result real = Real(text);
        CHECK(r.ok == real.ok);
        CHECK(r.position == real.position);
        if (r.ok) CHECK(fuzz::SameBits(r.value, real.value));
        return 0;
    }

    // The text is never empty here. Only an empty numerator leaves the position unset.
    if (slash == 0) {
        CHECK(!r.ok);
        CHECK(r.position == kPositionSentinel);
        return 0;
    }
    if (!r.ok) CHECK(r.position >= 1 && r.position <= n + 1);

    const auto p = static_cast<int32_t>(slash) + 1;
    const std::string_view numeratorText = text.substr(0, slash);
    const std::string_view denominatorText = text.substr(slash + 1);
    const Result numerator = Real(numeratorText);
    const Result denominator = Real(denominatorText);

    if (!numerator.ok) {
        CHECK(!r.ok);
        CHECK(r.position == numerator.position);
        return 0;
    }
    // A second "/" belongs to the denominator, where no scanner takes it (unless the
    // denominator is too long to be scanned at all).
    const std::size_t second = denominatorText.find('/');
    if (second != std::string_view::npos && denominatorText.size() < 256) {
        CHECK(!r.ok);
        CHECK(r.position > p && r.position <= p + static_cast<int32_t>(second) + 1);
    }
    if (denominatorText.empty()) {
        CHECK(r.ok);
        CHECK(fuzz::SameBits(r.value, numerator.value / 1.0));
        return 0;
    }
    if (!denominator.ok) {
        CHECK(!r.ok);
        CHECK(r.position == p + denominator.position);
        return 0;
    }
    if (input::IsNearZero(denominator.value)) {
        CHECK(!r.ok);
        CHECK(r.position == p + 1);
        return 0;
    }
    CHECK(r.ok);
    CHECK(fuzz::SameBits(r.value, numerator.value / denominator.value));
    return 0;
}
