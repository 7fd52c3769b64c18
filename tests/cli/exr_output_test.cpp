// OpenEXR files from the command line, read back with the library: N and NF hold the
// kernel's counts and continuous counts, the limit where the PNG of the same view is black,
// R, G, B the PNG's colours in linear light; bands stack into the
// whole file's channels; the attributes hold the view; a failed render keeps the old file.
#include "cli/band_output.h"

#include <gtest/gtest.h>

#include <Imath/half.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "deep/deep.h"
#include "render/kernel.h"
#include "render/render.h"
#include "support/child_process.h"
#include "support/exr_reader.h"
#include "support/pictures.h"
#include "support/plain_files.h"
#include "surface/exr_file.h"

namespace {

using testing_support::ExrContents;
using testing_support::ReadExr;

// The largest 32-bit unsigned number, 2^32 - 1, which N holds where the limit was reached. The
// reader gives samples as doubles, and a double holds every 32-bit count exactly, so the tests can
// compare with ==.
constexpr double kLimit = 4294967295.0;

// One view said twice: as arguments for the program and as numbers or texts for the direct call of
// the kernel. Both must mean the same view, or the counts differ. `deep` decides which half of the
// second form is read: xa .. ye when false, re, im and radius when true.
struct ViewCase {
    const char* name;
    std::vector<std::string> view;
    bool colour;
    bool deep;
    // The view again, for the kernel's counts: a double view's bounds, a deep view's texts.
    double xa = 0, xe = 0, ya = 0, ye = 0;
    const char* re = "", *im = "", *radius = "";
    int32_t maxit = 300;
};

// GoogleTest finds this by its name and prints the case's name in messages instead of the bytes of
// the struct.
void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.name; }

constexpr int32_t kWidth = 37, kHeight = 30;

class ExrOfAView : public testing::TestWithParam<ViewCase> {
  protected:
    void SetUp() override { ASSERT_TRUE(dir.valid()); }
    // The arguments for a render of the parameter's view into `file` in the test's own folder.
    // `more` goes last, so a test can add channels or rows to an otherwise equal command.
    std::vector<std::string> Args(const std::string& file, std::vector<std::string> more = {}) {
        const ViewCase& c = GetParam();
        std::vector<std::string> args = {"--render", dir.file(file.c_str()), "--quiet",
                                         "--size",   std::to_string(kWidth) + "x" +
                                                         std::to_string(kHeight),
                                         "--maxit",  std::to_string(c.maxit)};
        args.insert(args.end(), c.view.begin(), c.view.end());
        if (c.colour) args.push_back("--colour");
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    // Each test gets its own fixture object and with it a new folder, so x.exr of one test never
    // meets that of another.
    testing_support::TempFolder dir;
};

// The PNG of the same view decides the colours and, in black and white, where the limit
// was reached; the kernel's counts decide N of a double view.
TEST_P(ExrOfAView, HoldsTheCountsAndTheColoursOfThePicture) {
    const ViewCase& c = GetParam();
    ASSERT_EQ(cli::RunCommandLine(Args("x.png")), 0);
    ASSERT_EQ(cli::RunCommandLine(Args("x.exr")), 0);
    ASSERT_EQ(cli::RunCommandLine(Args("all.exr", {"--channels", "N,NF,DEX,DEY,R,G,B"})), 0);
    const testing_support::Pixels png = testing_support::ReadPng(dir.file("x.png"));
    const ExrContents exr = ReadExr(dir.file("x.exr"));
    const ExrContents all = ReadExr(dir.file("all.exr"));
    ASSERT_EQ(exr.width, kWidth);
    ASSERT_EQ(exr.height, kHeight);
    const std::map<std::string, Imf::PixelType> expected = {{"N", Imf::UINT},
                                                            {"NF", Imf::FLOAT},
                                                            {"R", Imf::HALF},
                                                            {"G", Imf::HALF},
                                                            {"B", Imf::HALF}};
    // The maps must be equal as a whole: without --channels the file has exactly these five, and
    // DEX and DEY are there only when asked for.
    EXPECT_EQ(exr.types, expected);

    // The kernel's counts and continuous counts of the same view.
    std::vector<int32_t> counts(static_cast<std::size_t>(kWidth) * kHeight);
    std::vector<float> fractions(counts.size()), dex(counts.size()), dey(counts.size());
    render::EscapeDetail detail;
    detail.nf = fractions.data();
    detail.dex = dex.data();
    detail.dey = dey.data();
    if (c.deep) {
        // The deep path needs a reference computed first, at the precision the view calls for; the
        // frame is then made from the view, that reference and the rows wanted, here all 30.
        const deep::DeepView view{c.re, c.im, c.radius, kWidth, kHeight, c.maxit};
        const std::optional<deep::DeepReference> reference =
            deep::ComputeDeepReference(view, deep::DeepPrecisionBits(view));
        ASSERT_TRUE(reference);
        deep::ComputeDeepCounts(deep::MakeDeepFrame(view, *reference, {0, kHeight - 1}),
                                counts.data(), nullptr, detail);
    } else {
        const render::ViewState v =
            render::MakeView(kWidth, kHeight, c.maxit, c.xa, c.xe, c.ya, c.ye, c.colour);
        render::ComputeCounts(render::PlotParamsOf(v), counts.data(), {0, kHeight - 1}, nullptr,
                              detail);
    }
    const std::vector<double>& n = exr.samples.at("N");
    int limits = 0, distances = 0;
    for (std::size_t i = 0; i < n.size(); ++i) {
        const unsigned char* rgb = &png.rgb[i * 3];
        const bool black = rgb[0] == 0 && rgb[1] == 0 && rgb[2] == 0;
        // In black and white the limit and black must coincide in both directions. For a colour
        // picture only one direction is required, the one below: a pixel at the limit is black.
        if (!c.colour) {
            ASSERT_EQ(n[i] == kLimit, black) << i;
        }
        if (n[i] == kLimit) {
            ++limits;
            ASSERT_TRUE(black) << i;
        }
        // The kernel marks the limit by a count equal to maxit, the file by kLimit. With maxit 300
        // a count of 299 stays 299 in N, while 300 becomes 4294967295.
        ASSERT_EQ(n[i], counts[i] == c.maxit ? kLimit : counts[i]) << i;
        ASSERT_EQ(exr.samples.at("NF")[i], fractions[i]) << i;
        ASSERT_EQ(all.samples.at("NF")[i], fractions[i]) << i;
        ASSERT_EQ(all.samples.at("DEX")[i], dex[i]) << i;
        ASSERT_EQ(all.samples.at("DEY")[i], dey[i]) << i;
        ASSERT_EQ(all.samples.at("N")[i], n[i]) << i;
        // Counted so that two arrays of nothing but zeros cannot pass for a correct distance.
        if (dex[i] != 0 || dey[i] != 0) ++distances;
        if (n[i] != kLimit) {
            ASSERT_GT(fractions[i], 0.0f) << i;
        }
        const char* names[] = {"R", "G", "B"};
        // The channel is a HALF, so the expected value takes the same way: the PNG's byte to
        // linear light, rounded to half, widened to float. Without the rounding to half most
        // values would miss an exact comparison.
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(exr.samples.at(names[k])[i],
                      static_cast<float>(half(surface::SrgbToLinear(rgb[k]))))
                << names[k] << " " << i;
        }
    }
    // Each view has points of the set and points outside.
    EXPECT_GT(limits, 0);
    EXPECT_LT(limits, kWidth * kHeight);
    EXPECT_GT(distances, 0);
}

// Bands of rows stack into the whole file: every channel, the distance included.
TEST_P(ExrOfAView, BandsStackIntoTheWholeFile) {
    const std::string channels = "--channels=N,NF,DEX,DEY,R,G,B";
    ASSERT_EQ(cli::RunCommandLine(Args("whole.exr", {channels})), 0);
    // Both ends of --rows are included: 0:10 is 11 rows and 11:29 is 19, together the 30 of the
    // picture with no row missing or doubled.
    ASSERT_EQ(cli::RunCommandLine(Args("top.exr", {channels, "--rows", "0:10"})), 0);
    ASSERT_EQ(cli::RunCommandLine(Args("bottom.exr", {channels, "--rows", "11:29"})), 0);
    const ExrContents whole = ReadExr(dir.file("whole.exr"));
    const ExrContents top = ReadExr(dir.file("top.exr"));
    const ExrContents bottom = ReadExr(dir.file("bottom.exr"));
    EXPECT_EQ(top.height, 11);
    EXPECT_EQ(bottom.height, 19);
    EXPECT_EQ(top.types, whole.types);
    EXPECT_EQ(bottom.types, whole.types);
    for (const auto& [name, samples] : whole.samples) {
        // Samples lie row after row, so putting the bottom's behind the top's gives the order of
        // the whole file.
        std::vector<double> stacked = top.samples.at(name);
        stacked.insert(stacked.end(), bottom.samples.at(name).begin(),
                       bottom.samples.at(name).end());
        EXPECT_EQ(stacked, samples) << name;
    }
    // A band's file names its own rows, but size and location remain those of the whole picture:
    // 37x30, although this file is only 19 rows high.
    EXPECT_EQ(surface::ReadExrTextAttribute(dir.file("bottom.exr"), "rows"), "11:29");
    EXPECT_EQ(surface::ReadExrTextAttribute(dir.file("bottom.exr"), "size"), "37x30");
    EXPECT_EQ(surface::ReadExrTextAttribute(dir.file("top.exr"), "Location"),
              surface::ReadExrTextAttribute(dir.file("whole.exr"), "Location"));
}

// The first case gives no view arguments, so its four bounds must equal the program's default
// view. The last needs its own maxit: with counts from 1060 to 1095, the usual 300 would put every
// pixel at the limit, while 1075 leaves points on both sides, as the test demands. The names
// become part of the test names and must be unique, of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Views, ExrOfAView,
    testing::Values(
        ViewCase{"start_up_view", {}, false, false, -2.02, 0.7, -1.2, 1.2},
        ViewCase{"colour_off_the_axis",
                 {"--xa=-0.8", "--xe=-0.4", "--ya=0.1", "--ye=0.5"},
                 true,
                 false,
                 -0.8,
                 -0.4,
                 0.1,
                 0.5},
        ViewCase{.name = "deep_black_and_white",
                 .view = {"--re", "-0.75", "--im", "0.1", "--radius", "0.05"},
                 .colour = false,
                 .deep = true,
                 .re = "-0.75",
                 .im = "0.1",
                 .radius = "0.05"},
        ViewCase{.name = "deep_colour_below_a_doubles_range",
                 .view = {"--re", "0", "--im", "1", "--radius", "1e-400"},
                 .colour = true,
                 .deep = true,
                 .re = "0",
                 .im = "1",
                 .radius = "1e-400",
                 // Every count lies between 1060 and 1095 here.
                 .maxit = 1075}),
    [](const testing::TestParamInfo<ViewCase>& info) { return std::string(info.param.name); });

class ExrAttributes : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir.valid()); }
    testing_support::TempFolder dir;
};

// A deep view's texts as given (the comma a point), every digit kept, and its location.
TEST_F(ExrAttributes, HoldADeepViewsTexts) {
    const std::string path = dir.file("tief.exr");
    ASSERT_EQ(cli::RunCommandLine({"--render", path, "--quiet", "--size", "20x12", "--maxit",
                                   "700", "--re", "-0,75000000000000000000001", "--im", "1E-3",
                                   "--radius", "2e-30", "--rows", "2:5"}),
              0);
    // An attribute that is absent comes back as nullopt, so comparing with a text also checks that
    // it exists.
    const auto text = [&](const char* name) { return surface::ReadExrTextAttribute(path, name); };
    EXPECT_EQ(text("re"), "-0.75000000000000000000001");
    EXPECT_EQ(text("im"), "1E-3");
    EXPECT_EQ(text("radius"), "2e-30");
    EXPECT_EQ(text("maxit"), "700");
    EXPECT_EQ(text("size"), "20x12");
    EXPECT_EQ(text("rows"), "2:5");
    // A deep view is described by re, im and radius alone; the bounds belong to double views,
    // which in turn have no re.
    EXPECT_EQ(text("xa"), std::nullopt);
    EXPECT_EQ(text("program"), std::string("zazudezizuzazir ") + ZAZ_TEST_VERSION);
    // The zoom is two over the radius: 2 / 2e-30 = 1e30, written with 17 decimals.
    EXPECT_EQ(text("Location"),
              "Re: -0.75000000000000000000001\nIm: 1E-3\nZoom: 1.00000000000000000e+30\n"
              "Iterations: 700\n");
}

// A double view's bounds as the shortest texts of their doubles; the location its middle
// and the height's radius.
TEST_F(ExrAttributes, HoldADoubleViewsBounds) {
    const std::string path = dir.file("x.exr");
    ASSERT_EQ(cli::RunCommandLine({"--render", path, "--quiet", "--size", "20x12", "--xa=-1,5",
                                   "--xe", "0.5", "--ya", "-0.25", "--ye", "0.75"}),
              0);
    const auto text = [&](const char* name) { return surface::ReadExrTextAttribute(path, name); };
    EXPECT_EQ(text("xa"), "-1.5");
    EXPECT_EQ(text("xe"), "0.5");
    EXPECT_EQ(text("ya"), "-0.25");
    EXPECT_EQ(text("ye"), "0.75");
    EXPECT_EQ(text("re"), std::nullopt);
    // Neither --maxit nor --rows was given: the file records the values in effect, 500 and all 12
    // rows.
    EXPECT_EQ(text("maxit"), "500");
    EXPECT_EQ(text("rows"), "0:11");
    // The middle (-0.5, 0.25), the radius 0.5.
    EXPECT_EQ(text("Location"), "Re: -0.5\nIm: 0.25\nZoom: 4\nIterations: 500\n");
}

TEST_F(ExrAttributes, ExistingFileSurvivesAFailedRender) {
    const std::string path = dir.file("x.exr");
    testing_support::WriteFile(path, "alt");
    // Each bound is a valid double, but their distance of 2e308 is beyond the largest one, about
    // 1.8e308.
    EXPECT_EQ(cli::RunCommandLine({"--render", path, "--quiet", "--xa", "-1e308", "--xe", "1e308"}),
              1);
    EXPECT_EQ(testing_support::ReadFile(path), "alt");
    // The folder's whole list is compared, so a partly written file under another name would be
    // noticed too.
    EXPECT_EQ(testing_support::ListFolder(dir.path()), std::vector<std::string>{"x.exr"});
    // A folder that is not there: the system's reason, no file.
    EXPECT_EQ(cli::RunCommandLine({"--render", dir.file("fehlt/x.exr"), "--quiet"}), 1);
    EXPECT_EQ(testing_support::ListFolder(dir.path()), std::vector<std::string>{"x.exr"});
}

// The bands' copies and the library's blocks stay bounded: every channel of 30000 x 1000
// pixels would take 1 GB at once, and the library's buffers for a block per core alone
// several hundred MB at this width.
TEST_F(ExrAttributes, MemoryStaysBounded) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the address sanitizer's shadow memory and quarantine dwarf the picture";
#endif
    // A process of its own, so that the peak is that of this one render and not of the tests run
    // before it. A maxit of 1 keeps the computing short while all seven channels are still written
    // at full size.
    const testing_support::ChildOutcome o = testing_support::RunChild(
        {.program = ZAZ_PROGRAM,
         .args = {"--render", dir.file("breit.exr"), "--size", "30000x1000", "--maxit", "1",
                  "--quiet", "--channels", "N,NF,DEX,DEY,R,G,B"}});
    // Checked first, since the status below means something only if the program ended by itself.
    ASSERT_TRUE(o.exited);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_LT(o.peakKilobytes, 200L * 1024) << "peak resident kilobytes";
    EXPECT_EQ(surface::ReadExrTextAttribute(dir.file("breit.exr"), "size"), "30000x1000");
}

struct ZoomCase {
    const char* radius;
    const char* zoom;
};

class ZoomOfRadius : public testing::TestWithParam<ZoomCase> {};

// The radius goes in as text and the zoom comes out as text, with 18 significant digits, because
// many of these radii lie far outside a double's range.
TEST_P(ZoomOfRadius, IsTwoOverTheRadius) {
    EXPECT_EQ(cli::ZoomOfRadiusText(GetParam().radius), GetParam().zoom);
}

// Besides huge exponents, the cases cover the rounding and the reading. 2 / 3 rounds its last
// digit up to 7. 000.5E+2 is 50 despite its leading zeros, so the zoom is 0.04. 2 /
// 0.2000000000000000000001 is just below 10, and rounding carries through all the nines into the
// exponent: 1.0e+1, not 9.99e+0. The last one is just above 1 and rounds down.
INSTANTIATE_TEST_SUITE_P(Radii, ZoomOfRadius,
                         testing::Values(ZoomCase{"1e-1000", "2.00000000000000000e+1000"},
                                         ZoomCase{"2", "1.00000000000000000e+0"},
                                         ZoomCase{"3", "6.66666666666666667e-1"},
                                         ZoomCase{"0.005", "4.00000000000000000e+2"},
                                         ZoomCase{"000.5E+2", "4.00000000000000000e-2"},
                                         ZoomCase{"1.5E-300000", "1.33333333333333333e+300000"},
                                         ZoomCase{"0.2000000000000000000001", "1.00000000000000000e+1"},
                                         ZoomCase{"1.9999999999999999999999", "1.00000000000000000e+0"}));

}  // namespace
