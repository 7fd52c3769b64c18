// Counts drawn into a QImage for the window and the icon (zaz_render, which needs Qt Gui
// only); the colouring itself is colour::ColourRow.
#pragma once

#include <QImage>
#include <cstdint>

#include "render/render.h"

namespace render {

// Writes `rows` rows of counts (v.nx each, the first at counts) into the image from row
// `top` on, in the view's plot mode; what falls outside the image is left out. The image
// is of Format_RGB32 or Format_ARGB32.
void PlotBand(const ViewState& v, const int32_t* counts, int32_t rows, QImage& image,
              int32_t top = 0);
// Every row of the picture's counts into the image: PlotBand from the top.
void PlotCounts(const ViewState& v, const int32_t* counts, QImage& image);

}  // namespace render
