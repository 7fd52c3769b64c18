// Several samples a pixel against one, through the command line's band pipeline (counts,
// the smooth colouring, the mean in linear light, a BMP file): `zaz_bench --samples`.
// W1 as the kernel's table computes it (every pixel on its own), the same view as the
// command line prepares it (mirrored rows for one sample, every pixel for shifted ones),
// and a deep view on one reference orbit computed beforehand. Each variant runs five times,
// the variants interleaved; the medians and their ratio per view, from the same run.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/command_line_colouring.h"
#include "cli/command_line_options.h"
#include "cli/command_line_pipeline.h"
#include "deep/deep.h"
#include "render/render.h"
#include "surface/picture_file.h"

namespace {

struct SampleView {
    const char* name;
    render::ViewState view;
    const deep::DeepView* deep = nullptr;
    const deep::DeepReference* reference = nullptr;
};

// One render of the view with side x side samples into path; its wall time in ms.
double RenderOnce(const SampleView& s, int32_t side, const std::string& path,
                  bool smooth = true) {
    cli::RenderOptions r;
    r.width = s.view.nx;
    r.height = s.view.ny;
    r.colour = true;
    r.colouring = smooth ? cli::RenderOptions::Colouring::Smooth
                         : cli::RenderOptions::Colouring::Window;
    r.samples = side;
    cli::BandCounts source;
    cli::SetColouring(r, s.view.maxit, true, source);
    if (s.deep != nullptr) {
        source.compute = [&](int32_t* counts, const render::EscapeDetail& detail,
                             render::RowBand band, render::PassControl& c) {
            deep::ComputeDeepCounts(deep::MakeDeepFrame(*s.deep, *s.reference, band), counts, &c,
                                    detail);
        };
    }
    if (side > 1) {
        source.samples = side * side;
        source.computeSample = [&](int32_t sample, int32_t* counts,
                                   const render::EscapeDetail& detail, render::RowBand band,
                                   render::PassControl& c) {
            const cli::SampleOffset o = cli::SampleOffsetOf(side, sample);
            if (s.deep != nullptr) {
                deep::DeepFrame f = deep::MakeDeepFrame(*s.deep, *s.reference, band);
                f.offsetX = o.x;
                f.offsetY = o.y;
                deep::ComputeDeepCounts(f, counts, &c, detail);
            } else {
                render::ComputeCounts(render::PlotParamsOf(cli::SampleView(s.view, o)), counts,
                                      band, &c, detail);
            }
        };
    }
    const auto start = std::chrono::steady_clock::now();
    surface::PictureWriter writer(surface::PictureType::Bmp, path, s.view.nx, s.view.ny,
                                  surface::PngStreams::One);
    render::PassControl control;
    cli::RenderBands(s.view, 0, s.view.ny - 1, writer, control, nullptr, source);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The pictures both timings render: W1 every pixel, W1 as the command line prepares it,
// and a deep view with its reference computed beforehand.
struct BenchViews {
    BenchViews() {
        w1 = render::MakeView(1377, 1215, 500, -2.02, 0.7, -1.2, 1.2, true);
        w1Mirrored = w1;
        w1.plotMode = render::PlotModeOf(render::LoopFamily::EveryPixel, true);
        reference = *deep::ComputeDeepReference(deepView, deep::DeepPrecisionBits(deepView));
        deepState.nx = deepView.width;
        deepState.ny = deepView.height;
        deepState.maxit = deepView.maxit;
        deepState.plotMode = render::PlotModeOf(render::LoopFamily::EveryPixel, true);
    }
    render::ViewState w1, w1Mirrored, deepState;
    const deep::DeepView deepView{"0", "1", "1e-100", 640, 360, 20000};
    deep::DeepReference reference;
};

}  // namespace

// --smooth-cost: the smooth colouring (continuous counts, the palette) against the
// window's colouring of the same picture, one sample a pixel, through the whole pipeline.
int TimeSmoothCost() {
    char folder[] = "/tmp/zaz-bench-smooth-XXXXXX";
    if (mkdtemp(folder) == nullptr) return 1;
    const std::string path = std::string(folder) + "/s.bmp";
    const BenchViews b;
    const SampleView views[] = {{"W1 as prepared (mirrored)", b.w1Mirrored},
                                {"W1 every pixel", b.w1},
                                {"deep 1e-100", b.deepState, &b.deepView, &b.reference}};
    constexpr int kRuns = 7;
    std::vector<double> window[3], smooth[3];
    for (int run = 0; run < kRuns; ++run) {
        for (int k = 0; k < 3; ++k) {
            window[k].push_back(RenderOnce(views[k], 1, path, false));
            smooth[k].push_back(RenderOnce(views[k], 1, path, true));
        }
    }
    std::printf("whole pipeline into a BMP, one sample a pixel, median of %d runs each\n", kRuns);
    for (int k = 0; k < 3; ++k) {
        const double a = Median(window[k]), c = Median(smooth[k]);
        std::printf("%-28s --colouring window %8.1f ms, smooth %8.1f ms: %+.1f %%\n",
                    views[k].name, a, c, 100 * (c / a - 1));
    }
    std::filesystem::remove_all(folder);
    return 0;
}

int TimeSamples() {
    char folder[] = "/tmp/zaz-bench-samples-XXXXXX";
    if (mkdtemp(folder) == nullptr) return 1;
    const std::string path = std::string(folder) + "/s.bmp";

    const BenchViews b;
    const SampleView views[] = {{"W1 every pixel", b.w1},
                                {"W1 as prepared (mirrored)", b.w1Mirrored},
                                {"deep 1e-100", b.deepState, &b.deepView, &b.reference}};

    constexpr int kRuns = 5;
    std::vector<double> one[3], three[3];
    for (int run = 0; run < kRuns; ++run) {
        for (int k = 0; k < 3; ++k) {
            one[k].push_back(RenderOnce(views[k], 1, path));
            three[k].push_back(RenderOnce(views[k], 3, path));
        }
    }
    std::printf("smooth colouring, whole pipeline into a BMP, median of %d runs each\n", kRuns);
    for (int k = 0; k < 3; ++k) {
        const double a = Median(one[k]), b = Median(three[k]);
        std::printf("%-28s 1 sample %8.1f ms, --samples 3 %8.1f ms: %.2fx\n", views[k].name, a, b,
                    b / a);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
