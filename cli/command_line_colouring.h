// The command line's colourings and samples: how the options become the band pipeline's
// colouring, and where each of a pixel's samples lies.
#pragma once

#include <cstdint>

#include "cli/command_line_options.h"
#include "cli/command_line_pipeline.h"
#include "render/render.h"

namespace cli {

// Where a sample lies in its pixel, in pixel spacings from the pixel's middle, each part in
// (-0.5, 0.5): x to the right, y downwards (the way rows count).
struct SampleOffset {
    double x = 0;
    double y = 0;
};

// Sample `sample` of side * side (0 .. side * side - 1, row by row): stratum (i, j) of a
// side x side grid over the pixel, jittered inside it by a fixed sequence, so that
// the same command gives the same picture. The same offset in every pixel: each sample is
// a regular grid shifted as a whole. Side 1: the middle (0, 0).
SampleOffset SampleOffsetOf(int32_t side, int32_t sample);

// The double view whose pixels lie at the view's pixels shifted by o: its bounds moved by o
// pixel spacings. The view itself for (0, 0); any other shift computes every pixel on its
// own, since the rows then do not mirror about the real axis.
render::ViewState SampleView(const render::ViewState& v, SampleOffset o);

// The colouring the options ask for, set into source (detail wanted, colour); the window's
// colouring leaves it as it is. withDetail: the counts come with the escape detail.
void SetColouring(const RenderOptions& r, int32_t maxit, bool withDetail, BandCounts& source);

// The rows a render computes: the file's rows once for every sample.
int64_t RowsToCompute(const RenderOptions& r);

}  // namespace cli
