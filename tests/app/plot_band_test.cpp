// The one way from counts to pixels: a band of rows written anywhere into a picture gives
// the same pixels as the whole picture plotted at once, and nothing outside the band or the
// picture is touched.
#include <gtest/gtest.h>

#include <QImage>
#include <vector>

#include "render/kernel.h"
#include "render/plot_image.h"
#include "render/render.h"

namespace {

struct BandCase {
    const char* name;
    int top;
    int rows;
    QSize picture;  // may be smaller than the view
    bool colour;
};

void PrintTo(const BandCase& c, std::ostream* os) { *os << c.name; }

class PlotBand : public testing::TestWithParam<BandCase> {};

TEST_P(PlotBand, MatchesTheWholePictureInsideTheBandAndLeavesTheRest) {
    const BandCase& c = GetParam();
    const render::ViewState v = render::MakeView(37, 29, 60, -2.0, 0.6, -0.9, 1.3, c.colour);
    std::vector<int32_t> counts(37 * 29);
    render::ReferenceCounts(render::PlotParamsOf(v), counts.data(), {});

    QImage whole(c.picture, QImage::Format_RGB32);
    whole.fill(Qt::white);
    render::PlotCounts(v, counts.data(), whole);

    const QRgb untouched = 0xFF123456;
    QImage band(c.picture, QImage::Format_RGB32);
    band.fill(untouched);
    QImage white(c.picture, QImage::Format_RGB32);
    white.fill(Qt::white);
    render::PlotBand(v, counts.data() + c.top * 37, c.rows, band, c.top);
    render::PlotBand(v, counts.data() + c.top * 37, c.rows, white, c.top);

    int changed = 0;
    for (int y = 0; y < c.picture.height(); ++y) {
        for (int x = 0; x < c.picture.width(); ++x) {
            const bool inside = y >= c.top && y < c.top + c.rows && x < 37 && y < 29;
            if (inside) {
                // On white, the band is the whole picture's row.
                ASSERT_EQ(white.pixel(x, y), whole.pixel(x, y)) << x << "," << y;
                if (band.pixel(x, y) != untouched) ++changed;
            } else {
                ASSERT_EQ(band.pixel(x, y), untouched) << x << "," << y;
            }
        }
    }
    EXPECT_GT(changed, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Bands, PlotBand,
    testing::Values(BandCase{"top_rows", 0, 5, {37, 29}, true},
                    BandCase{"middle_rows", 11, 7, {37, 29}, false},
                    BandCase{"one_row", 14, 1, {37, 29}, true},
                    BandCase{"bottom_rows", 20, 9, {37, 29}, false},
                    BandCase{"picture_narrower_and_shorter", 10, 19, {20, 15}, true},
                    BandCase{"picture_wider_and_taller", 3, 26, {50, 40}, true}),
    [](const testing::TestParamInfo<BandCase>& info) { return std::string(info.param.name); });

}  // namespace
