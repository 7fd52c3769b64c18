/*
 * Turns the bands of a render into a file, behind one interface that hides whether an OpenEXR or
 * an ordinary picture writer takes them. MakeOutput chooses the implementation by picture type.
 * The band producer asks WantsCounts and Detail which arrays to fill, passes bands to Write one
 * after the other, and ends with Finish, which returns the writer's result. For OpenEXR, the view
 * is also stored as string attributes, built before the writer is constructed; a deep view's zoom
 * is computed from decimal text, so that its exponent may lie outside a double's range.
 */
#include "cli/band_output.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace cli {

namespace {

// The shortest text that reads back as the double, whatever the locale.
std::string Shortest(double value) {
    char text[64];
    // The shortest form of a double takes at most 24 characters, so the buffer suffices. to_chars
    // writes no terminating null, hence the string is built from the end pointer.
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

std::string LocationText(const std::string& re, const std::string& im, const std::string& zoom,
                         int32_t maxit) {
    return "Re: " + re + "\nIm: " + im + "\nZoom: " + zoom +
           "\nIterations: " + std::to_string(maxit) + "\n";
}

class ExrOutput : public BandOutput {
  public:
    ExrOutput(const RenderOptions& r, int32_t maxit, int32_t rows)
        : writer_(r.file, r.width, rows, maxit, r.channels, ExrAttributes(r, maxit)) {}

    bool WantsCounts() const override { return Has(surface::ExrChannel::N); }
    render::DetailWanted Detail() const override {
        return {.fraction = Has(surface::ExrChannel::NF),
                .distance = Has(surface::ExrChannel::DEX) || Has(surface::ExrChannel::DEY)};
    }
    void Write(const OutputBand& band) override {
        writer_.WriteRows({band.counts, band.nf, band.dex, band.dey, band.rgb,
                           band.width, band.rows});
    }
    bool Finish(const std::atomic<bool>* cancel) override { return writer_.Finish(cancel); }

  private:
    bool Has(surface::ExrChannel c) const { return writer_.channels().Has(c); }
    surface::ExrWriter writer_;
};

// Owns its writer, unlike PictureOutput, which borrows one that must outlive it. WantsCounts and
// Detail keep their defaults, so only band.rgb is read.
class OwnedPictureOutput : public BandOutput {
  public:
    OwnedPictureOutput(const RenderOptions& r, int32_t rows, surface::PngStreams png,
                       const surface::PictureText& text)
        : writer_(r.type, r.file, r.width, rows, png, text) {}
    void Write(const OutputBand& band) override {
        writer_.WriteRows(band.rgb, band.width, band.rows);
    }
    bool Finish(const std::atomic<bool>* cancel) override { return writer_.Finish(cancel); }

  private:
    surface::PictureWriter writer_;
};

}  // namespace

void PictureOutput::Write(const OutputBand& band) {
    writer_.WriteRows(band.rgb, band.width, band.rows);
}

bool PictureOutput::Finish(const std::atomic<bool>* cancel) { return writer_.Finish(cancel); }

std::unique_ptr<BandOutput> MakeOutput(const RenderOptions& r, int32_t maxit, int32_t rows,
                                       surface::PngStreams png, const surface::PictureText& text) {
    // The PNG settings and text have no effect on this branch.
    if (r.type == surface::PictureType::Exr) return std::make_unique<ExrOutput>(r, maxit, rows);
    return std::make_unique<OwnedPictureOutput>(r, rows, png, text);
}

std::vector<surface::ExrAttribute> ExrAttributes(const RenderOptions& r, int32_t maxit) {
    std::vector<surface::ExrAttribute> a;
    std::string location;
    if (r.deep) {
        a = {{"re", r.re}, {"im", r.im}, {"radius", r.radius}};
        location = LocationText(r.re, r.im, ZoomOfRadiusText(r.radius), maxit);
    } else {
        a = {{"xa", Shortest(r.xa)}, {"xe", Shortest(r.xe)}, {"ya", Shortest(r.ya)},
             {"ye", Shortest(r.ye)}};
        // The absolute value lets ya and ye come in either order. Half the height is the radius,
        // so 2 / radius becomes 4 / height: ya = -1 and ye = 1 give height 2 and zoom 2.
        const double height = std::fabs(r.ye - r.ya);
        location = LocationText(Shortest((r.xa + r.xe) / 2), Shortest((r.ya + r.ye) / 2),
                                Shortest(4 / height), maxit);
    }
    a.emplace_back("maxit", std::to_string(maxit));
    a.emplace_back("size", std::to_string(r.width) + "x" + std::to_string(r.height));
    a.emplace_back("rows", std::to_string(r.firstRow) + ":" + std::to_string(r.lastRow));
    a.emplace_back("program", std::string("zazudezizuzazir ") + ZAZ_VERSION);
    a.emplace_back(std::string(kExrLocationAttribute), std::move(location));
    return a;
}

std::string ZoomOfRadiusText(std::string_view radius) {
    // radius = 0.DDDD... * 10^exponent, the leading zeros of the digits left out.
    std::string digits;
    int64_t exponent = 0;
    std::size_t i = 0;
    if (i < radius.size() && (radius[i] == '+' || radius[i] == '-')) ++i;
    bool point = false;
    for (; i < radius.size(); ++i) {
        const char c = radius[i];
        if (c == '.') {
            point = true;
        } else if (c >= '0' && c <= '9') {
            if (digits.empty() && c == '0') {
                // Zeros before the first significant digit only shift the exponent, and only after
                // the point: "0.00125" leaves digits "125" and exponent -2, that is 0.125 * 10^-2.
                if (point) --exponent;
                continue;
            }
            digits += c;
            // Each digit before the point raises the exponent, including those beyond the nineteen
            // used later, so dropping them keeps the magnitude: "250" gives 0.250 * 10^3.
            if (!point) ++exponent;
        } else {
            break;
        }
    }
    if (i < radius.size() && (radius[i] == 'e' || radius[i] == 'E')) {
        // The view need not end in a null, so strtoll gets a copy. It takes a sign, and yields 0
        // if no digits follow the e.
        exponent += std::strtoll(std::string(radius.substr(i + 1)).c_str(), nullptr, 10);
    }
    // No nonzero digit was found, so the radius is zero or not a number, and the division below
    // would have a zero divisor.
    if (digits.empty()) return "inf";
    // Nineteen digits are all a long double holds.
    long double mantissa = 0;
    for (std::size_t k = 0; k < digits.size() && k < 19; ++k) {
        mantissa = mantissa * 10 + (digits[k] - '0');
    }
    const auto kept = static_cast<int>(std::min<std::size_t>(digits.size(), 19));
    mantissa /= std::pow(10.0L, kept);  // 0.1 <= mantissa < 1
    // 2 / mantissa lies in (2, 20]: one digit before the point after at most one step.
    long double quotient = 2 / mantissa;
    // Dividing by 10^exponent negates it. For "0.00125", 2 / 0.125 = 16 with power 2, which the
    // step below turns into 1.6 with power 3.
    int64_t power = -exponent;
    if (quotient >= 10) {
        quotient /= 10;
        ++power;
    }
    char text[64];
    auto end = std::to_chars(text, text + sizeof text, quotient, std::chars_format::fixed, 17).ptr;
    std::string q(text, end);
    // A quotient just under ten can round to "10.000..." at 17 decimals; no other quotient here
    // starts with "10", as the rest have the point after one digit.
    if (q.rfind("10", 0) == 0) {  // rounded up to ten
        end = std::to_chars(text, text + sizeof text, quotient / 10, std::chars_format::fixed, 17)
                  .ptr;
        q.assign(text, end);
        ++power;
    }
    return q + (power < 0 ? "e-" : "e+") + std::to_string(power < 0 ? -power : power);
}

}  // namespace cli
