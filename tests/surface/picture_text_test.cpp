// A text beside a picture's pixels: a PNG of either kind of stream carries it in a tEXt
// chunk before the pixel data and reads it back, with the same pixels as without it; no
// text gives no chunk; what is no PNG is said to be none.
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "support/pictures.h"
#include "support/plain_files.h"
#include "surface/picture_file.h"

namespace surface {
namespace {

using testing_support::ReadFile;
using testing_support::TempFolder;

constexpr int32_t kWidth = 37;
constexpr int32_t kHeight = 23;

void WriteWithText(const std::string& path, PictureType type, PngStreams streams,
           const PictureText& text) {
    std::vector<unsigned char> rgb(std::size_t{kWidth} * kHeight * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<unsigned char>(i * 7 % 251);
    PictureWriter writer(type, path, kWidth, kHeight, streams, text);
    writer.WriteRows(rgb.data(), kWidth, kHeight);
    ASSERT_TRUE(writer.Finish());
}

class PngTextChunk : public testing::TestWithParam<PngStreams> {
  protected:
    void SetUp() override { ASSERT_TRUE(dir.valid()); }
    TempFolder dir;
};

TEST_P(PngTextChunk, ReadsBackBeforeThePixelsWhichStayTheSame) {
    const std::string text = "Re: -0.75\nIm: 0.1\nZoom: 2e5\nIterations: 2000\n" +
                             std::string(300000, '7');
    WriteWithText(dir.file("mit.png"), PictureType::Png, GetParam(), {"Location", text});
    WriteWithText(dir.file("ohne.png"), PictureType::Png, GetParam(), {});
    EXPECT_EQ(ReadPngText(dir.file("mit.png"), "Location"), text);
    EXPECT_FALSE(ReadPngText(dir.file("mit.png"), "Locatio"));
    EXPECT_FALSE(ReadPngText(dir.file("ohne.png"), "Location"));
    const std::string with = ReadFile(dir.file("mit.png"));
    const std::string without = ReadFile(dir.file("ohne.png"));
    EXPECT_EQ(without.find("tEXt"), std::string::npos);
    ASSERT_NE(with.find("tEXtLocation"), std::string::npos);
    EXPECT_LT(with.find("tEXtLocation"), with.find("IDAT"));
    EXPECT_EQ(testing_support::ReadPng(dir.file("mit.png")),
              testing_support::ReadPng(dir.file("ohne.png")));
    EXPECT_EQ(testing_support::ReadPng(dir.file("mit.png")).width, kWidth);
}

INSTANTIATE_TEST_SUITE_P(Streams, PngTextChunk, testing::Values(PngStreams::One, PngStreams::Chunks),
                         [](const testing::TestParamInfo<PngStreams>& info) {
                             return info.param == PngStreams::One ? "one" : "chunks";
                         });

// The other types carry no text; reading one, or a missing file, is an error that says so.
TEST(PngTextOfOtherFiles, NoPngIsAnError) {
    TempFolder dir;
    ASSERT_TRUE(dir.valid());
    WriteWithText(dir.file("x.bmp"), PictureType::Bmp, PngStreams::One, {"Location", "Re: 0"});
    EXPECT_EQ(ReadFile(dir.file("x.bmp")).find("Re: 0"), std::string::npos);
    try {
        ReadPngText(dir.file("x.bmp"), "Location");
        ADD_FAILURE() << "a BMP read as a PNG";
    } catch (const platform::FileError& e) {
        EXPECT_EQ(e.systemError(), 0);
        EXPECT_EQ(e.path(), dir.file("x.bmp"));
    }
    try {
        ReadPngText(dir.file("fehlt.png"), "Location");
        ADD_FAILURE() << "a missing file read";
    } catch (const platform::FileError& e) {
        EXPECT_EQ(e.systemError(), ENOENT);
    }
}

}  // namespace
}  // namespace surface
