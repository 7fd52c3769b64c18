// Deep views: a picture given by its middle and radius as decimal texts of any length. One
// reference orbit at the middle in MPFR, every pixel as a difference from it in doubles
// that carry an exponent of their own where a double's range ends, checked against a plain
// full-precision loop. No Qt and no MPFR in this header.
#pragma once

#include <atomic>
#include <cstddef>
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
// A Number greater than 1.
bool IsDecimalTextAboveOne(std::string_view text);
// The exact product of two Numbers, as a decimal text "DIGITSeEXPONENT" (or "0"), which may
// lie outside the range CheckDecimalText accepts.
std::string DecimalProduct(std::string_view a, std::string_view b);
// a * factor^power (power >= 0) rounded to `digits` significant digits, half to even, as
// exact arithmetic rounds it, in the form of DecimalProduct. From MPFR where its bound on
// the error shows the rounding, else from the exact product: the same text either way.
std::string DecimalTimesPower(std::string_view a, std::string_view factor, int64_t power,
                              int digits);

// Decimal texts as numbers, for the location files that give a view's size as a zoom:
// whether two texts have the same value (0 and -0 alike), and the significant digits of a
// text (those of its mantissa from the first digit other than 0 on, trailing zeros
// included: "1.00e50" has 3, "0" none). Both texts must be Numbers.
bool SameDecimalValue(std::string_view a, std::string_view b);
int64_t SignificantDigits(std::string_view text);
// 2 / text for a positive Number, rounded to nearest to `digits` significant digits
// (at least 1), written as "D.DDDe±N" with all those digits: the radius of a zoom and the
// zoom of a radius. The result may lie outside the range CheckDecimalText takes.
std::string TwoOverDecimal(std::string_view text, int64_t digits);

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

// The most memory, in bytes, a reference orbit of this many iterations takes (the limit for
// one at the middle, the period for one at a nucleus): kDeepReferenceBytesPerIteration per
// iteration (24 in most orbits, up to 16 more where values are tiny or |Z|^2 is near 4),
// iterations + 1 of them, and a little more.
inline constexpr int64_t kDeepReferenceBytesPerIteration = 40;
int64_t DeepReferenceBytes(int32_t iterations);

// The nucleus (the centre of a minibrot) of the lowest period near the middle, within the
// picture: its period by the ball method about the middle with the picture's radius, its
// point by Newton's method at the view's precision, as decimal texts that read back as the
// same binary numbers. Settled when a step of Newton's method is below the pixel spacing
// times 2^-kNucleusMarginBits; nothing where none is found, Newton's method does not settle
// within its rounds or the point lies outside the picture.
inline constexpr int64_t kNucleusMarginBits = 40;
struct DeepNucleus {
    int32_t period = 0;
    std::string re, im;
};
struct DeepNucleusSearch {
    std::optional<DeepNucleus> nucleus;
    bool stopped = false;  // *stop was set
};
// Looks at *stop before every step; calls progress (if any) with the steps made so far, at
// most v.maxit, every few hundred steps.
DeepNucleusSearch FindDeepNucleus(const DeepView& v, int64_t precisionBits,
                                  const std::atomic<bool>* stop = nullptr,
                                  const std::function<void(int64_t steps)>& progress = {});

// The orbit Z_0 = 0, Z_n+1 = Z_n^2 + C at the middle (C), up to maxit or to the first Z_n
// whose |Z_n|^2 - 4 (its sign exact for the stored values) is positive and not below
// 2^-10: an orbit only just past 4 goes on. Or at a nucleus of period p (C is its point),
// one period Z_0 ... Z_p, Z_p about 0: the pixels rebase at the end of either. Where
// |Z_m| < 2^-400 (tiny: a double would lose it) the pair holds Z_m * 2^-e, its larger part
// in [0.5, 1), and `tiny` lists m with e; exact zeros too, Z_0 first. excess holds
// |Z_m|^2 - 4 rounded once from the exact value, since a pixel's escape can hang on bits the
// pair lacks; where it is below 2^-10, `nearFour` also keeps it as mantissa * 2^exponent,
// for differences below a double's range.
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
    // 0 for the middle's orbit, else the nucleus's period.
    int32_t period = 0;
    // The middle minus C: (offsetRe + i offsetIm) * 2^offsetExponent, the larger part in
    // [0.5, 1), each rounded once from the exact difference; 0 at the middle. A pixel's
    // delta_c is this plus its place times the spacing.
    double offsetRe = 0, offsetIm = 0;
    int64_t offsetExponent = 0;
    int32_t Length() const { return static_cast<int32_t>(orbit.size() / 2); }
};

// Computes the reference at `precisionBits`, at the nucleus if one is given (as
// FindDeepNucleus gave it for this view), else at the middle. Looks at *stop before every
// step and returns nothing when it is set; calls progress (if any) with the iterations done
// every few hundred steps and at the end.
std::optional<DeepReference> ComputeDeepReference(
    const DeepView& v, int64_t precisionBits, const std::atomic<bool>* stop = nullptr,
    const std::function<void(int64_t iterations)>& progress = {},
    const DeepNucleus* nucleus = nullptr);

// Where the pixels of a frame lie that are not on a view's grid: pixel (col, row) at
// kx = distance[row] * cosine[col], ky = distance[row] * sine[col] pixel spacings from the
// middle (x right, y up), one rounding each. Every place has a part of at least `least`.
struct PixelMap {
    std::vector<double> cosine, sine;  // by column
    std::vector<double> distance;      // by row
    double least = 0;
};

// A row that lies exactly on the real axis under a middle off it (im not 0): its points are
// real and so are their orbits, but their differences from the middle's reference, complex,
// cannot keep them exactly real. Beside the antenna toward -2, where the points of the axis
// are in the set and every point beside them escapes, they would escape. Such a row is
// counted from a reference of its own at (re, 0), from which its differences are real.
// AxisRow: that row, decided exactly from the texts; AxisView: the view whose middle is
// that reference's.
std::optional<int32_t> AxisRow(const DeepView& v);
DeepView AxisView(const DeepView& v);

// What a pass over a band of a deep view needs: the band's rows (last resolved), the pixel
// spacing d = spacing * 2^spacingExponent with spacing in [1, 2), and the reference, which
// must outlive the frame. The pixels lie on the view's grid, or where `map` (which must also
// outlive the frame) puts them.
struct DeepFrame {
    int32_t width = 0;
    int32_t height = 0;
    int32_t maxit = 0;
    render::RowBand band;
    double spacing = 0;
    int64_t spacingExponent = 0;
    const DeepReference* reference = nullptr;
    const PixelMap* map = nullptr;
    // The reference at AxisView for the view's AxisRow, if it has one (else nullptr): that
    // row's counts come from it.
    const DeepReference* axisReference = nullptr;
    int32_t axisRow = -1;
    // On the grid, every pixel moved by this much, in pixel spacings: x to the right, y
    // downwards (the way rows count); one of several samples a pixel.
    double offsetX = 0, offsetY = 0;
    // Steps over the reference that pixels may take many iterations at a time where they
    // are proven to change no more than rounding does (deep/skip.h); none: every step. Must
    // outlive the frame. `skipped`, where given, gains the iterations skipped.
    const SkipTable* skip = nullptr;
    std::atomic<int64_t>* skipped = nullptr;
    int64_t Pixels() const { return int64_t{band.last - band.first + 1} * width; }
};
// axisReference: the reference at AxisView(v), where AxisRow(v) has a row; it must outlive
// the frame too. Without it the axis row is counted from the middle's reference.
DeepFrame MakeDeepFrame(const DeepView& v, const DeepReference& reference,
                        render::RowBand band = {}, const DeepReference* axisReference = nullptr);

// The place of pixel (col, row), in pixel spacings from the middle: on the grid
// kx = col - (width - 1) / 2 + offsetX, ky = (height - 1) / 2 - row - offsetY; else from
// the frame's map. The scalar loop and the vector lanes take every pixel's place from here.
inline void PixelPlace(const DeepFrame& f, int32_t col, int32_t row, double& kx, double& ky) {
    if (f.map == nullptr) {
        kx = (col - (f.width - 1) / 2.0) + f.offsetX;
        ky = ((f.height - 1) / 2.0 - row) - f.offsetY;
        return;
    }
    const double r = f.map->distance[static_cast<std::size_t>(row)];
    kx = r * f.map->cosine[static_cast<std::size_t>(col)];
    ky = r * f.map->sine[static_cast<std::size_t>(col)];
}


// Exponential maps. The strip of a view (re, im, radius; width, height of the strip, maxit)
// and a zoom factor F > 1: column col at the angle 2 pi col / width from the positive real
// axis, counterclockwise; row row at radius * F^((height - 1 - row) / height) from the
// middle: the bottom row on the circle of the view's radius, the top row one row short of
// radius * F, where the strip of the view F times as large begins. The spacing is the arc
// between two columns on the bottom row, 2 pi radius / width.
//
// The height that makes the strip's pixels square, round(width ln F / (2 pi)), at least 1
// (9 times less than the width for F = 2).
int64_t ExponentialMapHeight(int32_t width, std::string_view factor);
// The precision of the strip's reference, as DeepPrecisionBits derives it, from the strip's
// spacing and its farthest place.
int64_t ExponentialMapPrecisionBits(const DeepView& strip, std::string_view factor);
// The strip's places, each computed in MPFR and rounded once to a double, so that they are
// the same bits on every machine.
PixelMap MakeExponentialMap(const DeepView& strip, std::string_view factor);
DeepFrame MakeExponentialFrame(const DeepView& strip, const PixelMap& map,
                               const DeepReference& reference, render::RowBand band = {});

// The point of pixel (col, row) of the frame as exact decimal texts: the middle (v.re, v.im)
// as the reference read it, at its precision, plus the place times the spacing as the
// kernel takes it (kx times the spacing's mantissa rounded to a double, times 2^exponent).
struct PointText {
    std::string re, im;
};
PointText PixelPointText(const DeepFrame& f, const DeepView& v, int32_t col, int32_t row);

// Counts of the band's pixels begin .. end - 1 (pixel i is row band.first + i / width,
// column i % width) into counts[i], all from f.reference. Looks at *stop every 65536 steps
// of a count; returns false when it ended on it, with the counts from the one it was at on
// unspecified. Where nf is not null, also writes nf[i] (render::EscapeDetail) of the pixels
// that escape.
bool EvaluateDeepChunk(const DeepFrame& f, int64_t begin, int64_t end, int32_t* counts,
                       const std::atomic<bool>* stop = nullptr, float* nf = nullptr);

// Every count of the band, counts[i] as above, with the row reports, the stop and `stopped`
// as render::ComputeCounts documents them; the axis row's from f.axisReference, if set.
void ComputeDeepCounts(const DeepFrame& f, int32_t* counts, render::PassControl* control = nullptr);
// The same with the escape detail (render/escape_detail.h) of every pixel in the non-null
// arrays of `detail`, laid out as the counts; the pixel spacing is d, on both axes. Without
// any array it is the call above.
void ComputeDeepCounts(const DeepFrame& f, int32_t* counts, render::PassControl* control,
                       const render::EscapeDetail& detail);

// The plain full-precision loop, for the check: c of pixel (col, row) computed in MPFR at
// precisionBits from the texts, then z <- z^2 + c and the window's rule, every step written
// out. Shares no code with the differences above. Nothing when *stop was set.
std::optional<int32_t> FullPrecisionCount(const DeepView& v, int32_t col, int32_t row,
                                          int64_t precisionBits,
                                          const std::atomic<bool>* stop = nullptr);

// The same loop at the point of pixel (col, row) moved by (dx, dy) * 2^offsetExponent pixel
// spacings (the move rounded once at precisionBits): the check looks there at how the count
// changes near a pixel's point.
std::optional<int32_t> FullPrecisionCountNear(const DeepView& v, int32_t col, int32_t row,
                                              int64_t dx, int64_t dy, int64_t offsetExponent,
                                              int64_t precisionBits,
                                              const std::atomic<bool>* stop = nullptr);

}  // namespace deep
