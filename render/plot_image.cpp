/*
 * Draws a band of counts into a QImage, clipped to the image, by colouring one scan line at a
 * time.
 */
#include "render/plot_image.h"

#include <algorithm>

#include "colour/colouring.h"

namespace render {

void PlotBand(const ViewState& v, const int32_t* counts, int32_t rows, QImage& image, int32_t top) {
    const int32_t w = std::min(v.nx, image.width());
    const auto end = static_cast<int32_t>(std::min<int64_t>(int64_t{top} + rows, image.height()));
    for (int32_t row = std::max(top, 0); row < end; ++row) {
        // With top = -2 the first row drawn is 0, which reads the third row of counts.
        colour::ColourRow(counts + int64_t{row - top} * v.nx, w, v.maxit, PlotInColour(v.plotMode),
                          colour::PixelLayout::Argb32, image.scanLine(row));
    }
}

void PlotCounts(const ViewState& v, const int32_t* counts, QImage& image) {
    PlotBand(v, counts, v.ny, image);
}

}  // namespace render
