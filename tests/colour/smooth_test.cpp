// The smooth colouring: palettes in OKLab, palette files, the scales, the distance shading
// and the averaging of samples in linear light.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "colour/average.h"
#include "colour/palette.h"
#include "colour/smooth.h"
#include "support/plain_files.h"

namespace {

using colour::Palette;

// Checks the smooth colouring from the bottom up: sRGB transfer, OKLab conversion, palette lookup
// and palette text, then the count scale and distance shade, and finally the per-pixel and per-row
// functions that combine them. Later tests lean on earlier results, since a palette stop can come
// out exactly only if its colour survives the OKLab round trip. Luminance is the yardstick where a
// test asks for darker or lighter: it weights decoded channels, so it compares light rather than
// encoded bytes, with white at 1.
double Luminance(uint32_t rgb) {
    return 0.2126 * colour::SrgbToLinear(((rgb >> 16) & 0xFF) / 255.0) +
           0.7152 * colour::SrgbToLinear(((rgb >> 8) & 0xFF) / 255.0) +
           0.0722 * colour::SrgbToLinear((rgb & 0xFF) / 255.0);
}

TEST(Srgb, TransferFunctionsInvertEachOtherOnEveryByte) {
    for (int i = 0; i < 256; ++i) {
        const auto byte = static_cast<unsigned char>(i);
        // Equality must be exact: a byte that came back one off would shift colours whenever
        // samples are averaged.
        EXPECT_EQ(colour::EncodedSample(colour::DecodedSample(byte)), byte) << i;
    }
    // The linear piece and the power piece meet.
    EXPECT_NEAR(colour::SrgbToLinear(0.04045), 0.04045 / 12.92, 1e-9);
    // The same joint from the linear side: 0.0031308 * 12.92 is about 0.04045.
    EXPECT_NEAR(colour::LinearToSrgb(0.0031308), 0.0031308 * 12.92, 1e-7);
    EXPECT_NEAR(colour::SrgbToLinear(0.5), 0.214041140, 1e-9);
}

TEST(Oklab, WhiteAndBlackSitOnTheAxis) {
    const colour::Oklab white = colour::ToOklab(0xFFFFFF);
    EXPECT_NEAR(white.l, 1.0, 1e-6);
    EXPECT_NEAR(white.a, 0.0, 1e-6);
    EXPECT_NEAR(white.b, 0.0, 1e-6);
    EXPECT_EQ(colour::ToOklab(0x000000).l, 0.0);
}

TEST(Oklab, EveryGreyAndPrimaryComesBack) {
    // Saturated colours have channels at 0 and 255, the ends of the range, where a conversion
    // error would leave it.
    std::vector<uint32_t> colours = {0xFF0000, 0x00FF00, 0x0000FF, 0x206BCB, 0xEDFFFF, 0xFFAA00};
    // Multiplying by 0x010101 copies g into all three channels: 0x80 becomes 0x808080.
    for (uint32_t g = 0; g < 256; ++g) colours.push_back(g * 0x010101);
    for (const uint32_t c : colours) EXPECT_EQ(colour::FromOklab(colour::ToOklab(c)), c) << c;
}

// A palette's stops come out exactly at their places, cyclically.
TEST(PaletteAt, StopsExactlyAtTheirPlaces) {
    const Palette p({0x000764, 0x206BCB, 0xEDFFFF, 0xFFAA00, 0x000200});
    for (int k = 0; k < 5; ++k) {
        // With five stops, stop k sits at k / 5. For k = 2 the positions are 3.4 and -1.6; both
        // wrap to 0.4, so negative positions must wrap upwards too.
        EXPECT_EQ(p.At(k / 5.0 + 3.0), p.Stops()[k]) << k;
        EXPECT_EQ(p.At(k / 5.0 - 2.0), p.Stops()[k]) << k;
    }
    EXPECT_EQ(p.At(1.0), 0x000764u);
}

TEST(PaletteQuick, IsAtOnItsPlacesAndCloseBetween) {
    const Palette p(colour::BuiltInPalettes().front().stops);
    // Table places are spaced 1 / (5 * kTableSteps) apart. On them Quick must equal At exactly;
    // the stride of 7 only thins out the sample.
    const double places = 5.0 * Palette::kTableSteps;
    for (int i = 0; i < 5 * Palette::kTableSteps; i += 7) {
        EXPECT_EQ(p.Quick(i / places), p.At(i / places)) << i;
        EXPECT_EQ(p.Quick(i / places - 4.0), p.At(i / places)) << i;
    }
    for (int k = 0; k < 5; ++k) EXPECT_EQ(p.Quick(k / 5.0), p.Stops()[k]);
    for (double t = 0; t < 1; t += 0.000731) {
        const uint32_t quick = p.Quick(t), exact = p.At(t);
        for (const int shift : {16, 8, 0}) {
            // Between places Quick may differ from At, by at most 4 of 255 in each channel.
            EXPECT_LE(std::abs(int((quick >> shift) & 0xFF) - int((exact >> shift) & 0xFF)), 4)
                << t;
        }
    }
}

TEST(PaletteAt, MidwayIsTheOklabMidpoint) {
    // Two stops sit at 0 and 0.5, so 0.25 is halfway between them.
    const Palette p({0x000000, 0xFFFFFF});
    const colour::Oklab black = colour::ToOklab(0x000000), white = colour::ToOklab(0xFFFFFF);
    const uint32_t expected =
        colour::FromOklab({(black.l + white.l) / 2, (black.a + white.a) / 2, (black.b + white.b) / 2});
    EXPECT_EQ(p.At(0.25), expected);
    // Perceptually halfway is much darker than half the light, and grey.
    EXPECT_EQ(expected >> 16, expected & 0xFF);
    EXPECT_LT(Luminance(expected), 0.5);
    // The last stop runs back into the first: 0.75 is the same midpoint.
    EXPECT_EQ(p.At(0.75), expected);
}

TEST(PaletteAt, ChangesSmoothlyBetweenStops) {
    const Palette p(colour::BuiltInPalettes().front().stops);
    // Starting at 0 and ending at 1.0 takes in the stretch from the last stop back to the first,
    // so a jump at the seam would fail as well.
    uint32_t before = p.At(0);
    for (int i = 1; i <= 1000; ++i) {
        const uint32_t now = p.At(i / 1000.0);
        for (const int shift : {16, 8, 0}) {
            const int step = std::abs(int((now >> shift) & 0xFF) - int((before >> shift) & 0xFF));
            EXPECT_LE(step, 12) << i;
        }
        before = now;
    }
}

TEST(BuiltInPalettes, HaveDistinctNamesAndAreFound) {
    const auto& all = colour::BuiltInPalettes();
    ASSERT_FALSE(all.empty());
    for (const auto& p : all) {
        // Compares addresses: the lookup must return the entry of this very list. Two entries
        // sharing a name would fail, as one pointer cannot equal both.
        EXPECT_EQ(colour::FindBuiltInPalette(p.name), &p);
        EXPECT_GE(p.stops.size(), 2u);
    }
    EXPECT_EQ(colour::FindBuiltInPalette("keine"), nullptr);
}

struct PaletteTextCase {
    std::string text;
    std::vector<uint32_t> stops;  // empty: refused
    // The line the error must report, counted from 1; 0 when the text as a whole holds no colour.
    int64_t line = 0;
};

class PaletteText : public testing::TestWithParam<PaletteTextCase> {};

TEST_P(PaletteText, ReadsOrNamesTheLine) {
    const PaletteTextCase& c = GetParam();
    if (!c.stops.empty()) {
        EXPECT_EQ(colour::ReadPaletteText(c.text), c.stops);
        return;
    }
    try {
        colour::ReadPaletteText(c.text);
        // Reached only if nothing was thrown.
        ADD_FAILURE() << "accepted";
    } catch (const colour::PaletteFileError& e) {
        EXPECT_EQ(e.line, c.line);
        EXPECT_FALSE(e.reason.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PaletteText,
    testing::Values(PaletteTextCase{"#000000\n#FFffFF\n", {0x000000, 0xFFFFFF}},
                    PaletteTextCase{"  #12ab34\t\r\n\n# Kommentar\n#\n#00ff00", {0x12AB34, 0x00FF00}},
                    PaletteTextCase{"\n\n", {}, 0}, PaletteTextCase{"", {}, 0},
                    PaletteTextCase{"# nur ein Kommentar\n", {}, 0},
                    PaletteTextCase{"#000000\n#12345\n", {}, 2},
                    PaletteTextCase{"#000000\n\n#1234567\n", {}, 3},
                    PaletteTextCase{"#Kommentar ohne Blank\n", {}, 1},
                    PaletteTextCase{"000000\n", {}, 1}, PaletteTextCase{"#00ff00 #ff0000\n", {}, 1},
                    PaletteTextCase{"#0000gg\n", {}, 1}));

TEST(PaletteFile, MissingFileHasNoLine) {
    testing_support::TempFolder folder;
    try {
        colour::ReadPaletteFile(folder.file("fehlt.txt"));
        ADD_FAILURE() << "accepted";
    } catch (const colour::PaletteFileError& e) {
        // No line can be blamed, so the reason has to tell this apart from a file without colours,
        // which also reports 0.
        EXPECT_EQ(e.line, 0);
        EXPECT_NE(e.reason.find("lässt sich nicht lesen"), std::string::npos) << e.reason;
    }
}

TEST(PaletteFile, ReadsItsColours) {
    testing_support::TempFolder folder;
    testing_support::WriteFile(folder.file("p.txt"), "#102030\n#405060\n");
    EXPECT_EQ(colour::ReadPaletteFile(folder.file("p.txt")),
              (std::vector<uint32_t>{0x102030, 0x405060}));
}

class Scales : public testing::TestWithParam<colour::PaletteScale> {};

TEST_P(Scales, RiseWithTheCount) {
    double before = colour::ScaledCount(GetParam(), 1.0);
    // Steps of 1% cover seven decades in about 1,600 comparisons, each strict: a scale that went
    // flat anywhere would fail.
    for (double mu = 1.01; mu < 1e7; mu *= 1.01) {
        const double now = colour::ScaledCount(GetParam(), mu);
        EXPECT_GT(now, before) << mu;
        before = now;
    }
}

INSTANTIATE_TEST_SUITE_P(All, Scales,
                         testing::Values(colour::PaletteScale::Linear, colour::PaletteScale::Sqrt,
                                         colour::PaletteScale::Log));

TEST(DistanceShade, DarkensTowardsTheSet) {
    EXPECT_EQ(colour::DistanceShade(0), 0.0);
    double before = 0;
    for (double d = 0.01; d < 10; d += 0.01) {
        const double now = colour::DistanceShade(d);
        // Strict up to 10, so the shade may approach 1 but not be clamped to it early.
        EXPECT_GT(now, before) << d;
        EXPECT_LE(now, 1.0);
        before = now;
    }
    // A filament a pixel away is clearly darker than the open plane, which is not dimmed.
    EXPECT_LT(colour::DistanceShade(1), 0.7);
    EXPECT_GT(colour::DistanceShade(8), 0.999);
}

// With the linear scale and a period of 10, the palette position is (n + nf) / 10 plus the offset;
// black sits at 0 and white at 0.5. Each test gets a fresh fixture, so its changes to c do not
// reach the others.
class Smooth : public testing::Test {
  protected:
    colour::SmoothColouring c;
    void SetUp() override {
        c.palette = Palette({0x000000, 0xFFFFFF});
        c.scale = colour::PaletteScale::Linear;
        c.period = 10;
        c.interior = 0x123456;
    }
};

TEST_F(Smooth, InteriorHasItsColour) {
    // A count equal to maxit marks the interior, whatever the fraction says.
    EXPECT_EQ(colour::SmoothColour(c, 100, 100, 0.5f, false, 0, 0), 0x123456u);
}

TEST_F(Smooth, FractionMovesAlongThePalette) {
    // mu = 5: half a period, the white stop; mu = 10: black again.
    EXPECT_EQ(colour::SmoothColour(c, 4, 100, 1.0f, false, 0, 0), 0xFFFFFFu);
    EXPECT_EQ(colour::SmoothColour(c, 9, 100, 1.0f, false, 0, 0), 0x000000u);
    // The count continues across n where nf takes over.
    EXPECT_EQ(colour::SmoothColour(c, 3, 100, 1.5f, false, 0, 0),
              colour::SmoothColour(c, 4, 100, 0.5f, false, 0, 0));
    // The offset is in whole palette turns: mu = 10 gives 1.0, plus 0.5 lands on white.
    c.offset = 0.5;
    EXPECT_EQ(colour::SmoothColour(c, 9, 100, 1.0f, false, 0, 0), 0xFFFFFFu);
}

TEST_F(Smooth, ShadingDarkensOnlyNearTheSet) {
    c.shadeDistance = true;
    // All three use mu = 5, pure white, so any darkening comes from the shading alone. As vectors
    // the distances are 50, 0.5 and 0 long.
    const uint32_t open = colour::SmoothColour(c, 4, 100, 1.0f, true, 30, 40);
    const uint32_t near = colour::SmoothColour(c, 4, 100, 1.0f, true, 0.3f, 0.4f);
    const uint32_t on = colour::SmoothColour(c, 4, 100, 1.0f, true, 0, 0);
    EXPECT_EQ(open, 0xFFFFFFu);
    EXPECT_LT(Luminance(near), Luminance(open));
    EXPECT_GT(Luminance(near), Luminance(on));
    EXPECT_EQ(on, 0x000000u);
    // Without a distance nothing is shaded.
    EXPECT_EQ(colour::SmoothColour(c, 4, 100, 1.0f, false, 0, 0), 0xFFFFFFu);
}

TEST_F(Smooth, RowIsThePixelsOneByOne) {
    // The third count equals maxit, so the row also passes through an interior pixel.
    const std::vector<int32_t> counts = {1, 5, 100, 7};
    const std::vector<float> nf = {0.25f, 1.5f, 0.0f, 0.75f};
    const std::vector<float> dex = {1, 0.1f, 0, 3}, dey = {0.5f, 0, 0, -2};
    c.shadeDistance = true;
    std::vector<unsigned char> rgb(12);
    colour::SmoothRow(c, counts.data(), nf.data(), dex.data(), dey.data(), 4, 100, rgb.data());
    for (int i = 0; i < 4; ++i) {
        const uint32_t one = colour::SmoothColour(c, counts[i], 100, nf[i], true, dex[i], dey[i]);
        EXPECT_EQ(uint32_t{rgb[3 * i]} << 16 | uint32_t{rgb[3 * i + 1]} << 8 | rgb[3 * i + 2], one);
    }
    // Null arrays mean fraction 0 and no distance, so nothing is shaded although shadeDistance is
    // still on.
    colour::SmoothRow(c, counts.data(), nullptr, nullptr, nullptr, 4, 100, rgb.data());
    const uint32_t first = colour::SmoothColour(c, 1, 100, 0.0f, false, 0, 0);
    EXPECT_EQ(uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2], first);
}

TEST(Average, IsTheMeanInLinearLight) {
    const std::vector<unsigned char> black = {0, 0, 0}, white = {255, 255, 255};
    // The sums must start at zero, since AddLinear adds to what is there.
    std::vector<float> sums(3);
    colour::AddLinear(black.data(), 3, sums.data());
    colour::AddLinear(white.data(), 3, sums.data());
    std::vector<unsigned char> mean(3);
    // The 3 counts channel bytes, the 2 the samples added; a wrong sample count would scale the
    // brightness.
    colour::EncodeMean(sums.data(), 3, 2, mean.data());
    // Half the light is 188 in sRGB, not 128.
    EXPECT_EQ(mean[0], 188);
    EXPECT_EQ(mean[2], 188);
    // The same colour throughout stays itself.
    std::vector<float> same(3);
    const std::vector<unsigned char> colourBytes = {17, 128, 250};
    // Nine float additions must not drift far enough to change a byte, whether dark (17) or bright
    // (250).
    for (int i = 0; i < 9; ++i) colour::AddLinear(colourBytes.data(), 3, same.data());
    colour::EncodeMean(same.data(), 3, 9, mean.data());
    EXPECT_EQ(mean, colourBytes);
}

}  // namespace
