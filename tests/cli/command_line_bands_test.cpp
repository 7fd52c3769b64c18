// --rows renders a band of the whole picture: bands stacked give the whole picture pixel
// for pixel, in every plot mode, wherever the bands are cut.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "cli/command_line.h"
#include "cli/command_line_pipeline.h"
#include "support/pictures.h"
#include "support/plain_files.h"

namespace {

struct Band {
    int first;
    int last;
};

struct BandCase {
    const char* name;
    std::vector<std::string> view;
    int width;
    int height;
    std::vector<Band> bands;  // from top to bottom, together every row once
};

void PrintTo(const BandCase& c, std::ostream* os) { *os << c.name; }

class StackedBands : public testing::TestWithParam<std::tuple<BandCase, bool, const char*>> {
  protected:
    void SetUp() override { ASSERT_TRUE(dir.valid()); }

    testing_support::Pixels render(const BandCase& c, bool colour, const char* suffix,
                                   const Band* band, const std::string& name) {
        const std::string path = dir.file(name + suffix);
        std::vector<std::string> args = {"--render", path, "--quiet", "--size",
                                         std::to_string(c.width) + "x" + std::to_string(c.height)};
        args.insert(args.end(), c.view.begin(), c.view.end());
        if (colour) args.push_back("--colour");
        if (band != nullptr) {
            args.push_back("--rows=" + std::to_string(band->first) + ":" +
                           std::to_string(band->last));
        }
        EXPECT_EQ(cli::RunCommandLine(args), 0);
        return testing_support::ReadPicture(path);
    }

    testing_support::TempFolder dir;
};

TEST_P(StackedBands, EqualTheWholePicture) {
    const auto [c, colour, suffix] = GetParam();
    const testing_support::Pixels whole = render(c, colour, suffix, nullptr, "ganz");
    ASSERT_EQ(whole.width, c.width);
    ASSERT_EQ(whole.height, c.height);
    int next = 0;
    for (const Band& band : c.bands) {
        ASSERT_EQ(band.first, next);
        const testing_support::Pixels part =
            render(c, colour, suffix, &band,
                   "teil" + std::to_string(band.first) + "-" + std::to_string(band.last));
        ASSERT_EQ(part.width, c.width);
        ASSERT_EQ(part.height, band.last - band.first + 1);
        EXPECT_TRUE(part == whole.Rows(band.first, part.height))
            << "rows " << band.first << ":" << band.last;
        next = band.last + 1;
    }
    EXPECT_EQ(next, c.height);
}

// The cuts fall above, on and below the middle row and the axis row: 60 of 121 rows, and
// 88 for the view from -0.4 to 1.1; and around the middle row of a deep view.
INSTANTIATE_TEST_SUITE_P(
    Views, StackedBands,
    testing::Combine(
        testing::Values(BandCase{"mirrored",
                                 {"--xa", "-2.02", "--xe", "0.7", "--ya", "-1.2", "--ye", "1.2"},
                                 150,
                                 121,
                                 {{0, 40}, {41, 59}, {60, 60}, {61, 61}, {62, 120}}},
                        BandCase{"mirrored, even height",
                                 {"--xa", "-2.02", "--xe", "0.7", "--ya", "-1.2", "--ye", "1.2"},
                                 150,
                                 120,
                                 {{0, 58}, {59, 60}, {61, 119}}},
                        BandCase{"from the axis",
                                 {"--xa", "-1.5", "--xe", "0.5", "--ya", "-0.4", "--ye", "1.1"},
                                 150,
                                 121,
                                 {{0, 87}, {88, 88}, {89, 100}, {101, 120}}},
                        BandCase{"every pixel",
                                 {"--xa", "-0.8", "--xe", "-0.2", "--ya", "0.3", "--ye", "0.9"},
                                 150,
                                 121,
                                 {{0, 0}, {1, 77}, {78, 120}}},
                        // Below a double's range, around c = i; the middle row is 15.
                        BandCase{
                            "deep",
                            {"--re", "0", "--im", "1", "--radius", "1e-1000", "--maxit", "4000"},
                            60,
                            31,
                            {{0, 14}, {15, 15}, {16, 30}}}),
        testing::Bool(), testing::Values(".png", ".bmp")));

// A deep view whose middle lies 3 spacings (2^-62) above the real axis, beside the antenna
// toward -2: its row 7 lies exactly on the axis and has a reference of its own, which a band
// without that row does without.
INSTANTIATE_TEST_SUITE_P(
    AxisRow, StackedBands,
    testing::Combine(testing::Values(BandCase{
                         "deep, a row on the axis",
                         {"--re", "-1.99", "--im",
                          "6.5052130349130266040447168052196502685546875e-19", "--radius",
                          "8.67361737988403547205962240695953369140625e-19", "--maxit", "3000"},
                         16,
                         9,
                         {{0, 6}, {7, 7}, {8, 8}}}),
                     testing::Bool(), testing::Values(".bmp")));

// Up to as many pixels as the window's largest picture, a PNG stays one stream, the same
// bytes as the window's file; with more pixels the rows are compressed in chunks.
TEST(PngStreamsOfTheCommandLine, ChunksOnlyBeyondTheWindowsLargestPicture) {
    EXPECT_EQ(cli::PngStreamsFor(1377, 1215), surface::PngStreams::One);
    EXPECT_EQ(cli::PngStreamsFor(17, 15), surface::PngStreams::One);
    EXPECT_EQ(cli::PngStreamsFor(1215, 1377), surface::PngStreams::One);
    EXPECT_EQ(cli::PngStreamsFor(1378, 1215), surface::PngStreams::Chunks);
    EXPECT_EQ(cli::PngStreamsFor(1377, 1216), surface::PngStreams::Chunks);
    EXPECT_EQ(cli::PngStreamsFor(65500, 2), surface::PngStreams::One);
    EXPECT_EQ(cli::PngStreamsFor(65500, 26), surface::PngStreams::Chunks);
}

}  // namespace
