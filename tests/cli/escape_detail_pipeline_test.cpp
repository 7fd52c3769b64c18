// The band pipeline hands on the escape detail it is asked for, with each band's counts.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cli/command_line_pipeline.h"
#include "render/escape_detail.h"
#include "render/kernel.h"
#include "render/render.h"
#include "support/plain_files.h"
#include "surface/picture_file.h"

namespace {

// Collects what the pipeline hands over, band after band. The vectors grow only at their end, so
// they equal one array over all the rows only if the bands arrive from the top row down.
// nullArrays starts true and turns false for good at the first band that brings a detail array.
struct Seen {
    std::vector<int32_t> counts;
    std::vector<float> nf, dex, dey;
    bool nullArrays = true;
};

// Rows first .. last of the view through the pipeline, with what `computed` was given.
Seen ThroughThePipeline(const render::ViewState& v, int32_t first, int32_t last,
                        render::DetailWanted wanted) {
    // Declared before the writer and so destroyed after it: the folder outlives the writer that
    // has its file in it.
    const testing_support::TempFolder dir;
    EXPECT_TRUE(dir.valid());
    surface::PictureWriter writer(surface::PictureType::Bmp, dir.file("x.bmp"), v.nx,
                                  last - first + 1, surface::PngStreams::One);
    Seen seen;
    cli::BandCounts source;
    source.detail = wanted;
    source.computed = [&](const int32_t* counts, const render::EscapeDetail& detail,
                          render::RowBand band) {
        // Widened before the multiplication, which is then done in 64 bits. A band 4 .. 6 of a
        // view 40 wide gives 3 * 40 = 120 values, the length of every array of the band.
        const int64_t pixels = int64_t{band.last - band.first + 1} * v.nx;
        seen.counts.insert(seen.counts.end(), counts, counts + pixels);
        if (detail.nf != nullptr) seen.nf.insert(seen.nf.end(), detail.nf, detail.nf + pixels);
        if (detail.dex != nullptr) seen.dex.insert(seen.dex.end(), detail.dex, detail.dex + pixels);
        if (detail.dey != nullptr) seen.dey.insert(seen.dey.end(), detail.dey, detail.dey + pixels);
        seen.nullArrays = seen.nullArrays && !detail.Any();
    };
    render::PassControl control;
    EXPECT_TRUE(cli::RenderBands(v, first, last, writer, control, nullptr, source));
    return seen;
}

TEST(EscapeDetailOfThePipeline, NoneUnlessAskedFor) {
    const render::ViewState v = render::MakeView(40, 30, 80, -2.0, 0.5, -1.0, 1.0, true);
    const Seen seen = ThroughThePipeline(v, 0, 29, {});
    EXPECT_TRUE(seen.nullArrays);
    EXPECT_EQ(seen.counts.size(), 40u * 30u);
}

// What the kernel gives for the same rows, array for array.
TEST(EscapeDetailOfThePipeline, TheKernelsDetailOfTheRows) {
    const render::ViewState v = render::MakeView(40, 30, 80, -2.0, 0.5, -1.0, 1.0, true);
    for (const render::DetailWanted wanted :
         {render::DetailWanted{true, false}, render::DetailWanted{false, true},
          render::DetailWanted{true, true}}) {
        const Seen seen = ThroughThePipeline(v, 4, 25, wanted);
        // Rows 4 .. 25, both ends included: 25 - 4 + 1 = 22.
        const size_t pixels = 40 * 22;
        std::vector<int32_t> counts(pixels);
        std::vector<float> nf(pixels), dex(pixels), dey(pixels);
        render::EscapeDetail detail;
        if (wanted.fraction) detail.nf = nf.data();
        if (wanted.distance) {
            detail.dex = dex.data();
            detail.dey = dey.data();
        }
        // One call for all 22 rows, as the measure for the pipeline's bands. The floats are
        // compared without tolerance, so a value must not depend on how the rows are divided.
        render::ComputeCounts(render::PlotParamsOf(v), counts.data(), {4, 25}, nullptr, detail);
        EXPECT_FALSE(seen.nullArrays);
        EXPECT_EQ(seen.counts, counts);
        // An array that was not wanted must have stayed empty, which shows that no band brought
        // it.
        EXPECT_EQ(seen.nf, wanted.fraction ? nf : std::vector<float>{});
        EXPECT_EQ(seen.dex, wanted.distance ? dex : std::vector<float>{});
        EXPECT_EQ(seen.dey, wanted.distance ? dey : std::vector<float>{});
    }
}

}  // namespace
