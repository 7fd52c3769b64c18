#include "cli/command_line_colouring.h"

#include "colour/smooth.h"

namespace cli {

namespace {

// splitmix64: a fixed, well-mixed sequence of 64-bit values.
uint64_t Mixed(uint64_t x) {
    x += 0x9E3779B97F4A7C15u;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
    return x ^ (x >> 31);
}

// A value in [0, 1) from 53 bits of the sequence.
double Unit(uint64_t x) { return static_cast<double>(Mixed(x) >> 11) * 0x1p-53; }

constexpr uint64_t kJitterSeed = 0x7A617A75u;

}  // namespace

SampleOffset SampleOffsetOf(int32_t side, int32_t sample) {
    if (side <= 1) return {};
    const int32_t i = sample % side, j = sample / side;
    const uint64_t key = kJitterSeed * 1000003u + uint64_t(side) * 4099u + uint64_t(sample);
    const double n = side;
    return {(i + Unit(2 * key)) / n - 0.5, (j + Unit(2 * key + 1)) / n - 0.5};
}

render::ViewState SampleView(const render::ViewState& v, SampleOffset o) {
    if (o.x == 0 && o.y == 0) return v;
    const double sx = o.x * v.dx, sy = o.y * v.dy;
    render::ViewState s = render::MakeView(v.nx, v.ny, v.maxit, v.xa + sx, v.xe + sx, v.ya - sy,
                                           v.ye - sy, render::PlotInColour(v.plotMode));
    s.plotMode = render::PlotModeOf(render::LoopFamily::EveryPixel, render::PlotInColour(v.plotMode));
    return s;
}

void SetColouring(const RenderOptions& r, int32_t maxit, bool withDetail, BandCounts& source) {
    if (r.colouring != RenderOptions::Colouring::Smooth) return;
    if (withDetail) {
        source.detail.fraction = true;
        source.detail.distance = r.smooth.shadeDistance;
    }
    const int32_t width = r.width;
    source.colour = [&smooth = r.smooth, width, maxit](const int32_t* counts,
                                                       const render::EscapeDetail& detail,
                                                       render::RowBand band, unsigned char* rgb) {
        const bool distance = detail.dex != nullptr && detail.dey != nullptr;
        for (int32_t row = 0; row <= band.last - band.first; ++row) {
            const int64_t at = int64_t{row} * width;
            colour::SmoothRow(smooth, counts + at, detail.nf ? detail.nf + at : nullptr,
                              distance ? detail.dex + at : nullptr,
                              distance ? detail.dey + at : nullptr, width, maxit,
                              rgb + at * 3);
        }
    };
}

}  // namespace cli

namespace cli {

int64_t RowsToCompute(const RenderOptions& r) {
    return (int64_t{r.lastRow} - r.firstRow + 1) * r.samples * r.samples;
}

}  // namespace cli
