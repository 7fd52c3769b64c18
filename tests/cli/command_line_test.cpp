// The command-line mode end to end: the program itself runs as a child process, without a
// display, its standard output and error on pipes. What it says of each argument is checked
// in process (command_line_options_test.cpp); here are the statuses, the streams and the
// files.
#include "cli/command_line.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/pictures.h"
#include "support/plain_files.h"

namespace {

using testing_support::ChildOutcome;
using testing_support::ListFolder;
using testing_support::ReadFile;
using testing_support::ReadPictureHeader;
using testing_support::TempFolder;
using testing_support::WriteFile;

// "%d" in an argument stands for the test's temporary folder.
std::vector<std::string> InFolder(std::vector<std::string> args, const std::string& dir) {
    for (std::string& arg : args) {
        const std::size_t at = arg.find("%d");
        if (at != std::string::npos) arg.replace(at, 2, dir);
    }
    return args;
}

// No display: an argument that wrongly opened the window would end in the message that the
// window needs one, not in a window nobody closes.
ChildOutcome RunProgram(const std::vector<std::string>& args, std::string outputFile = "",
                        std::vector<std::string> set = {}) {
    return testing_support::RunChild({.program = ZAZ_PROGRAM,
                                      .args = args,
                                      .unset = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"},
                                      .set = std::move(set),
                                      .outputFile = std::move(outputFile)});
}

class CommandLine : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir.valid()); }
    std::string path(const char* name) const { return dir.file(name); }
    std::vector<std::string> args(std::vector<std::string> a) const {
        return InFolder(std::move(a), dir.path());
    }

    TempFolder dir;
};

struct ArgCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;              // part of what standard error says; "%d" the folder
    std::string out = "";         // the start of standard output; "" none at all
    const char* file = "";        // a file of this name made first
    const char* folder = "";      // a folder of this name made first
    const char* outputFile = "";  // standard output goes here, not into a pipe
};

void PrintTo(const ArgCase& c, std::ostream* os) { *os << c.name; }

class ArgumentTable : public CommandLine, public testing::WithParamInterface<ArgCase> {};

TEST_P(ArgumentTable, StatusStreamsAndNoFile) {
    const ArgCase& c = GetParam();
    if (*c.file != '\0') WriteFile(dir.file(c.file), "keep");
    if (*c.folder != '\0') {
        ASSERT_EQ(mkdir(dir.file(c.folder).c_str(), 0700), 0);
    }
    const std::vector<std::string> before = ListFolder(dir.path());
    const ChildOutcome o = RunProgram(args(c.args), c.outputFile);
    EXPECT_TRUE(o.exited);
    EXPECT_EQ(o.status, c.status) << o.err;
    if (c.err.empty()) {
        EXPECT_EQ(o.err, "");
    } else {
        const std::string message = InFolder({c.err}, dir.path()).front();
        EXPECT_NE(o.err.find("zazudezizuzazir: " + message), std::string::npos)
            << "wanted: " << message << "\ngot: " << o.err;
    }
    // A refused argument points to the help.
    EXPECT_EQ(o.err.find("zazudezizuzazir: Hilfe mit --help") != std::string::npos, c.status == 2)
        << o.err;
    if (c.out.empty()) {
        EXPECT_EQ(o.out, "");
    } else {
        EXPECT_EQ(o.out.substr(0, c.out.size()), c.out);
    }
    EXPECT_EQ(ListFolder(dir.path()), before);
}

const std::string kCannotWrite = "kann \"%d/";
const std::string kNoDisplay = "das Fenster braucht eine Anzeige";
// The system's texts in the test's locale: called once the test program has set it.
std::string NoStandardOutput() {
    return "kann nicht auf die Standardausgabe schreiben: " + std::string(std::strerror(ENOSPC));
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, ArgumentTable,
    testing::Values(
        ArgCase{.name = "refused_option",
                .args = {"--render", "%d/x.png", "--farbe"},
                .status = 2,
                .err = "unbekannte Option \"--farbe\"\nzazudezizuzazir: Hilfe mit --help\n"},
        ArgCase{.name = "refused_value",
                .args = {"--render", "%d/x.png", "--size", "0x5"},
                .status = 2,
                .err = "--size: \"0x5\": Breite und Höhe müssen zwischen 2 und 65500 liegen\n"},
        ArgCase{.name = "missing_folder",
                .args = {"--render", "%d/fehlt/x.png"},
                .status = 1,
                .err = kCannotWrite + "fehlt/x.png\" nicht schreiben: " + std::strerror(ENOENT)},
        ArgCase{.name = "folder_is_a_file",
                .args = {"--render", "%d/block/x.bmp"},
                .status = 1,
                .err = kCannotWrite + "block/x.bmp\" nicht schreiben: " + std::strerror(ENOTDIR),
                .file = "block"},
        ArgCase{.name = "target_is_a_folder",
                .args = {"--render", "%d/ordner.jpg"},
                .status = 1,
                .err = kCannotWrite + "ordner.jpg\" nicht schreiben: " + std::strerror(EISDIR),
                .folder = "ordner.jpg"},
        ArgCase{.name = "overflow_in_the_escape_count",
                .args = {"--render", "%d/x.png", "--xa", "-1e200", "--xe", "1e200"},
                .status = 1,
                .err = "Berechnung fehlgeschlagen: Gleitkommaüberlauf\n"},
        ArgCase{.name = "overflowing_width",
                .args = {"--render", "%d/x.png", "--xa", "-1e308", "--xe", "1e308"},
                .status = 1,
                .err = "Berechnung fehlgeschlagen: Gleitkommaüberlauf\n"},
        ArgCase{.name = "reference_beyond_the_memory",
                // The middle escapes at once and no nucleus is near: the reference at the
                // middle is reckoned for the whole limit.
                .args = {"--render", "%d/x.png", "--re", "3", "--im", "1", "--radius", "1e-9",
                         "--maxit", "2147483647"},
                .status = 1,
                .err = "zu wenig Speicher: die Referenzbahn braucht "},
        ArgCase{.name = "version",
                .args = {"--version"},
                .status = 0,
                .err = "",
                .out = "zazudezizuzazir "},
        ArgCase{.name = "short_help",
                .args = {"-h"},
                .status = 0,
                .err = "",
                .out = "Aufruf: zazudezizuzazir --render DATEI"},
        ArgCase{.name = "no_display", .args = {}, .status = 1, .err = kNoDisplay},
        ArgCase{.name = "no_display_with_a_window_option",
                .args = {"-style", "fusion", "-reverse"},
                .status = 1,
                .err = kNoDisplay},
        ArgCase{.name = "help_into_a_full_device",
                .args = {"--help"},
                .status = 1,
                .err = NoStandardOutput(),
                .outputFile = "/dev/full"},
        ArgCase{.name = "version_into_a_full_device",
                .args = {"--version"},
                .status = 1,
                .err = NoStandardOutput(),
                .outputFile = "/dev/full"}),
    [](const testing::TestParamInfo<ArgCase>& info) { return std::string(info.param.name); });

// A refusal is the parser's message and the pointer to the help, nothing else.
TEST_F(CommandLine, RefusalSaysTwoLines) {
    const ChildOutcome o = RunProgram({"--render", "x.png", "--maxit", "0"});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err,
              "zazudezizuzazir: --maxit: \"0\" liegt nicht zwischen 1 und 2147483647\n"
              "zazudezizuzazir: Hilfe mit --help\n");
    EXPECT_EQ(o.out, "");
}

// No application object, so no display: a platform that needs one is never loaded.
TEST_F(CommandLine, NeedsNoDisplay) {
    const ChildOutcome o =
        RunProgram(args({"--render", "%d/x.png", "--colour"}), "", {"QT_QPA_PLATFORM=xcb"});
    EXPECT_TRUE(o.exited);
    EXPECT_EQ(o.status, 0) << o.err;
    const testing_support::PictureHeader header = ReadPictureHeader(path("x.png"));
    EXPECT_EQ(header.type, "png");
    EXPECT_EQ(header.width, 459);
    EXPECT_EQ(header.height, 405);
}

TEST_F(CommandLine, HelpIsTheHelpText) {
    const ChildOutcome o = RunProgram({"--help"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, cli::HelpText());
    EXPECT_EQ(o.err, "");
}

// A value after a blank or after "=", with a point or a comma: the same picture as the
// start-up values themselves.
TEST_F(CommandLine, ValuesInEveryWrittenFormGiveTheSameFile) {
    ASSERT_EQ(RunProgram(args({"--render", "%d/vorgabe.png", "--colour"})).status, 0);
    ASSERT_EQ(
        RunProgram(args({"--render", "%d/punkt.png", "--colour", "--xa", "-2.02", "--xe", "0.7",
                         "--ya=-1.2", "--ye=+1.2", "--maxit=500", "--size", "459x405"}))
            .status,
        0);
    ASSERT_EQ(RunProgram(args({"--render=%d/komma.png", "--xa=-2,02", "--xe", "0,7", "--ya", "-1,2",
                               "--ye", "1,2", "--colour", "--maxit", "500"}))
                  .status,
              0);
    const std::string start = ReadFile(path("vorgabe.png"));
    EXPECT_GT(start.size(), 1000u);
    EXPECT_EQ(ReadFile(path("punkt.png")), start);
    EXPECT_EQ(ReadFile(path("komma.png")), start);
    const testing_support::PictureHeader header = ReadPictureHeader(path("vorgabe.png"));
    EXPECT_EQ(header.width, 459);
    EXPECT_EQ(header.height, 405);
}

// A deep view far below a double's range: written, then checked in full precision; a
// comma in the texts is a decimal point.
TEST_F(CommandLine, DeepViewIsWrittenAndChecked) {
    const ChildOutcome o = RunProgram(
        args({"--render", "%d/tief.png", "--size", "48x27", "--colour", "--re", "0,0", "--im", "1",
              "--radius", "2,5e-3000", "--maxit", "20000", "--verify", "12"}));
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("zazudezizuzazir: Prüfung von 12 Pixeln in voller Genauigkeit: "),
              std::string::npos)
        << o.err;
    EXPECT_NE(o.err.find(" empfindlich, "), std::string::npos) << o.err;
    EXPECT_NE(o.err.find(" unsicher, 0 weichen ab\n"), std::string::npos) << o.err;
    const testing_support::Pixels picture = testing_support::ReadPng(path("tief.png"));
    ASSERT_EQ(picture.width, 48);
    ASSERT_EQ(picture.height, 27);
    // Around c = i the counts grow toward the middle: rings of several colours.
    std::set<std::vector<unsigned char>> colours;
    for (std::size_t at = 0; at < picture.rgb.size(); at += 3) {
        colours.insert({picture.rgb.begin() + at, picture.rgb.begin() + at + 3});
    }
    EXPECT_GE(colours.size(), 4u);
}

// A limit whose reference at the middle would take 86 GB: the nucleus of period 26 that
// lies 6e-10 beside c = i takes 27 iterations, so the render goes on (every pixel escapes
// within a few dozen steps).
TEST_F(CommandLine, ReferenceAtANucleusNeedsOnlyItsPeriodsMemory) {
    const ChildOutcome o =
        RunProgram(args({"--render", "%d/x.png", "--size", "4x3", "--re", "0", "--im", "1",
                         "--radius", "1e-9", "--maxit", "2147483647", "--verify", "4"}));
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find(" 0 weichen ab\n"), std::string::npos) << o.err;
    EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"x.png"});
}

// The reference at the nucleus and the one at the middle give the same picture: beside the
// minibrot of period 26 next to c = i, where most pixels escape after hundreds of steps.
TEST_F(CommandLine, ReferenceAtTheMiddleGivesTheSamePicture) {
    const std::vector<std::string> view = {"--size", "32x18",   "--colour", "--re",
                                           "0",      "--im",    "1",        "--radius",
                                           "1e-9",   "--maxit", "5000"};
    std::vector<std::string> nucleus = {"--render", "%d/kern.png"};
    nucleus.insert(nucleus.end(), view.begin(), view.end());
    std::vector<std::string> middle = {"--render", "%d/mitte.png", "--reference-at-middle"};
    middle.insert(middle.end(), view.begin(), view.end());
    for (const auto& a : {nucleus, middle}) {
        const ChildOutcome o = RunProgram(args(a));
        EXPECT_EQ(o.status, 0) << o.err;
    }
    const std::string picture = ReadFile(path("kern.png"));
    EXPECT_FALSE(picture.empty());
    EXPECT_EQ(picture, ReadFile(path("mitte.png")));
    std::set<std::vector<unsigned char>> colours;
    const testing_support::Pixels pixels = testing_support::ReadPng(path("kern.png"));
    for (std::size_t at = 0; at < pixels.rgb.size(); at += 3) {
        colours.insert({pixels.rgb.begin() + at, pixels.rgb.begin() + at + 3});
    }
    EXPECT_GE(colours.size(), 4u);
}

TEST_F(CommandLine, ExistingFileSurvivesAFailedRender) {
    WriteFile(path("x.png"), "alt");
    const ChildOutcome o =
        RunProgram(args({"--render", "%d/x.png", "--xa", "-1e308", "--xe", "1e308"}));
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(ReadFile(path("x.png")), "alt");
    EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"x.png"});
}

// The picture is computed and written in bands: 30000 x 1000 pixels would take 330 MB as
// counts, pixels and their RGB copy all at once.
TEST_F(CommandLine, MemoryStaysWithinABandOfRows) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the address sanitizer's shadow memory and quarantine dwarf the picture";
#endif
    const ChildOutcome o =
        RunProgram(args({"--render", "%d/breit.png", "--size", "30000x1000", "--maxit", "1"}));
    ASSERT_TRUE(o.exited);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_LT(o.peakKilobytes, 200L * 1024) << "peak resident kilobytes";
    const testing_support::PictureHeader header = ReadPictureHeader(path("breit.png"));
    EXPECT_EQ(header.width, 30000);
    EXPECT_EQ(header.height, 1000);
}

// The version is one line: the program's name and a version of three numbers.
TEST(CommandLineVersion, IsNameAndNumber) {
    const ChildOutcome o = RunProgram({"--version"});
    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(std::regex_match(o.out, std::regex("zazudezizuzazir \\d+\\.\\d+\\.\\d+\n")))
        << o.out;
    EXPECT_EQ(o.err, "");
}

struct TypeCase {
    const char* name;
    const char* file;         // under the test's folder
    const char* folder = "";  // made first
    const char* type;         // what the file's first bytes say
};

void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }

class FileType : public CommandLine, public testing::WithParamInterface<TypeCase> {};

// The last ending of the file's own name decides, whatever the folders or earlier endings
// say.
TEST_P(FileType, ComesFromTheLastEndingOfTheName) {
    const TypeCase& c = GetParam();
    if (*c.folder != '\0') {
        ASSERT_EQ(mkdir(dir.file(c.folder).c_str(), 0700), 0);
    }
    const ChildOutcome o =
        RunProgram(args({"--render", std::string("%d/") + c.file, "--size", "20x18"}));
    ASSERT_EQ(o.status, 0) << o.err;
    const testing_support::PictureHeader header = ReadPictureHeader(path(c.file));
    EXPECT_EQ(header.type, c.type);
    EXPECT_EQ(header.width, 20);
    EXPECT_EQ(header.height, 18);
}

INSTANTIATE_TEST_SUITE_P(
    Names, FileType,
    testing::Values(TypeCase{.name = "png_in_a_folder_named_jpg",
                             .file = "bilder.jpg/x.png",
                             .folder = "bilder.jpg",
                             .type = "png"},
                    TypeCase{.name = "bmp_after_png", .file = "x.png.bmp", .type = "bmp"},
                    TypeCase{.name = "jpeg_after_bmp", .file = "x.bmp.jpeg", .type = "jpeg"},
                    TypeCase{.name = "capitals", .file = "X.JFIF", .type = "jpeg"},
                    TypeCase{.name = "mixed_case", .file = "x.Png", .type = "png"}),
    [](const testing::TestParamInfo<TypeCase>& info) { return std::string(info.param.name); });

}  // namespace
