/*
 * Turns the render options into sample offsets, shifted views and a colouring callback for the
 * band pipeline. SampleOffsetOf gives a sample its place in the pixel, and SampleView moves a
 * view's bounds by that offset. SetColouring fills a BandCounts with the smooth colouring and the
 * detail it needs, and RowsToCompute gives the total that progress counts to.
 */
#include "cli/command_line_colouring.h"

#include <algorithm>
#include <thread>
#include <vector>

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

// Another value moves every jittered sample and so changes the pictures of renders with more than
// one sample a pixel.
constexpr uint64_t kJitterSeed = 0x7A617A75u;

// Fewer pixels than this a thread are coloured on the band's own thread.
constexpr int64_t kPixelsPerThread = 32768;

}  // namespace

SampleOffset SampleOffsetOf(int32_t side, int32_t sample) {
    if (side <= 1) return {};
    const int32_t i = sample % side, j = sample / side;
    // The numbers 2 * key and 2 * key + 1 give x and y separate jitter. Sample 5 of side 3 is i =
    // 2, j = 1: x lies in [0.167, 0.5) and y in [-0.167, 0.167), rounded.
    const uint64_t key = kJitterSeed * 1000003u + uint64_t(side) * 4099u + uint64_t(sample);
    const double n = side;
    return {(i + Unit(2 * key)) / n - 0.5, (j + Unit(2 * key + 1)) / n - 0.5};
}

render::ViewState SampleView(const render::ViewState& v, SampleOffset o) {
    if (o.x == 0 && o.y == 0) return v;
    const double sx = o.x * v.dx, sy = o.y * v.dy;
    // Rows count downwards while the imaginary part grows upwards, so a positive o.y lowers ya and
    // ye.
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
    // smooth refers into r, so r has to outlive source; width and maxit are copied.
    source.colour = [&smooth = r.smooth, width, maxit](const int32_t* counts,
                                                       const render::EscapeDetail& detail,
                                                       render::RowBand band, unsigned char* rgb) {
        const bool distance = detail.dex != nullptr && detail.dey != nullptr;
        const auto colourRows = [&](int32_t first, int32_t end) {
            for (int32_t row = first; row < end; ++row) {
                // Rows count from the start of the band's buffers, not from the top of the
                // picture.
                const int64_t at = int64_t{row} * width;
                colour::SmoothRow(smooth, counts + at, detail.nf ? detail.nf + at : nullptr,
                                  distance ? detail.dex + at : nullptr,
                                  distance ? detail.dey + at : nullptr, width, maxit,
                                  rgb + at * 3);
            }
        };
        // A pixel's colour costs a few nanoseconds, as much as the counts of a picture whose
        // pixels escape quickly: a large band is coloured on every core, rows apart.
        const int32_t rows = band.last - band.first + 1;
        const int64_t pixels = int64_t{rows} * width;
        // hardware_concurrency may return 0, hence the max. On 8 cores, 100 rows of 1000 pixels
        // give 100000 / 32768 = 3 threads: this one takes rows 0 to 32, the helpers 33 to 65 and
        // 66 to 99.
        const auto threads = static_cast<int32_t>(std::min<int64_t>(
            {std::max(1u, std::thread::hardware_concurrency()), rows, pixels / kPixelsPerThread}));
        if (threads <= 1) {
            colourRows(0, rows);
            return;
        }
        std::vector<std::thread> helpers;
        for (int32_t t = 1; t < threads; ++t) {
            helpers.emplace_back(colourRows, int32_t(int64_t{rows} * t / threads),
                                 int32_t(int64_t{rows} * (t + 1) / threads));
        }
        colourRows(0, rows / threads);
        // The helpers work on locals and buffers by reference, so they have to end before the
        // callback returns.
        for (std::thread& h : helpers) h.join();
    };
}

}  // namespace cli

namespace cli {

int64_t RowsToCompute(const RenderOptions& r) {
    return (int64_t{r.lastRow} - r.firstRow + 1) * r.samples * r.samples;
}

}  // namespace cli
