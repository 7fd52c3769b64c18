// Where the band pipeline's bands go: a picture file of colours (surface::PictureWriter), or
// an OpenEXR file of counts, their escape detail and linear colours (surface::ExrWriter),
// and what each needs of a band beside its pixels.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line_options.h"
#include "render/escape_detail.h"
#include "surface/exr_file.h"
#include "surface/picture_file.h"

namespace cli {

// One band as it is written: `rows` rows of `width` pixels, one after the other; counts and
// the detail's arrays only where the output asks for them (null otherwise).
struct OutputBand {
    const unsigned char* rgb = nullptr;  // R, G, B bytes
    const int32_t* counts = nullptr;
    const float* nf = nullptr;  // as render::EscapeDetail's arrays
    const float* dex = nullptr;
    const float* dey = nullptr;
    int32_t width = 0;
    int32_t rows = 0;
};

class BandOutput {
  public:
    virtual ~BandOutput() = default;
    // Whether a band handed over carries its counts, and which detail.
    virtual bool WantsCounts() const { return false; }
    virtual render::DetailWanted Detail() const { return {}; }
    // On the encoding thread, one band after the other.
    virtual void Write(const OutputBand& band) = 0;
    // As surface::PictureWriter::Finish.
    virtual bool Finish(const std::atomic<bool>* cancel) = 0;
};

// A picture file's writer as an output: its pixels only.
class PictureOutput : public BandOutput {
  public:
    explicit PictureOutput(surface::PictureWriter& writer) : writer_(writer) {}
    void Write(const OutputBand& band) override;
    bool Finish(const std::atomic<bool>* cancel) override;

  private:
    surface::PictureWriter& writer_;
};

// The name of the OpenEXR attribute that holds the view as a key/value location text; the
// same as the PNG text chunk of a location, so that readers of locations can take it.
inline constexpr std::string_view kExrLocationAttribute = "Location";

// The file of a render: a PNG, BMP or JPEG through surface::PictureWriter, an OpenEXR file
// through surface::ExrWriter with the channels r.channels and the attributes below.
// `maxit` is the view's iteration limit, `rows` the file's height, `png` how a PNG is
// compressed.
// `text` goes into a PNG as surface::PictureWriter takes it.
std::unique_ptr<BandOutput> MakeOutput(const RenderOptions& r, int32_t maxit, int32_t rows,
                                       surface::PngStreams png,
                                       const surface::PictureText& text = {});

// The string attributes of a render's OpenEXR file, in this order:
//   deep view:   re, im, radius (the texts given, a point as the separator)
//   double view: xa, xe, ya, ye (the shortest texts that read back as the doubles)
//   maxit, size (WIDTHxHEIGHT of the whole picture), rows (FIRST:LAST of it in the file),
//   program ("zazudezizuzazir VERSION"), and kExrLocationAttribute: the key/value text
//   "Re: ...\nIm: ...\nZoom: ...\nIterations: ...\n" with zoom = 2 / radius (a double
//   view's middle, and half the distance of its top and bottom rows' centres as the radius).
std::vector<surface::ExrAttribute> ExrAttributes(const RenderOptions& r, int32_t maxit);

// 2 / radius for a positive decimal text of any exponent, to 18 significant digits, as
// "D.DDDe±N". The exact view is in the attributes re, im, radius; this is for readers of the
// key/value form.
std::string ZoomOfRadiusText(std::string_view radius);

}  // namespace cli
