// Deep views: a picture given by its middle and radius as decimal texts of any length. One
// reference orbit at the middle in MPFR, every pixel as a difference from it in doubles
// that carry an exponent of their own where a double's range ends, checked against a plain
// full-precision loop. No Qt and no MPFR in this header.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "render/kernel.h"

namespace deep {

class SkipTable;  // deep/skip.h

// A decimal number: optional sign, digits with a point or a comma as the decimal separator
// (digits on at least one side), optional exponent e or E with optional sign. No blanks.
// OutOfRange: well formed, but not 0 and not of a size from 10^-(kDecimalExponentLimit + 1)
// to below 10^kDecimalExponentLimit (which MPFR and the precision derived from it hold).
enum class DecimalText { Number, NotANumber, OutOfRange };
inline constexpr int64_t kDecimalExponentLimit = 1'000'000;
DecimalText CheckDecimalText(std::string_view text);
// A Number greater than 0.
bool IsPositiveDecimalText(std::string_view text);

// The picture: x = re + (col - (width - 1) / 2) * d, y = im + ((height - 1) / 2 - row) * d
// with d = 2 * radius / (height - 1). The texts must pass the checks above, radius positive;
// width >= 1, height >= 2.
struct DeepView {
    std::string re = "0";
    std::string im = "0";
    std::string radius = "2";
    int32_t width = 0;
    int32_t height = 0;
    int32_t maxit = 0;
};

// The precision, in bits, of the reference orbit and the check: the bits between the
// middle's size (at least 2) and the pixel spacing, those of the picture's larger side and
// 64 more. The one place it is derived.
int64_t DeepPrecisionBits(const DeepView& v);

// The most memory, in bytes, the reference orbit of a view with this limit takes:
// kDeepReferenceBytesPerIteration per iteration (24 in most orbits, up to 16 more where
// values are tiny or |Z|^2 is near 4), maxit + 1 of them, and a little more.
inline constexpr int64_t kDeepReferenceBytesPerIteration = 40;
int64_t DeepReferenceBytes(int32_t maxit);

// The orbit Z_0 = 0, Z_n+1 = Z_n^2 + C at the middle, up to maxit or to the first Z_n whose
// |Z_n|^2 - 4 (its sign exact for the stored values) is positive and not below 2^-10: an
// orbit only just past 4 goes on. Where |Z_m| < 2^-400 (tiny: a double would lose it) the
// pair holds Z_m * 2^-e, its larger part in [0.5, 1), and `tiny` lists m with e; exact
// zeros too, Z_0 first. excess holds |Z_m|^2 - 4 rounded once from the exact value, since
// a pixel's escape can hang on bits the pair lacks; where it is below 2^-10, `nearFour`
// also keeps it as mantissa * 2^exponent, for differences below a double's range.
struct DeepReference {
    struct Tiny {
        int32_t index = 0;
        int32_t exponent = 0;
    };
    struct NearFour {
        int32_t index = 0;
        int32_t exponent = 0;
        double mantissa = 0;
    };
    std::vector<double> orbit;       // re, im of Z_0, Z_1, ...
    std::vector<double> excess;      // |Z_m|^2 - 4
    std::vector<Tiny> tiny;          // by index
    std::vector<NearFour> nearFour;  // by index
    // The largest |Z_m|^2 from the orbit's doubles with each part raised to the floor of
    // the lanes far below a double's range, squared as they square it: there z is Z_m.
    // Infinite until computed, which leaves the lanes all their tests.
    double farNorm = std::numeric_limits<double>::infinity();
    int64_t precisionBits = 0;
    int32_t Length() const { return static_cast<int32_t>(orbit.size() / 2); }
};

// Computes the reference at `precisionBits`. Looks at *stop before every step and returns
// nothing when it is set; calls progress (if any) with the iterations done every few
// hundred steps and at the end.
std::optional<DeepReference> ComputeDeepReference(
    const DeepView& v, int64_t precisionBits, const std::atomic<bool>* stop = nullptr,
    const std::function<void(int64_t iterations)>& progress = {});

// What a pass over a band of a deep view needs: the band's rows (last resolved), the pixel
// spacing d = spacing * 2^spacingExponent with spacing in [1, 2), and the reference, which
// must outlive the frame.
struct DeepFrame {
    int32_t width = 0;
    int32_t height = 0;
    int32_t maxit = 0;
    render::RowBand band;
    double spacing = 0;
    int64_t spacingExponent = 0;
    const DeepReference* reference = nullptr;
    // Steps over the reference that pixels may take many iterations at a time where they
    // are proven to change no more than rounding does (deep/skip.h); none: every step. Must
    // outlive the frame. `skipped`, where given, gains the iterations skipped.
    const SkipTable* skip = nullptr;
    std::atomic<int64_t>* skipped = nullptr;
    int64_t Pixels() const { return int64_t{band.last - band.first + 1} * width; }
};
DeepFrame MakeDeepFrame(const DeepView& v, const DeepReference& reference,
                        render::RowBand band = {});

// Counts of the band's pixels begin .. end - 1 (pixel i is row band.first + i / width,
// column i % width) into counts[i]. Looks at *stop every 65536 steps of a count; returns
// false when it ended on it, with the counts from the one it was at on unspecified.
bool EvaluateDeepChunk(const DeepFrame& f, int64_t begin, int64_t end, int32_t* counts,
                       const std::atomic<bool>* stop = nullptr);

// Every count of the band, counts[i] as above, with the row reports, the stop and `stopped`
// as render::ComputeCounts documents them.
void ComputeDeepCounts(const DeepFrame& f, int32_t* counts, render::PassControl* control = nullptr);

// The plain full-precision loop, for the check: c of pixel (col, row) computed in MPFR at
// precisionBits from the texts, then z <- z^2 + c and the window's rule, every step written
// out. Shares no code with the differences above. Nothing when *stop was set.
std::optional<int32_t> FullPrecisionCount(const DeepView& v, int32_t col, int32_t row,
                                          int64_t precisionBits,
                                          const std::atomic<bool>* stop = nullptr);

}  // namespace deep
