// The colourings and the samples on the command line: the program's files against the
// colours of each sample computed here one by one, the window's colouring unchanged, and
// the refusals of palette files and options.
#include "cli/command_line_colouring.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "colour/average.h"
#include "colour/smooth.h"
#include "deep/deep.h"
#include "render/escape_detail.h"
#include "render/render.h"
#include "support/child_process.h"
#include "support/pictures.h"
#include "support/plain_files.h"

namespace {

using testing_support::ChildOutcome;
using testing_support::ReadFile;
using testing_support::ReadPicture;
using testing_support::TempFolder;

// Starts the built program as a child process, so the exit status and the text on stderr are
// judged as a shell would see them. The display variables are taken out of its environment, so
// that a render here cannot come to depend on a display of the machine that runs the tests.
ChildOutcome RunProgram(const std::vector<std::string>& args) {
    return testing_support::RunChild({.program = ZAZ_PROGRAM,
                                      .args = args,
                                      .unset = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}});
}

// Googletest builds a new object for each test, so every test has a folder of its own and names
// such as a.png may recur from test to test. The parameterised suites below derive from it to get
// the folder as well.
class Colouring : public testing::Test {
  protected:
    // A fatal failure here keeps the test's body from running, so no render is tried in a folder
    // that could not be made.
    void SetUp() override { ASSERT_TRUE(dir.valid()); }
    // Renders into `name` with these arguments and returns its pixels.
    std::vector<unsigned char> Render(const std::string& name, std::vector<std::string> args) {
        // The fixed options go in front and the caller's stay at the end. `args` is a copy, so a
        // caller can use its own list again for the next render.
        args.insert(args.begin(), {"--render", dir.file(name), "--quiet"});
        const ChildOutcome o = RunProgram(args);
        // ASSERT returns without a value and would not compile in a function that returns one,
        // hence EXPECT: after a failed run the reading still goes on, and `o.err` shows the
        // program's reason.
        EXPECT_EQ(o.status, 0) << o.err;
        // Only the colour bytes are passed on, three per pixel, rows from top to bottom without
        // gaps; the tests compare and join them as flat arrays.
        return ReadPicture(dir.file(name)).rgb;
    }
    TempFolder dir;
};

// The smooth colouring's pixels of one band of counts and fractions.
std::vector<unsigned char> SmoothPixels(const std::vector<int32_t>& counts,
                                        const std::vector<float>& nf, int32_t width,
                                        int32_t maxit) {
    std::vector<unsigned char> rgb(counts.size() * 3);
    // The settings of a run that names only --colouring smooth. A test that gives palette or shade
    // options cannot take its expected pixels from here.
    const colour::SmoothColouring c = cli::DefaultSmoothColouring();
    // `at` is the pixel index of a row's first pixel, and its colours start at three times that:
    // for a width of 36 the second row begins at count 36 and at byte 108. The number of counts
    // must be a multiple of the width, or the last row would read past the end.
    for (std::size_t at = 0; at < counts.size(); at += width) {
        colour::SmoothRow(c, counts.data() + at, nf.data() + at, nullptr, nullptr, width, maxit,
                          rgb.data() + at * 3);
    }
    return rgb;
}

// The mean in linear light of the pixels of each sample.
std::vector<unsigned char> Mean(const std::vector<std::vector<unsigned char>>& samples) {
    // One sum per colour byte, starting at zero. The first sample gives the size, so there must be
    // at least one sample and all must be of the same length.
    std::vector<float> sums(samples.front().size());
    for (const auto& s : samples) colour::AddLinear(s.data(), s.size(), sums.data());
    std::vector<unsigned char> mean(sums.size());
    // The division and the rounding to bytes happen once, after the last sample, so no rounding of
    // partial means adds up.
    colour::EncodeMean(sums.data(), sums.size(), static_cast<int>(samples.size()), mean.data());
    return mean;
}

// A view by its four edges, with `side` the samples along one edge of a pixel: side 3 makes 3 * 3
// = 9 samples per pixel.
struct DoubleCase {
    const char* name;
    int32_t side;
    double xa, xe, ya, ye;
};

// Googletest finds this by the argument's type and prints the name in failure messages, not the
// bytes of the struct.
void PrintTo(const DoubleCase& c, std::ostream* os) { *os << c.name; }

// The second base adds only GetParam. TestWithParam would bring in testing::Test a second time,
// beside the one that Colouring already derives from.
class DoubleSamples : public Colouring, public testing::WithParamInterface<DoubleCase> {};

// Each sample's view rendered on its own here and averaged: the program's picture. The
// symmetric view's samples must not be mirrored about the axis their rows no longer straddle.
TEST_P(DoubleSamples, AreTheMeanOfEachSamplesColours) {
    const DoubleCase& c = GetParam();
    // The same numbers stand as text in the arguments below; change both together.
    constexpr int32_t kWidth = 36, kHeight = 22, kMaxit = 300;
    const std::vector<unsigned char> file =
        Render("s.png", {"--size", "36x22", "--maxit", "300", "--xa", std::to_string(c.xa), "--xe",
                         std::to_string(c.xe), "--ya", std::to_string(c.ya), "--ye",
                         std::to_string(c.ye), "--colouring", "smooth", "--samples",
                         std::to_string(c.side)});
    // std::to_string writes six decimals, so the program reads rounded text. Sending the edges
    // through the same text and back gives this view the very doubles the program works with; the
    // comparison of bytes further down needs that.
    const render::ViewState v =
        render::MakeView(kWidth, kHeight, kMaxit, std::stod(std::to_string(c.xa)),
                         std::stod(std::to_string(c.xe)), std::stod(std::to_string(c.ya)),
                         std::stod(std::to_string(c.ye)), true);
    std::vector<std::vector<unsigned char>> samples;
    for (int32_t s = 0; s < c.side * c.side; ++s) {
        const render::ViewState shifted = cli::SampleView(v, cli::SampleOffsetOf(c.side, s));
        std::vector<int32_t> counts(kWidth * kHeight);
        std::vector<float> nf(counts.size());
        render::EscapeDetail detail;
        detail.nf = nf.data();
        render::ComputeCounts(render::PlotParamsOf(shifted), counts.data(), render::RowBand{},
                              nullptr, detail);
        // Each sample is coloured before anything is averaged: the picture is a mean of colours,
        // not the colour of a mean count.
        samples.push_back(SmoothPixels(counts, nf, kWidth, kMaxit));
        // Every pixel of the sample on its own, at its shifted place: no row mirrored.
        for (int32_t row = 0; row < kHeight; ++row) {
            for (int32_t col = 0; col < kWidth; ++col) {
                // The comparison of counts is exact, so the point is built from the column, the
                // spacing and the left edge in doubles; rows count downward from the upper edge
                // `ye`. Near the set's edge a difference in the last bit can change a count.
                const double x = static_cast<double>(col) * shifted.dx + shifted.xa;
                const double y = shifted.ye - static_cast<double>(row) * shifted.dy;
                // Fatal, so that a wrongly placed sample reports its first pixel and not up to 36
                // * 22 = 792 of them.
                ASSERT_EQ(counts[row * kWidth + col], render::EscapeCount(x, y, kMaxit))
                    << s << ": " << col << ", " << row;
            }
        }
    }
    EXPECT_EQ(file, Mean(samples));
    // The samples differ from each other: they lie at different places.
    EXPECT_NE(samples.front(), samples.back());
}

// The axis lies in the middle of the first view, off the middle of the second (from -0.1 to 0.3)
// and outside the third. Side 3 also has a middle stratum, which side 2 lacks.
INSTANTIATE_TEST_SUITE_P(Views, DoubleSamples,
                         testing::Values(DoubleCase{"symmetric", 2, -2.02, 0.7, -1.2, 1.2},
                                         DoubleCase{"axis_in_view", 3, -1.9, -1.2, -0.1, 0.3},
                                         DoubleCase{"off_the_axis", 2, -0.8, -0.7, 0.1, 0.2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Around i with a radius of 1e-40 the samples lie far closer together than neighbouring doubles
// near 1 (about 2e-16), so shifted edges could not tell them apart. The shift goes into the
// frame's offsets instead.
TEST_F(Colouring, DeepSamplesAreTheMeanOfEachShiftedFrame) {
    constexpr int32_t kWidth = 30, kHeight = 18, kMaxit = 3000;
    const deep::DeepView view{"0", "1", "1e-40", kWidth, kHeight, kMaxit};
    const std::vector<unsigned char> file =
        Render("d.png", {"--size", "30x18", "--maxit", "3000", "--re", "0", "--im", "1",
                         "--radius", "1e-40", "--colouring", "smooth", "--samples", "2"});
    // Computed once for the unshifted view and used by all four samples.
    const auto reference = deep::ComputeDeepReference(view, deep::DeepPrecisionBits(view));
    ASSERT_TRUE(reference.has_value());
    std::vector<std::vector<unsigned char>> samples;
    for (int32_t s = 0; s < 4; ++s) {
        // A new frame for each sample, from the same view and reference; nothing but the two
        // offsets differs between them.
        deep::DeepFrame f = deep::MakeDeepFrame(view, *reference);
        const cli::SampleOffset o = cli::SampleOffsetOf(2, s);
        f.offsetX = o.x;
        f.offsetY = o.y;
        std::vector<int32_t> counts(f.Pixels());
        std::vector<float> nf(counts.size());
        render::EscapeDetail detail;
        detail.nf = nf.data();
        deep::ComputeDeepCounts(f, counts.data(), nullptr, detail);
        samples.push_back(SmoothPixels(counts, nf, kWidth, kMaxit));
    }
    EXPECT_EQ(file, Mean(samples));
    EXPECT_NE(samples.front(), samples.back());
}

// The window's colouring is the default and stays the window's bytes: named, with one
// sample, in colour and in black and white.
TEST_F(Colouring, WindowColouringIsTheDefaultByteForByte) {
    // The empty list is the black and white run, the other the one in colour.
    for (const std::vector<std::string> extra :
         {std::vector<std::string>{}, std::vector<std::string>{"--colour"}}) {
        std::vector<std::string> plain = {"--render", dir.file("a.bmp"), "--quiet", "--size",
                                          "40x30"};
        plain.insert(plain.end(), extra.begin(), extra.end());
        ASSERT_EQ(RunProgram(plain).status, 0);
        std::vector<std::string> named = plain;
        // Index 1 is the value of --render; everything else stays as in the first command.
        named[1] = dir.file("b.bmp");
        named.insert(named.end(), {"--colouring", "window", "--samples", "1"});
        ASSERT_EQ(RunProgram(named).status, 0);
        // Whole files are compared, so the header counts too, not only the pixels.
        EXPECT_EQ(ReadFile(dir.file("a.bmp")), ReadFile(dir.file("b.bmp")));
    }
}

// Several samples of the window's colours: the mean of theirs, grey between black and white
// at the set's edge; the same command gives the same file.
TEST_F(Colouring, WindowColouringAveragesAndRepeats) {
    const std::vector<unsigned char> first = Render("a.png", {"--size", "40x30", "--samples", "3"});
    const std::vector<unsigned char> again = Render("b.png", {"--size", "40x30", "--samples", "3"});
    EXPECT_EQ(first, again);
    bool grey = false;
    // Without --colour a sample's pixel is black or white, so a byte strictly between 0 and 255
    // can only come from a pixel whose nine samples fell on both sides.
    for (const unsigned char v : first) grey = grey || (v != 0 && v != 255);
    EXPECT_TRUE(grey);
}

// Bands computed apart stack into the whole picture, samples and all.
TEST_F(Colouring, RowsOfSampledPicturesStack) {
    const std::vector<std::string> view = {"--size", "30x20", "--colouring", "smooth",
                                           "--samples", "2", "--shade", "distance"};
    std::vector<std::string> args = view;
    const std::vector<unsigned char> whole = Render("w.png", args);
    // The range has to stay the last argument, because the second band is made by overwriting
    // args.back(). Both ends count: 0:6 is 7 rows and 7:19 is 13, together the 20 of the picture.
    args.insert(args.end(), {"--rows", "0:6"});
    std::vector<unsigned char> stacked = Render("t.png", args);
    args.back() = "7:19";
    const std::vector<unsigned char> bottom = Render("b.png", args);
    stacked.insert(stacked.end(), bottom.begin(), bottom.end());
    EXPECT_EQ(stacked, whole);
}

// A null `paletteText` writes no file, while "" writes an empty one: "missing_file" and
// "empty_file" differ in just that.
struct RefusalCase {
    const char* name;
    std::vector<std::string> args;  // "%d" the folder
    std::string err;                // part of the message; "%d" the folder
    const char* paletteText = nullptr;  // written to %d/p.txt first
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Refusals : public Colouring, public testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, StatusTwoNamingTheFileAndLine) {
    const RefusalCase& c = GetParam();
    // Replaces the first "%d" only, so a text can name the folder once.
    const auto inFolder = [&](std::string text) {
        const std::size_t at = text.find("%d");
        if (at != std::string::npos) text.replace(at, 2, dir.path());
        return text;
    };
    if (c.paletteText != nullptr) testing_support::WriteFile(dir.file("p.txt"), c.paletteText);
    std::vector<std::string> args = {"--render", dir.file("x.png"), "--quiet"};
    for (const std::string& a : c.args) args.push_back(inFolder(a));
    const ChildOutcome o = RunProgram(args);
    EXPECT_EQ(o.status, 2) << o.err;
    // A search, not a comparison of the whole text, since "missing_file" stops before the system's
    // own reason. The expected texts that end in a line break also fix where the message ends.
    EXPECT_NE(o.err.find("zazudezizuzazir: " + inFolder(c.err)), std::string::npos)
        << "wanted: " << inFolder(c.err) << "\ngot: " << o.err;
    // A refused command must not leave a picture with content behind.
    EXPECT_TRUE(ReadFile(dir.file("x.png")).empty());
}

const char* const kSmooth = "--colouring=smooth";

INSTANTIATE_TEST_SUITE_P(
    Options, Refusals,
    testing::Values(
        RefusalCase{"bad_line", {kSmooth, "--palette", "%d/p.txt"},
                    "--palette: \"%d/p.txt\", Zeile 3: keine Farbe der Form #RRGGBB\n",
                    "#000000\n\n#12345\n#FFFFFF\n"},
        RefusalCase{"comment_without_blank", {kSmooth, "--palette", "%d/p.txt"},
                    "--palette: \"%d/p.txt\", Zeile 1: keine Farbe der Form #RRGGBB\n",
                    "#Farben\n#000000\n"},
        RefusalCase{"empty_file", {kSmooth, "--palette", "%d/p.txt"},
                    "--palette: \"%d/p.txt\": enthält keine Farbe\n", ""},
        RefusalCase{"only_comments", {kSmooth, "--palette", "%d/p.txt"},
                    "--palette: \"%d/p.txt\": enthält keine Farbe\n", "# nichts\n\n"},
        RefusalCase{"missing_file", {kSmooth, "--palette", "%d/fehlt.txt"},
                    "--palette: \"%d/fehlt.txt\": lässt sich nicht lesen: "},
        RefusalCase{"palette_without_smooth", {"--palette", "tiefe"},
                    "--palette: gilt nur mit --colouring smooth\n"},
        RefusalCase{"unknown_colouring", {"--colouring", "bunt"},
                    "--colouring: \"bunt\" ist keine Färbung (window oder smooth)\n"},
        RefusalCase{"period_zero", {kSmooth, "--palette-period", "0"},
                    "--palette-period: \"0\" ist nicht größer als null\n"},
        RefusalCase{"unknown_scale", {kSmooth, "--palette-scale", "cubic"},
                    "--palette-scale: \"cubic\" ist keine Skala (linear, sqrt oder log)\n"},
        RefusalCase{"bad_interior", {kSmooth, "--interior", "schwarz"},
                    "--interior: \"schwarz\" ist keine Farbe der Form #RRGGBB\n"},
        RefusalCase{"unknown_shade", {kSmooth, "--shade", "light"},
                    "--shade: \"light\" ist keine Schattierung (distance)\n"},
        RefusalCase{"too_many_samples", {"--samples", "17"},
                    "--samples: \"17\" liegt nicht zwischen 1 und 16\n"},
        RefusalCase{"samples_with_verify",
                    {"--re", "0", "--im", "1", "--radius", "1e-20", "--samples", "2", "--verify",
                     "4"},
                    "--verify: prüft nur Bilder mit einem Wert je Pixel, nicht mit --samples\n"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// Each pixel is cut into side * side equal cells with one sample in each. For side 3, sample 5 has
// i = 2 and j = 1, so x + 0.5 lies in [2/3, 1) and y + 0.5 in [1/3, 2/3). Sides 1 to 16 are the
// whole range that --samples takes.
TEST(SampleOffsets, LieInTheirStrataAndRepeat) {
    for (int32_t side = 1; side <= 16; ++side) {
        for (int32_t s = 0; s < side * side; ++s) {
            const cli::SampleOffset o = cli::SampleOffsetOf(side, s);
            const int32_t i = s % side, j = s / side;
            // Offsets count in pixels from the pixel's middle, so adding 0.5 measures from its
            // edge. The upper bounds are exclusive, which keeps neighbouring cells from sharing a
            // point.
            EXPECT_GE(o.x + 0.5, double(i) / side);
            EXPECT_LT(o.x + 0.5, double(i + 1) / side);
            EXPECT_GE(o.y + 0.5, double(j) / side);
            EXPECT_LT(o.y + 0.5, double(j + 1) / side);
            // Asked again, the same sample must give the identical double; otherwise repeated
            // commands and bands rendered apart would not match.
            EXPECT_EQ(o.x, cli::SampleOffsetOf(side, s).x);
        }
    }
    // A single sample sits exactly on the pixel's own point, so --samples 1 changes nothing in the
    // picture.
    EXPECT_EQ(cli::SampleOffsetOf(1, 0).x, 0.0);
    EXPECT_EQ(cli::SampleOffsetOf(1, 0).y, 0.0);
}

}  // namespace
