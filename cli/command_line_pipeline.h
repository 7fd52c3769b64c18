// The command line's band pipeline: the rows of a picture computed a band at a time and
// written into the file by one encoding thread, one band behind the computation, so that
// memory stays within one band of counts and two of pixels at any picture size.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>

#include "cli/band_output.h"
#include "cli/start_values.h"
#include "render/escape_detail.h"
#include "render/kernel.h"
#include "render/render.h"
#include "surface/picture_file.h"

namespace cli {

class Progress;

// Memory for one band of rows: its counts, and its R, G, B pixels twice (the band being
// written while the next one is computed).
inline constexpr int64_t kBandBudgetBytes = int64_t{48} << 20;
inline constexpr int64_t kBandBytesPerPixel = 4 + 2 * 3;

// The rows of one band for a picture of this width: as many as the budget holds, at least 1.
constexpr int32_t BandRows(int32_t width, int64_t bytesPerPixel = kBandBytesPerPixel) {
    return static_cast<int32_t>(
        std::max<int64_t>(kBandBudgetBytes / (bytesPerPixel * std::max(width, 1)), 1));
}

// Where a band's counts come from, and who else sees them.
struct BandCounts {
    // The escape detail each band is to have beside its counts (render/escape_detail.h);
    // none by default. The pipeline keeps one band of each array asked for.
    render::DetailWanted detail;
    // Fills counts with the band's rows, v.nx each, as render::ComputeCounts does, and the
    // arrays of `detail` that are not null (those `detail` above asks for); empty:
    // ComputeCounts on the view's plot parameters.
    std::function<void(int32_t* counts, const render::EscapeDetail& detail, render::RowBand band,
                       render::PassControl& control)>
        compute;
    // Called with each band's counts and detail once they are final, if set.
    std::function<void(const int32_t* counts, const render::EscapeDetail& detail,
                       render::RowBand band)>
        computed;

    // Several samples a pixel (--samples): every band is computed `samples` times, by
    // computeSample with the sample's index 0 .. samples - 1 (compute is not used then),
    // each sample coloured and their colours averaged in linear light (colour/average.h).
    // Progress and rowDone count the rows of every sample. computed is not called.
    int32_t samples = 1;
    std::function<void(int32_t sample, int32_t* counts, const render::EscapeDetail& detail,
                       render::RowBand band, render::PassControl& control)>
        computeSample;
    // Colours a band's rows into R, G, B bytes (rows of v.nx pixels, one after the other),
    // from its counts and detail; empty: the window's colouring on a white band.
    std::function<void(const int32_t* counts, const render::EscapeDetail& detail,
                       render::RowBand band, unsigned char* rgb)>
        colour;
};

// The bytes per pixel a band of this source holds: counts, the detail asked for, and the
// pixels twice; with several samples also one sample's colours and the sums of all.
int64_t BandBytesPerPixel(const BandCounts& source);

// A PNG larger than the window's largest picture is compressed in chunks on all cores; at
// the window's sizes it stays one stream, so that window and command line write the same
// bytes.
constexpr surface::PngStreams PngStreamsFor(int32_t width, int32_t height) {
    const int32_t largestHeight = kPictureHeights[kPictureSizeCount - 1];
    const int64_t largest = int64_t{PictureWidthFor(largestHeight)} * largestHeight;
    return int64_t{width} * height <= largest ? surface::PngStreams::One
                                              : surface::PngStreams::Chunks;
}

// Computes rows first .. last of the view's picture and writes them through the writer,
// then completes the file (Finish). Stops at the next check once control.stop is set and
// returns false, the file not completed. Throws what the kernel or the writer throws; an
// error of the writer also stops the computation. Sets control.rowDone; progress, if given,
// counts the rows.
bool RenderBands(const render::ViewState& v, int32_t first, int32_t last,
                 surface::PictureWriter& writer, render::PassControl& control, Progress* progress,
                 const BandCounts& source = {});
// The same into any output; the bands carry the counts and the escape detail the output
// asks for beside what `source` asks for, and hold fewer rows for them, so that a band's
// memory stays within kBandBudgetBytes.
bool RenderBands(const render::ViewState& v, int32_t first, int32_t last, BandOutput& output,
                 render::PassControl& control, Progress* progress, const BandCounts& source = {});

}  // namespace cli
