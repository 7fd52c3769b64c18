// Zoom sequences: the file name pattern, the options, every frame against a single render
// of its view, parts of a sequence against the whole, runs stopped by a signal at a frame's
// end and inside a frame and then resumed, and the strips of exponential maps against the
// plain full-precision loop at their pixels' points.
#include "cli/command_line_frames.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/command_line_options.h"
#include "cli/command_line_testing.h"
#include "colour/colouring.h"
#include "deep/deep.h"
#include "support/child_process.h"
#include "support/pictures.h"
#include "support/plain_files.h"

namespace {

using cli::PipelineStage;
using testing_support::ChildOutcome;
using testing_support::ListFolder;
using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;

// The pattern

struct PatternCase {
    // As given to --render, before any number is put in.
    const char* pattern;
    int32_t frame;
    // The empty string serves as the mark for a refusal, so one table holds both kinds of case.
    const char* name;  // the file's name; "" when the pattern is refused
};

void PrintTo(const PatternCase& c, std::ostream* os) { *os << c.pattern; }

class Pattern : public testing::TestWithParam<PatternCase> {};

TEST_P(Pattern, HasOneFieldForTheFrame) {
    const PatternCase& c = GetParam();
    const std::optional<std::string> problem = cli::FramePatternProblem(c.pattern);
    // A refused pattern ends here and is never handed to FrameFileName.
    if (*c.name == '\0') {
        EXPECT_TRUE(problem.has_value()) << "taken: " << c.pattern;
        return;
    }
    // The streamed `*problem` is evaluated only when the assertion fails, which is just when the
    // optional holds a message.
    ASSERT_FALSE(problem.has_value()) << *problem;
    EXPECT_EQ(cli::FrameFileName(c.pattern, c.frame), c.name);
}

// The width is a minimum: "%05d" pads 42 to 00042, while "%2d" lets 123456 through in full. "%%"
// becomes one percent sign and is not counted as a field. Width 20 is the last one taken and 21 is
// refused; a percent sign at the end of the text, or a field that breaks off as in "%5", is
// refused too.
INSTANTIATE_TEST_SUITE_P(
    Patterns, Pattern,
    testing::Values(PatternCase{"zoom-%05d.png", 42, "zoom-00042.png"},
                    PatternCase{"%d.png", 7, "7.png"}, PatternCase{"%d.png", 0, "0.png"},
                    PatternCase{"%0d.bmp", 12, "12.bmp"},
                    PatternCase{"b-%3d.bmp", 5, "b-  5.bmp"},
                    PatternCase{"%2d.png", 123456, "123456.png"},
                    PatternCase{"100%%-%04d.png", 3, "100%-0003.png"},
                    PatternCase{"folder%%/%%%d%%.png", 9, "folder%/%9%.png"},
                    PatternCase{"%020d.png", 1, "00000000000000000001.png"},
                    // Refused: none, two, other conversions, flags, precisions, lengths.
                    PatternCase{"x.png", 0, ""}, PatternCase{"%%d.png", 0, ""},
                    PatternCase{"%d-%d.png", 0, ""}, PatternCase{"%s.png", 0, ""},
                    PatternCase{"%x.png", 0, ""}, PatternCase{"%i.png", 0, ""},
                    PatternCase{"%-5d.png", 0, ""}, PatternCase{"%+d.png", 0, ""},
                    PatternCase{"% d.png", 0, ""}, PatternCase{"%.3d.png", 0, ""},
                    PatternCase{"%ld.png", 0, ""}, PatternCase{"%00d.png", 0, ""},
                    PatternCase{"%*d.png", 0, ""}, PatternCase{"%1$d.png", 0, ""},
                    PatternCase{"%021d.png", 0, ""}, PatternCase{"%d.png%", 0, ""},
                    PatternCase{"%5", 0, ""}, PatternCase{"%n%d.png", 0, ""}));

// The options

struct Refusal {
    // Names the case in failure messages.
    const char* name;
    std::vector<std::string> args;
    std::string message;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class SequenceRefused : public testing::TestWithParam<Refusal> {};

TEST_P(SequenceRefused, NamesTheArgument) {
    const Refusal& c = GetParam();
    // A complete deep view comes first, so a refusal can only be due to the arguments of the case.
    std::vector<std::string> args = {"--re", "0", "--im", "1", "--radius", "1e-100"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    try {
        // Reaching the next line means that nothing was thrown. An exception of another type is
        // not caught here, and googletest reports it as a failure.
        cli::ParseArguments(args);
        FAIL() << "taken";
    } catch (const cli::UsageError& e) {
        // The whole message is compared, so every change of its wording has to be made in the
        // table too.
        EXPECT_EQ(e.message, c.message);
    }
}

// Two cases rest on arithmetic. In "last_radius_too_large" the last of 1000 frames has the power
// 999, so its exponent is 999 * 1002 - 100 = 1000898, above 999999. In "map_too_tall" the strip is
// round(4000 * ln(1e99) / (2 pi)) = 145121 rows high, whatever height --size gives. "1,000" is
// refused as a factor because the comma is a decimal comma: the value is exactly 1.
INSTANTIATE_TEST_SUITE_P(
    Arguments, SequenceRefused,
    testing::Values(
        Refusal{"no_field",
                {"--render", "x.png", "--frames", "3"},
                "--render: \"x.png\": kein Feld für die Bildnummer (etwa zoom-%05d.png)"},
        Refusal{"two_fields",
                {"--render", "%d-%d.png", "--frames", "3"},
                "--render: \"%d-%d.png\": mehr als ein Feld für die Bildnummer"},
        Refusal{"other_conversion",
                {"--render", "%s.png", "--frames", "3"},
                "--render: \"%s.png\": \"%s\" ist kein Feld für die Bildnummer (erlaubt sind "
                "%d, %5d und %05d, für ein Prozentzeichen %%)"},
        Refusal{"too_wide",
                {"--render", "%021d.png", "--frames", "3"},
                "--render: \"%021d.png\": \"%021d\": die Breite des Feldes ist höchstens 20"},
        Refusal{"no_frames", {"--render", "x.png", "--frames", "0"},
                "--frames: \"0\" liegt nicht zwischen 1 und 1000000"},
        Refusal{"factor_of_one",
                {"--render", "%d.png", "--frames", "3", "--zoom-factor", "1,000"},
                "--zoom-factor: \"1,000\" ist nicht größer als 1"},
        Refusal{"factor_below_one",
                {"--render", "%d.png", "--frames", "3", "--zoom-factor", "0.5"},
                "--zoom-factor: \"0.5\" ist nicht größer als 1"},
        Refusal{"factor_without_frames",
                {"--render", "x.png", "--zoom-factor", "3"},
                "--zoom-factor: nur mit --frames"},
        Refusal{"map_without_frames",
                {"--render", "x.png", "--exponential-map"},
                "--exponential-map: nur mit --frames"},
        Refusal{"range_without_frames",
                {"--render", "x.png", "--frame-range", "0:1"},
                "--frame-range: nur mit --frames"},
        Refusal{"range_outside",
                {"--render", "%d.png", "--frames", "3", "--frame-range", "1:3"},
                "--frame-range: 1:3 liegt nicht in der Folge (Bilder 0 bis 2)"},
        Refusal{"range_reversed",
                {"--render", "%d.png", "--frames", "3", "--frame-range", "2:1"},
                "--frame-range: 2:1 liegt nicht in der Folge (Bilder 0 bis 2)"},
        Refusal{"range_without_colon",
                {"--render", "%d.png", "--frames", "3", "--frame-range", "2"},
                "--frame-range: \"2\" ist kein Bereich der Form ERSTES:LETZTES"},
        Refusal{"with_verify",
                {"--render", "%d.png", "--frames", "3", "--verify", "8"},
                "--verify: nicht mit --frames"},
        Refusal{"last_radius_too_large",
                {"--render", "%d.png", "--frames", "1000", "--zoom-factor", "1e1002"},
                "--frames: der Radius des letzten Bildes läge über 1e999999"},
        Refusal{"map_factor_too_large",
                {"--render", "%d.png", "--frames", "2", "--exponential-map", "--zoom-factor",
                 "1.1e100"},
                "--zoom-factor: mit --exponential-map höchstens 1e100"},
        Refusal{"map_too_tall",
                {"--render", "%d.png", "--frames", "2", "--exponential-map", "--zoom-factor",
                 "1e99", "--size", "4000x10"},
                "--exponential-map: der Streifen wäre 145121 Zeilen hoch, höchstens 65500 "
                "(kleinere Breite oder kleinerer Zoomfaktor)"}));

TEST(SequenceOptions, AreRead) {
    // The decimal comma of the factor comes out as a point. The rows 3:5 have to fit the strip's 7
    // rows, not the 50 of --size.
    const cli::Request q = cli::ParseArguments(
        {"--render", "z-%03d.png", "--re", "0", "--im", "1", "--radius", "1e-100", "--frames",
         "60", "--zoom-factor", "1,05", "--frame-range", "10:19", "--size", "900x50",
         "--exponential-map", "--rows", "3:5"});
    EXPECT_EQ(q.render.frames, 60);
    EXPECT_EQ(q.render.zoomFactor, "1.05");
    // Both ends of a range belong to it: 10:19 is ten frames, counted from 0.
    EXPECT_EQ(q.render.firstFrame, 10);
    EXPECT_EQ(q.render.lastFrame, 19);
    EXPECT_TRUE(q.render.exponentialMap);
    // Taken from the ending of the pattern, as no option names a type.
    EXPECT_EQ(q.render.type, surface::PictureType::Png);
    // The strip's height from its width: round(900 ln 1.05 / (2 pi)) = round(6.99).
    EXPECT_EQ(q.render.width, 900);
    EXPECT_EQ(q.render.height, 7);
    EXPECT_EQ(q.render.firstRow, 3);
    EXPECT_EQ(q.render.lastRow, 5);
    // Without a range, every frame.
    const cli::Request all = cli::ParseArguments({"--render", "%d.bmp", "--re", "0", "--im",
                                                  "1", "--radius", "1", "--frames", "4"});
    // The last frame is one less than the number of frames, since counting starts at 0.
    EXPECT_EQ(all.render.firstFrame, 0);
    EXPECT_EQ(all.render.lastFrame, 3);
    // The factor when none is given; it is kept as text so that powers can be formed from its
    // exact decimal value.
    EXPECT_EQ(all.render.zoomFactor, "2");
}

// Frame 0 is the view as given; the others round the exact power to 40 digits.
TEST(FrameRadius, IsTheRadiusTimesThePower) {
    // The text comes back untouched, decimal comma and trailing zeros included, so frame 0 is
    // parsed from the same characters as a single render of the view.
    EXPECT_EQ(cli::FrameRadius("1,000e-100", "1.5", 0), "1,000e-100");
    // 1.5^3 = 3.375 exactly, written as a whole number with an exponent: 3375e-103 is 3.375e-100.
    EXPECT_EQ(cli::FrameRadius("1e-100", "1.5", 3), "3375e-103");
    EXPECT_EQ(cli::FrameRadius("2", "2", 10), "2048e0");
    // 1.05^100 is about 131.5 and has far more than 40 digits, so this case shows the rounding: 40
    // digits before e-1037 make 1.315...e-998.
    EXPECT_EQ(cli::FrameRadius("1e-1000", "1.05", 100),
              "1315012578463034550255975320937167481607e-1037");
}

// Sequences end to end, in process

int RunQuietly(std::vector<std::string> args) {
    // Without the messages of a normal run the test log stays readable. The command line runs in
    // this process, and its exit status is returned, not passed to exit.
    args.push_back("--quiet");
    return cli::RunCommandLine(args);
}

// Each `view` must begin with --re, --im and --radius in that order, because a test takes the
// radius from view[5]. `frames` must stay below 11, as the names of the frames are put together
// with a single digit.
struct SequenceCase {
    const char* name;
    std::vector<std::string> view;
    const char* factor;
    int32_t frames;
};

void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

// Deep, and shallow enough for doubles (which a single render also takes as a deep view).
const SequenceCase kSequences[] = {
    {"MisiurewiczI1e100",
     {"--re", "0", "--im", "1", "--radius", "1e-100", "--maxit", "3000"},
     "1.5",
     4},
    {"Seahorse1e4",
     {"--re", "-0.743643887037158704752191506114774", "--im",
      "0.131825904205311970493132056385139", "--radius", "1e-4", "--maxit", "2000"},
     "10",
     3},
    {"Scaled1e1000", {"--re", "0", "--im", "1", "--radius", "1e-1000", "--maxit", "3000"}, "2", 3},
};

// Each test renders into a folder of its own, so the frames of one view are never found already
// there by the next and skipped.
class Sequence : public testing::TestWithParam<SequenceCase> {
  protected:
    // The options common to every run of a sequence. The number of frames and the range are left
    // to the caller, since the tests differ in them.
    std::vector<std::string> Args(const std::string& pattern) const {
        std::vector<std::string> a = {"--render", pattern,           "--size", "40x24",
                                      "--colour", "--zoom-factor", GetParam().factor};
        a.insert(a.end(), GetParam().view.begin(), GetParam().view.end());
        return a;
    }
    std::string Frames() const { return std::to_string(GetParam().frames); }
    TempFolder dir;
};

// Frame i is, byte for byte, the single render of its view: radius times factor^i.
TEST_P(Sequence, EachFrameIsTheSingleRenderOfItsView) {
    const SequenceCase& c = GetParam();
    std::vector<std::string> args = Args(dir.file("f-%02d.png"));
    args.insert(args.end(), {"--frames", Frames()});
    ASSERT_EQ(RunQuietly(args), 0);
    for (int32_t i = 0; i < c.frames; ++i) {
        std::vector<std::string> single = {"--render", dir.file("single.png"), "--size", "40x24",
                                           "--colour"};
        single.insert(single.end(), c.view.begin(), c.view.end());
        // The five entries before the view (--render, its file, --size, 40x24, --colour) move
        // view[5] to index 5 + 5 = 10. An option added in front has to move this index too. For
        // factor 1.5 and frame 3 the value becomes 3375e-103.
        single[10] = cli::FrameRadius(c.view[5], c.factor, i);  // the value of --radius
        // Written anew under the same name for each frame; a picture left over from the frame
        // before would not match.
        ASSERT_EQ(RunQuietly(single), 0);
        const std::string frame = ReadFile(dir.file("f-0" + std::to_string(i) + ".png"));
        // Two empty results would compare as equal, so an empty frame is ruled out first.
        EXPECT_FALSE(frame.empty());
        // EXPECT_TRUE on the comparison keeps the bytes of two pictures out of the message, which
        // EXPECT_EQ would print.
        EXPECT_TRUE(frame == ReadFile(dir.file("single.png"))) << "frame " << i;
    }
}

// Parts of a sequence, rendered apart (on other machines), are the frames of one run.
TEST_P(Sequence, PartsAreTheWhole) {
    std::vector<std::string> whole = Args(dir.file("w-%d.bmp"));
    whole.insert(whole.end(), {"--frames", Frames()});
    ASSERT_EQ(RunQuietly(whole), 0);
    const int32_t frames = GetParam().frames;
    // The first frame alone and then the rest: for four frames 0:0 and 1:3, which share no frame
    // and leave none out.
    for (const std::string& range : {std::string("0:0"), "1:" + std::to_string(frames - 1)}) {
        std::vector<std::string> part = Args(dir.file("p-%d.bmp"));
        // --frames stays the number of the whole sequence. The range only picks from it, so the
        // numbers in the names and the radii are those of the full run.
        part.insert(part.end(), {"--frames", Frames(), "--frame-range", range});
        ASSERT_EQ(RunQuietly(part), 0);
    }
    for (int32_t i = 0; i < frames; ++i) {
        const std::string n = std::to_string(i);
        EXPECT_TRUE(ReadFile(dir.file("w-" + n + ".bmp")) == ReadFile(dir.file("p-" + n + ".bmp")))
            << "frame " << i;
    }
    // One file per frame from each of the two ways and nothing else: a frame outside its range or
    // a leftover temporary file would raise the count.
    EXPECT_EQ(ListFolder(dir.path()).size(), 2u * static_cast<std::size_t>(frames));
}

INSTANTIATE_TEST_SUITE_P(Views, Sequence, testing::ValuesIn(kSequences),
                         [](const auto& info) { return std::string(info.param.name); });

// A frame whose file exists is left as it is, and the run says how many were there.
TEST(SequenceResume, SkipsTheFramesThatExist) {
    const TempFolder dir;
    // Not a picture at all: that the file exists is enough for its frame to be skipped, and its
    // content is not looked at.
    WriteFile(dir.file("f-1.bmp"), "alt");
    testing::internal::CaptureStderr();
    // Called without --quiet, as the message about the existing frame is what the test reads.
    const int status = cli::RunCommandLine({"--render", dir.file("f-%d.bmp"), "--frames", "3",
                                            "--re", "0", "--im", "1", "--radius", "1e-100",
                                            "--size", "20x10", "--maxit", "500"});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "zazudezizuzazir: 1 von 3 Bildern sind schon da\n");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadFile(dir.file("f-1.bmp")), "alt");
    EXPECT_EQ(ListFolder(dir.path()), (std::vector<std::string>{"f-0.bmp", "f-1.bmp", "f-2.bmp"}));
    // A 54-byte header, then 10 rows of 20 * 3 = 60 bytes. 60 is a multiple of 4, so the rows need
    // no padding.
    EXPECT_EQ(ReadFile(dir.file("f-2.bmp")).size(), 54u + 20 * 3 * 10);
}

// Exponential maps: each strip's pixel has the colour of the count at its exact point, by
// the plain full-precision loop (where two precisions agree on it).
TEST(ExponentialMapStrip, PixelsAreTheCountsOfTheirPoints) {
    const TempFolder dir;
    const char* re = "-0.743643887037158704752191506114774";
    const char* im = "0.131825904205311970493132056385139";
    const int32_t maxit = 3000;
    // The 10 in --size is not what sets the height: the strip's height follows from its width and
    // the factor.
    ASSERT_EQ(RunQuietly({"--render", dir.file("e-%d.bmp"), "--frames", "3", "--exponential-map",
                   "--zoom-factor", "4", "--re", re, "--im", im, "--radius", "1e-10", "--size",
                   "45x10", "--colour", "--maxit", std::to_string(maxit)}),
              0);
    // round(45 * ln 4 / (2 pi)) = round(9.93).
    const int32_t height = static_cast<int32_t>(deep::ExponentialMapHeight(45, "4"));  // 10
    // The given radius belongs to frame 0 and grows with the frame number (1e-10, 4e-10, 1.6e-9),
    // so frame 0 is the deepest and its precision is enough for the others.
    const deep::DeepView deepest{re, im, "1e-10", 45, height, maxit};
    // One map serves every frame: the pixels' places relative to the view are the same in each
    // strip, and only the radius changes.
    const deep::PixelMap map = deep::MakeExponentialMap(deepest, "4");
    deep::DeepReference reference;  // only its precision is read
    reference.precisionBits = deep::ExponentialMapPrecisionBits(deepest, "4");
    // Counts the pixels really compared, so that the test cannot pass by skipping them all.
    int32_t compared = 0;
    for (const int32_t frame : {0, 2}) {
        const testing_support::Pixels strip =
            testing_support::ReadPicture(dir.file("e-" + std::to_string(frame) + ".bmp"));
        ASSERT_EQ(strip.width, 45);
        ASSERT_EQ(strip.height, height);
        deep::DeepView view = deepest;
        view.radius = cli::FrameRadius("1e-10", "4", frame);
        const deep::DeepFrame f = deep::MakeExponentialFrame(view, map, reference);
        // Every seventh of the 450 pixels, 65 per strip. 7 and 45 have no common factor, so the
        // steps pass through all columns and do not keep to a few.
        for (int32_t i = 0; i < 45 * height; i += 7) {
            const int32_t col = i % 45, row = i / 45;
            const deep::PointText point = deep::PixelPointText(f, view, col, row);
            // A picture one pixel wide and three high centred on the point: its middle row, row 1,
            // lies exactly on the centre, so the radius of 1 has no influence on the count asked
            // for below.
            const deep::DeepView at{point.re, point.im, "1", 1, 3, maxit};
            const int64_t bits = reference.precisionBits + 64;
            const std::optional<int32_t> count = deep::FullPrecisionCount(at, 0, 1, bits);
            ASSERT_TRUE(count.has_value());
            // A point so near the set's edge that 64 more bits change its count has no reliable
            // value to compare with, and is left out. An empty second result differs from `count`
            // as well and is skipped likewise.
            if (deep::FullPrecisionCount(at, 0, 1, bits + 64) != count) continue;
            unsigned char rgb[3];
            // The expected colour comes from the program's own colouring, applied to a row of one
            // pixel, so the test judges the count and the place, not the palette.
            colour::ColourRow(&*count, 1, maxit, true, colour::PixelLayout::Rgb24, rgb);
            const std::size_t at3 = static_cast<std::size_t>(i) * 3;
            EXPECT_TRUE(rgb[0] == strip.rgb[at3] && rgb[1] == strip.rgb[at3 + 1] &&
                        rgb[2] == strip.rgb[at3 + 2])
                << "frame " << frame << " col " << col << " row " << row << ": count " << *count;
            ++compared;
        }
    }
    // At most 2 * 65 = 130 pixels can be compared, so this allows for 30 points on which the two
    // precisions disagree.
    EXPECT_GE(compared, 100);
}

// Stopped and resumed: the render runs in a child process (this test binary for the current
// test alone), which raises the signal itself at the moment under test, so no test waits on
// the clock; an alarm ends a child that would hang.

constexpr unsigned kWatchdogSeconds = 300;
// This variable does two things: its presence tells the process that it is the child, and its
// value is the folder to work in.
constexpr const char* kChildFolder = "ZAZ_FRAMES_TEST_FOLDER";

// Asked anew at each call; the parent never sets the variable for itself, only for the child it
// starts.
bool InChild() { return std::getenv(kChildFolder) != nullptr; }

// The folder the test works in: a fresh one in the parent, the parent's in the child.
class ChildFolder {
  public:
    // The child must write where the parent will look afterwards, so it makes no folder and leaves
    // `dir_` empty.
    ChildFolder() {
        if (!InChild()) dir_.emplace();
    }
    // In the child the variable is known to be set, so getenv cannot return null here; in the
    // parent `dir_` has been filled by the constructor.
    std::string path() const { return InChild() ? std::getenv(kChildFolder) : dir_->path(); }
    std::string file(const std::string& name) const { return path() + "/" + name; }

  private:
    std::optional<TempFolder> dir_;
};

// In the child: the hook, then the command line, and the child ends by its status or its
// signal; this never returns there.
ChildOutcome RunInChild(const ChildFolder& folder, const std::vector<std::string>& args,
                        void (*prepare)()) {
    // The child is this binary started afresh, so it runs the test's body from the top and arrives
    // here by the same path as the parent. Whatever the body does before this call happens in both
    // processes and must suit both.
    if (InChild()) {
        // Set before anything that could hang. The default action of SIGALRM ends the process.
        alarm(kWatchdogSeconds);
        prepare();
        // _exit leaves at once, with no destructors, no exit handlers and no test report, so the
        // status the parent sees is the command line's own.
        _exit(cli::RunCommandLine(args));
    }
    // Both names carry the prefix and the suffix of the parameter, so the filter picks this one
    // case and not the whole suite.
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    // GTEST_* is removed because a filter, a shard or an output file set for the parent would
    // otherwise act on the child too. The child's own test report goes to /dev/null. The limit is
    // 60 seconds longer than the alarm, so a hanging child is first ended by its own signal and
    // the parent's limit is only the second line.
    return testing_support::RunChild(
        {.program = "/proc/self/exe",
         .args = {std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()},
         .unset = {"GTEST_*"},
         .set = {std::string(kChildFolder) + "=" + folder.path()},
         .outputFile = "/dev/null",
         .limit = std::chrono::seconds(kWatchdogSeconds + 60)});
}

// Where the child raises SIGINT: after the first frame is complete (a frame's end), or at
// the first row computed after it (inside the second frame). Set before fork.
PipelineStage stopAfterTheFirstFrameAt = PipelineStage::FrameWritten;

// Installed in the child alone, as RunInChild calls it there. The hook is told of every stage and
// works in two steps: it waits for the first FrameWritten, then raises the signal at the wanted
// stage. exchange returns the old value, so just one caller sees false, even if several threads
// report stages at once.
void StopAfterTheFirstFrame() {
    cli::SetPipelineHook([](PipelineStage stage) {
        static std::atomic<bool> firstDone{false}, raised{false};
        // True once, for the first complete frame. If the stop belongs at a frame's end, the
        // signal is raised right here; otherwise the frame is only noted.
        if (stage == PipelineStage::FrameWritten && !firstDone.exchange(true)) {
            if (stopAfterTheFirstFrameAt == PipelineStage::FrameWritten) raise(SIGINT);
            return;
        }
        // Rows and bands of the first frame also report their stages, but `firstDone` is still
        // false then, so they pass. The first matching stage afterwards raises the signal and
        // `raised` holds back the later ones.
        if (firstDone.load() && stage == stopAfterTheFirstFrameAt && !raised.exchange(true)) {
            raise(SIGINT);
        }
    });
}

// One moment to stop at, with `extra` holding the options that turn the sequence into another
// kind, such as strips.
struct StopCase {
    const char* name;
    PipelineStage stage;
    std::vector<std::string> extra;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

// The folder is a member, so it is made before the body runs and outlasts both the child and the
// second run that completes the sequence.
class StoppedSequence : public testing::TestWithParam<StopCase> {
  protected:
    ChildFolder dir;
};

// Stopped, the run leaves the frames done and nothing of the one it was in, says
// "abgebrochen" and ends by the signal; the same command again completes the sequence as
// one uninterrupted run makes it.
TEST_P(StoppedSequence, ResumesToTheSameFiles) {
    const StopCase& c = GetParam();
    // One place for the command, so that the stopped, the resumed and the uninterrupted run differ
    // in nothing but the folder.
    const auto args = [&](const std::string& folder) {
        std::vector<std::string> a = {"--render", folder + "/f-%03d.png", "--frames", "3",
                                      "--re",     "0",                   "--im",     "1",
                                      "--radius", "1e-100",              "--maxit",  "3000",
                                      "--size",   "60x30",               "--colour", "--quiet"};
        a.insert(a.end(), c.extra.begin(), c.extra.end());
        return a;
    };
    // The child executes this line as well, before it reaches RunInChild, and so gets the value
    // although it starts as a new program.
    stopAfterTheFirstFrameAt = c.stage;
    // From here on only the parent goes on: in the child this call does not return.
    const ChildOutcome o = RunInChild(dir, args(dir.path()), StopAfterTheFirstFrame);
    EXPECT_FALSE(o.exited) << "status " << o.status << ": " << o.err;
    // For a child that did not exit by itself, `status` holds the number of the signal that ended
    // it.
    EXPECT_EQ(o.status, SIGINT);
    // --quiet is among the arguments, so this line is all that may stand on stderr.
    EXPECT_EQ(o.err, "zazudezizuzazir: abgebrochen\n");
    // The second frame had been begun in all cases but the first; neither its name nor a temporary
    // file may be left.
    EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"f-000.png"});

    // Runs in the parent, where no hook was installed, so nothing stops it. It finds f-000.png,
    // leaves it and renders the other two.
    EXPECT_EQ(cli::RunCommandLine(args(dir.path())), 0);
    const TempFolder whole;
    // The uninterrupted run needs a folder of its own: in the first one every frame would already
    // exist and be skipped.
    ASSERT_EQ(cli::RunCommandLine(args(whole.path())), 0);
    const std::vector<std::string> names = ListFolder(whole.path());
    EXPECT_EQ(names, (std::vector<std::string>{"f-000.png", "f-001.png", "f-002.png"}));
    EXPECT_EQ(ListFolder(dir.path()), names);
    for (const std::string& name : names) {
        EXPECT_TRUE(ReadFile(dir.file(name)) == ReadFile(whole.file(name))) << name;
    }
}

// The stages cover the gap between two frames, the computing of a frame and the writing of its
// file, each of which has something different to clean up. The last case stops while a strip is
// computed: with 90 columns and the default factor 2 it is round(90 * ln 2 / (2 pi)) = 10 rows
// high.
INSTANTIATE_TEST_SUITE_P(
    Moments, StoppedSequence,
    testing::Values(StopCase{"at_a_frames_end", PipelineStage::FrameWritten, {}},
                    StopCase{"inside_a_frame", PipelineStage::RowComputed, {}},
                    StopCase{"while_a_frame_is_written", PipelineStage::BandWriting, {}},
                    StopCase{"inside_a_strip", PipelineStage::RowComputed,
                             {"--exponential-map", "--size", "90x30"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
