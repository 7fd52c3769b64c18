// The command-line mode end to end: the program itself runs as a child process, without a
// display, its standard output and error on pipes.
#include "app/command_line.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/files.h"

// The environment array of the C library. posix_spawn takes the environment as an argument, and
// MemoryStaysWithinABandOfRows passes this one on unchanged.
extern char** environ;

namespace {

using testing_support::Listing;
using testing_support::ReadAll;
using testing_support::WriteAll;

struct Outcome {
    // Exit codes lie between 0 and 255, so -1 cannot be mistaken for one. RunProgram reports it
    // when the program was ended by a signal, and a crash therefore fails a comparison with 0, 1
    // or 2.
    int status = -1;
    std::string out;
    std::string err;
};

// "%d" in an argument stands for the test's temporary folder.
std::vector<std::string> InFolder(std::vector<std::string> args, const QString& dir) {
    // The vector came by value, so the caller's list keeps its placeholders. Only the first "%d"
    // of an argument is replaced, which means a new test case may use it once per argument:
    // "%d/x.png" with the folder /tmp/a becomes "/tmp/a/x.png".
    for (std::string& arg : args) {
        const std::size_t at = arg.find("%d");
        if (at != std::string::npos) arg.replace(at, 2, dir.toStdString());
    }
    return args;
}

// Standard output and error on pipes, or standard output into a full device. No display:
// an argument that wrongly opened the window would end in the message that the window
// needs one, not in a window nobody closes.
Outcome RunProgram(const std::vector<std::string>& args, bool outputToFullDevice = false) {
    QStringList list;
    for (const std::string& arg : args) list << QString::fromStdString(arg);
    QProcess process;
    // Starts from the test's own environment, so that settings such as library paths still reach
    // the program, and takes out just the three variables. QT_QPA_PLATFORM has to go with the two
    // display variables, because a value such as "offscreen" would let the window open without a
    // display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(variable));
    process.setProcessEnvironment(env);
    // Writing to this Linux device fails with ENOSPC, as on a full disk. Since the output then
    // goes to a file and not to the pipe, Outcome::out stays empty in this mode.
    if (outputToFullDevice) process.setStandardOutputFile(QStringLiteral("/dev/full"));
    // ZAZ_PROGRAM has to be defined by the build as a string literal: QStringLiteral accepts
    // nothing else, and posix_spawn below takes it as a plain C string.
    process.start(QStringLiteral(ZAZ_PROGRAM), list);
    // Two minutes at most. An ASSERT cannot be used in a function that returns a value, so a
    // timeout or a failed start is recorded here as a failure and the function still returns an
    // Outcome.
    EXPECT_TRUE(process.waitForFinished(120000));
    Outcome o;
    o.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    o.out = process.readAllStandardOutput().toStdString();
    o.err = process.readAllStandardError().toStdString();
    return o;
}

// Each test gets a fixture object of its own and with it a fresh temporary folder, which is
// removed with its contents when the fixture is destroyed. Tests can therefore reuse names such as
// "x.png" without seeing each other's files.
class CommandLine : public testing::Test {
  protected:
    // A fatal failure in SetUp keeps the test body from running, so no test writes to paths below
    // a folder that could not be made.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    std::vector<std::string> args(std::vector<std::string> a) const {
        return InFolder(std::move(a), dir.path());
    }

    QTemporaryDir dir;
};

// One run of the program and what it must produce. The name becomes part of the test's name, so it
// has to be unique in the table and made of letters, digits and underscores only.
struct ArgCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string message;            // part of what standard error says; "%d" the folder
    const char* prepare = nullptr;  // "file" or "folder" of this name made first
    std::string out = "";           // the start of standard output; "" none at all
    bool outputToFullDevice = false;
};

// GoogleTest finds this overload by the argument's type and prints the case's name in its reports;
// without it the bytes of the struct would be shown.
void PrintTo(const ArgCase& c, std::ostream* os) { *os << c.name; }

class ArgumentTable : public CommandLine, public testing::WithParamInterface<ArgCase> {};

// Prepares the folder, runs the program once and compares exit status, standard error, standard
// output and the folder's listing. The hint to the help is checked in both directions: it must be
// there with status 2 and must be missing with 0 or 1. The listing has to be the same afterwards,
// so no row may describe a run that writes a picture.
TEST_P(ArgumentTable, MessageStatusAndNoFile) {
    const ArgCase& c = GetParam();
    QStringList before;
    if (c.prepare != nullptr) {
        const std::string what = c.prepare;
        // The name is what follows the first blank. In "folder ordner.jpg" the blank is at index
        // 6, so the name starts at 7 and is "ordner.jpg"; the kind is then told by whether the
        // text starts with "file".
        const QString name = QString::fromStdString(what.substr(what.find(' ') + 1));
        if (what.rfind("file", 0) == 0)
            WriteAll(dir.filePath(name), "keep");
        else
            ASSERT_TRUE(QDir(dir.path()).mkdir(name));
        // Taken after the file or folder was made, so that the prepared entry counts as present
        // before the run. Without preparation the expected listing stays empty.
        before = Listing(dir.path());
    }
    const Outcome o = RunProgram(args(c.args), c.outputToFullDevice);
    EXPECT_EQ(o.status, c.status) << o.err;
    if (c.message.empty()) {
        EXPECT_EQ(o.err, "");
    } else {
        // The program quotes the path it was given, so the expected text needs the same
        // replacement as the arguments.
        const std::string message = InFolder({c.message}, dir.path()).front();
        // The message must follow the program's name directly, but it may stop early. That lets a
        // row leave out what varies, such as the amount of memory after "die Referenzbahn braucht
        // ".
        EXPECT_NE(o.err.find("zazudezizuzazir: " + message), std::string::npos)
            << "wanted: " << message << "\ngot: " << o.err;
    }
    // A refused argument points to the help.
    EXPECT_EQ(o.err.find("zazudezizuzazir: Hilfe mit --help") != std::string::npos, c.status == 2)
        << o.err;
    if (c.out.empty()) {
        EXPECT_EQ(o.out, "");
    } else {
        // Only the beginning is compared: the version row expects the 16 characters
        // "zazudezizuzazir " and stays right when the number after them changes. Output shorter
        // than the expected text makes substr return less and fails the comparison.
        EXPECT_EQ(o.out.substr(0, c.out.size()), c.out);
    }
    EXPECT_EQ(Listing(dir.path()), before);
}

// A std::string, because the rows append to it with + and two plain C strings cannot be added. The
// "%d" is still a placeholder here and is replaced when the test runs. The reason after it comes
// from strerror, so the rows do not repeat the system's wording.
const std::string kCannotWrite = "kann \"%d/";
const std::string kNoDisplay = "das Fenster braucht eine Anzeige";

// Status 2 stands for arguments that are refused, 1 for accepted ones whose run then fails, and 0
// for help and version. Some numbers are chosen to look valid once cut to 32 bits: 4294967297 is
// 2^32 + 1 and would become 1, an allowed --maxit, and 4294967300 would become a width of 4. The
// row with "--ye=-0" needs a numeric comparison, since 0 and -0 are equal but spelled differently.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ArgumentTable,
    testing::Values(
        ArgCase{"no_file_name", {"--render"}, 2, "--render: Wert fehlt"},
        ArgCase{"no_render", {"--size", "20x20"}, 2, "--render fehlt"},
        ArgCase{"no_size", {"--render", "%d/x.png", "--size"}, 2, "--size: Wert fehlt"},
        ArgCase{"option_instead_of_value",
                {"--render", "%d/x.png", "--xa", "--colour"},
                2,
                "--xa: Wert fehlt"},
        ArgCase{"empty_value", {"--render", "%d/x.png", "--maxit="}, 2, "--maxit: Wert fehlt"},
        ArgCase{"size_without_height",
                {"--render", "%d/x.png", "--size", "12x"},
                2,
                "--size: \"12x\" ist keine Größe der Form BREITExHÖHE"},
        ArgCase{"size_zero",
                {"--render", "%d/x.png", "--size", "0x5"},
                2,
                "--size: \"0x5\": Breite und Höhe müssen zwischen 2 und 65500 liegen"},
        ArgCase{"size_one",
                {"--render", "%d/x.png", "--size=1x40"},
                2,
                "--size: \"1x40\": Breite und Höhe müssen zwischen 2 und 65500 liegen"},
        ArgCase{"size_too_wide",
                {"--render", "%d/x.png", "--size", "70000x10"},
                2,
                "--size: \"70000x10\": Breite und Höhe müssen zwischen 2 und 65500 liegen"},
        ArgCase{"size_not_a_number",
                {"--render", "%d/x.png", "--size", "abcx10"},
                2,
                "--size: \"abc\" ist keine ganze Zahl"},
        ArgCase{"size_too_large_for_bmp",
                {"--render", "%d/x.bmp", "--size", "65500x30000"},
                2,
                "--size: 65500x30000 ist zu groß für eine BMP-Datei"},
        ArgCase{"unknown_type",
                {"--render", "%d/x.gif"},
                2,
                "--render: \"%d/x.gif\": unbekannter Dateityp"},
        ArgCase{
            "no_extension", {"--render", "%d/x"}, 2, "--render: \"%d/x\": unbekannter Dateityp"},
        ArgCase{"real_not_a_number",
                {"--render", "%d/x.png", "--xa", "abc"},
                2,
                "--xa: \"abc\" ist keine Zahl"},
        ArgCase{"real_with_both_separators",
                {"--render", "%d/x.png", "--ye=1,000.5"},
                2,
                "--ye: \"1,000.5\" ist keine Zahl"},
        ArgCase{"maxit_not_an_integer",
                {"--render", "%d/x.png", "--maxit", "1,5"},
                2,
                "--maxit: \"1,5\" ist keine ganze Zahl"},
        ArgCase{"flag_with_value",
                {"--render", "%d/x.png", "--colour=ja"},
                2,
                "--colour: erwartet keinen Wert"},
        ArgCase{"unknown_option",
                {"--render", "%d/x.png", "--farbe"},
                2,
                "unbekannte Option \"--farbe\""},
        ArgCase{"stray_argument",
                {"--render", "%d/x.png", "bild"},
                2,
                "unerwartetes Argument \"bild\""},
        ArgCase{"rows_reversed",
                {"--render", "%d/x.png", "--rows", "5:3"},
                2,
                "--rows: 5:3 liegt nicht im Bild (Zeilen 0 bis 404)"},
        ArgCase{"rows_below_the_picture",
                {"--render", "%d/x.png", "--size", "20x10", "--rows", "0:10"},
                2,
                "--rows: 0:10 liegt nicht im Bild (Zeilen 0 bis 9)"},
        ArgCase{"rows_not_a_range",
                {"--render", "%d/x.png", "--rows", "3"},
                2,
                "--rows: \"3\" ist kein Bereich der Form ERSTE:LETZTE"},
        ArgCase{"missing_folder",
                {"--render", "%d/fehlt/x.png"},
                1,
                kCannotWrite + "fehlt/x.png\" nicht schreiben: " + std::strerror(ENOENT)},
        ArgCase{"folder_is_a_file",
                {"--render", "%d/block/x.bmp"},
                1,
                kCannotWrite + "block/x.bmp\" nicht schreiben: " + std::strerror(ENOTDIR),
                "file block"},
        ArgCase{"target_is_a_folder",
                {"--render", "%d/ordner.jpg"},
                1,
                kCannotWrite + "ordner.jpg\" nicht schreiben: " + std::strerror(EISDIR),
                "folder ordner.jpg"},
        ArgCase{"equal_imaginary_bounds",
                {"--render", "%d/x.png", "--ya", "1", "--ye", "1"},
                2,
                "--ya und --ye: der Bildbereich hat keine Höhe"},
        ArgCase{"both_imaginary_bounds_zero",
                {"--render", "%d/x.png", "--ya", "0", "--ye=-0"},
                2,
                "--ya und --ye: der Bildbereich hat keine Höhe"},
        ArgCase{"overflow_in_the_escape_count",
                {"--render", "%d/x.png", "--xa", "-1e200", "--xe", "1e200"},
                1,
                "Berechnung fehlgeschlagen: Gleitkommaüberlauf"},
        ArgCase{"overflowing_width",
                {"--render", "%d/x.png", "--xa", "-1e308", "--xe", "1e308"},
                1,
                "Berechnung fehlgeschlagen: Gleitkommaüberlauf"},
        // What a script may get wrong: the option, its spelling, its value.
        ArgCase{"version", {"--version"}, 0, "", nullptr, "zazudezizuzazir "},
        ArgCase{"short_help", {"-h"}, 0, "", nullptr, "Aufruf: zazudezizuzazir --render DATEI"},
        ArgCase{"short_version", {"-V"}, 2, "unbekannte Option \"-V\""},
        ArgCase{"unknown_option_alone", {"--foo"}, 2, "unbekannte Option \"--foo\""},
        ArgCase{"single_dash_render", {"-render", "%d/x.png"}, 2, "unbekannte Option \"-render\""},
        ArgCase{"capital_render", {"--Render", "%d/x.png"}, 2, "unbekannte Option \"--Render\""},
        ArgCase{"unknown_option_with_window_option",
                {"-platform", "offscreen", "--farbe"},
                2,
                "unbekannte Option \"--farbe\""},
        ArgCase{"no_display", {}, 1, kNoDisplay},
        ArgCase{"no_display_with_a_window_option", {"-style", "fusion", "-reverse"}, 1, kNoDisplay},
        ArgCase{"not_a_number",
                {"--render", "%d/x.png", "--xa", "nan"},
                2,
                "--xa: \"nan\" ist keine endliche Zahl"},
        ArgCase{"infinite",
                {"--render", "%d/x.png", "--xe=-inf"},
                2,
                "--xe: \"-inf\" ist keine endliche Zahl"},
        ArgCase{"beyond_a_double",
                {"--render", "%d/x.png", "--ya", "1e400"},
                2,
                "--ya: \"1e400\" ist keine endliche Zahl"},
        ArgCase{"equal_real_bounds",
                {"--render", "%d/x.png", "--xa", "-1", "--xe", "-1,0"},
                2,
                "--xa und --xe: der Bildbereich hat keine Breite"},
        ArgCase{"maxit_zero",
                {"--render", "%d/x.png", "--maxit", "0"},
                2,
                "--maxit: \"0\" liegt nicht zwischen 1 und 2147483647"},
        ArgCase{"maxit_negative",
                {"--render", "%d/x.png", "--maxit=-5"},
                2,
                "--maxit: \"-5\" liegt nicht zwischen 1 und 2147483647"},
        ArgCase{"maxit_beyond_32_bits",
                {"--render", "%d/x.png", "--maxit", "99999999999"},
                2,
                "--maxit: \"99999999999\" liegt nicht zwischen 1 und 2147483647"},
        ArgCase{"maxit_wrapping_to_one",
                {"--render", "%d/x.png", "--maxit", "4294967297"},
                2,
                "--maxit: \"4294967297\" liegt nicht zwischen 1 und 2147483647"},
        ArgCase{"size_wrapping_to_four",
                {"--render", "%d/x.png", "--size", "4294967300x10"},
                2,
                "--size: \"4294967300x10\": Breite und Höhe müssen zwischen 2 und 65500 liegen"},
        ArgCase{"ending_of_a_backup",
                {"--render", "%d/x.png.bak"},
                2,
                "--render: \"%d/x.png.bak\": unbekannter Dateityp (bekannt sind die Endungen .bmp, "
                ".png, .jpg, .jpeg und .jfif)"},
        ArgCase{"ending_only_in_the_folder",
                {"--render", "%d/my.png.d/notes.txt"},
                2,
                "--render: \"%d/my.png.d/notes.txt\": unbekannter Dateityp",
                "folder my.png.d"},
        // Deep views: their three options together, and never with the edges.
        ArgCase{"middle_not_a_decimal",
                {"--render", "%d/x.png", "--re", "0x1p3", "--im", "0", "--radius", "1e-5"},
                2,
                "--re: \"0x1p3\" ist keine Dezimalzahl"},
        ArgCase{"radius_zero",
                {"--render", "%d/x.png", "--re", "0", "--im", "0", "--radius", "0,0e-7"},
                2,
                "--radius: \"0,0e-7\" ist nicht größer als null"},
        ArgCase{"radius_negative",
                {"--render", "%d/x.png", "--re", "0", "--im", "0", "--radius=-1e-9"},
                2,
                "--radius: \"-1e-9\" ist nicht größer als null"},
        ArgCase{"radius_beyond_any_depth",
                {"--render", "%d/x.png", "--re", "0", "--im", "0", "--radius", "1e-99999999999"},
                2,
                "--radius: \"1e-99999999999\" liegt nicht zwischen"},
        ArgCase{"middle_without_radius",
                {"--render", "%d/x.png", "--re", "-1.5", "--im", "0"},
                2,
                "--radius fehlt: --re, --im und --radius gehören zusammen"},
        ArgCase{"middle_and_edges",
                {"--render", "%d/x.png", "--ya", "-1", "--re", "-1.5", "--im", "0", "--radius",
                 "1e-9"},
                2,
                "--re und --ya: eine Ansicht wird entweder durch Mitte und Radius"},
        ArgCase{"verify_without_a_deep_view",
                {"--render", "%d/x.png", "--verify", "10"},
                2,
                "--verify: prüft nur Ansichten, die durch --re, --im und --radius angegeben sind"},
        ArgCase{"verify_not_a_count",
                {"--render", "%d/x.png", "--verify", "viele"},
                2,
                "--verify: \"viele\" ist keine ganze Zahl"},
        ArgCase{"reference_beyond_the_memory",
                {"--render", "%d/x.png", "--re", "0", "--im", "1", "--radius", "1e-9", "--maxit",
                 "2147483647"},
                1,
                "zu wenig Speicher: die Referenzbahn braucht "},
        ArgCase{
            "help_into_a_full_device",
            {"--help"},
            1,
            "kann nicht auf die Standardausgabe schreiben: " + std::string(std::strerror(ENOSPC)),
            nullptr,
            "",
            true},
        ArgCase{
            "version_into_a_full_device",
            {"--version"},
            1,
            "kann nicht auf die Standardausgabe schreiben: " + std::string(std::strerror(ENOSPC)),
            nullptr,
            "",
            true}),
    [](const testing::TestParamInfo<ArgCase>& info) { return std::string(info.param.name); });

// No application object, so no display: a platform that needs one is never loaded.
TEST_F(CommandLine, NeedsNoDisplay) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // RunProgram removes this variable, whereas here it asks for the X11 platform while no display
    // is set. Qt aborts the process when it loads that platform without a display, so a normal
    // exit shows that it was not loaded.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(ZAZ_PROGRAM),
                  {QStringLiteral("--render"), path("x.png"), QStringLiteral("--colour")});
    // Fatal, because the exit status and the picture mean nothing until the child has ended.
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // The size used when --size is not given. It agrees with the table above, where the rows of
    // such a picture run from 0 to 404.
    EXPECT_EQ(QImage(path("x.png")).size(), QSize(459, 405));
}

TEST_F(CommandLine, HelpListsEveryOption) {
    const Outcome o = RunProgram({"--help"});
    EXPECT_EQ(o.status, 0);
    // The loop goes on after a failure and adds the option to the message, so one run names all
    // the texts that the help lacks. Where a value is listed too, as in "--rows ERSTE:LETZTE", the
    // placeholder's wording is checked with it.
    for (const char* option :
         {"--render DATEI", "--size", "--xa", "--xe", "--ya", "--ye", "--re", "--im", "--radius",
          "--verify", "--maxit", "--colour", "--rows ERSTE:LETZTE", "--quiet", "--help"}) {
        EXPECT_NE(o.out.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(o.err, "");
}

// A value after a blank or after "=", with a point or a comma: the same picture as the
// start-up values themselves.
TEST_F(CommandLine, ValuesInEveryWrittenFormGiveTheSameFile) {
    // The reference run gives no values and so uses the start-up ones. If one of those changes,
    // the numbers in the two runs below have to change with it, and so does the size compared at
    // the end.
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
    const QByteArray start = ReadAll(path("vorgabe.png"));
    // Three empty files would also be equal, so the reference must first prove to have real
    // content.
    EXPECT_GT(start.size(), 1000);
    // Compares the encoded bytes, not the decoded pixels. This is stricter, and it holds because
    // the same pixels pass through the same PNG writer in each run.
    EXPECT_EQ(ReadAll(path("punkt.png")), start);
    EXPECT_EQ(ReadAll(path("komma.png")), start);
    EXPECT_EQ(QImage(path("vorgabe.png")).size(), QSize(459, 405));
}

// A deep view far below a double's range: written, then checked in full precision; a
// comma in the texts is a decimal point.
TEST_F(CommandLine, DeepViewIsWrittenAndChecked) {
    // The smallest positive double is about 4.9e-324, so a radius of 2.5e-3000 kept in a double
    // would become 0 and the view would have no extent. The middle c = i never escapes: from 0 the
    // values are i, -1+i, -i, -1+i and so on, repeating with period two. Of the 48 x 27 = 1296
    // pixels, 12 are checked again.
    const Outcome o = RunProgram(args({"--render", "%d/tief.png", "--size", "48x27", "--colour",
                                       "--re", "0,0", "--im", "1", "--radius", "2,5e-3000",
                                       "--maxit", "20000", "--verify", "12"}));
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("zazudezizuzazir: Prüfung von 12 Pixeln in voller Genauigkeit: "),
              std::string::npos)
        << o.err;
    // How many pixels are unsure is left open; only the deviations must be zero. The comma and
    // blank before the 0 matter, since "0 weichen ab" alone would also be found in "10 weichen
    // ab".
    EXPECT_NE(o.err.find(" unsicher, 0 weichen ab\n"), std::string::npos) << o.err;
    const QImage picture(path("tief.png"));
    // A file that cannot be read gives a null image of size 0 x 0, so this also stops the test
    // when the picture is missing.
    ASSERT_EQ(picture.size(), QSize(48, 27));
    // Around c = i the counts grow toward the middle: rings of several colours.
    QSet<QRgb> colours;
    // The set keeps each colour once, so its size is the number of different colours. A picture in
    // which all pixels got the same count would end with 1.
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) colours.insert(picture.pixel(x, y));
    }
    EXPECT_GE(colours.size(), 4);
}

TEST_F(CommandLine, ExistingFileSurvivesAFailedRender) {
    WriteAll(path("x.png"), "alt");
    // Both bounds are valid doubles, so the arguments are accepted, but the width between them is
    // 2e308 and the largest double is about 1.8e308. The run therefore fails during the
    // calculation, with status 1 and not 2.
    const Outcome o = RunProgram(args({"--render", "%d/x.png", "--xa", "-1e308", "--xe", "1e308"}));
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(ReadAll(path("x.png")), QByteArray("alt"));
    // The old file must be the only entry, so a partly written picture or a temporary file left
    // beside it fails the test as well.
    EXPECT_EQ(Listing(dir.path()), QStringList{"x.png"});
}

// The picture is computed and written in bands: 30000 x 1000 pixels would take 330 MB as
// counts, pixels and their RGB copy all at once.
TEST_F(CommandLine, MemoryStaysWithinABandOfRows) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the address sanitizer's shadow memory and quarantine dwarf the picture";
#endif
    // These strings own the characters that argv points to. The list has to be complete before the
    // pointers are taken, because adding to it later could move the strings and leave the pointers
    // dangling.
    std::vector<std::string> all = {ZAZ_PROGRAM, "--render",   path("breit.png").toStdString(),
                                    "--size",    "30000x1000", "--maxit",
                                    "1"};
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    pid_t child = 0;
    // Started directly and not through QProcess, which would collect the ended child itself and
    // leave nothing for wait4. The two null pointers mean that the child keeps the test's open
    // files and default attributes, so its messages appear in the test's own output.
    ASSERT_EQ(posix_spawn(&child, ZAZ_PROGRAM, nullptr, nullptr, argv.data(), environ), 0);
    int wstatus = 0;
    rusage usage{};
    // wait4 returns the resource usage of exactly this child. getrusage with RUSAGE_CHILDREN would
    // give the largest peak among all the children waited for so far, and a bigger run of another
    // test could then fail this one.
    ASSERT_EQ(wait4(child, &wstatus, 0, &usage), child);
    // WEXITSTATUS has a meaning only for a child that exited by itself, so a child ended by a
    // signal has to stop the test here.
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), 0);
    // Linux counts ru_maxrss in kilobytes, so the limit is 204800 of them, or 200 MiB. The 330 MB
    // for the whole picture are 11 bytes for each of its 30 million pixels, clearly above the
    // limit.
    EXPECT_LT(usage.ru_maxrss, 200L * 1024) << "peak resident kilobytes";
    // The size comes from the PNG header. Loading the picture as a QImage, as other tests do,
    // would decode all 30 million pixels in the test process.
    QImageReader reader(path("breit.png"));
    EXPECT_EQ(reader.size(), QSize(30000, 1000));
}

struct ModeCase {
    std::vector<std::string> args;
    bool commandLine;
};

// This struct has no name field, so the arguments themselves are printed. The tests of this suite
// are simply numbered, and this text is what tells which row failed.
void PrintTo(const ModeCase& c, std::ostream* os) {
    for (const std::string& arg : c.args) *os << arg << " ";
}

// Needs neither the folder nor a child process: the decision is a plain function of the arguments
// and is called directly.
class ModeChoice : public testing::TestWithParam<ModeCase> {};

// Only Qt's own window options, with their values, leave the arguments to the window;
// anything else is the command line's to take or refuse.
TEST_P(ModeChoice, OwnOptionsChooseTheCommandLine) {
    EXPECT_EQ(app::WantsCommandLineMode(GetParam().args), GetParam().commandLine);
}

// An option that takes a value uses up the next argument: in "-platform offscreen --quiet" the
// word "offscreen" belongs to the window option and "--quiet" decides for the command line, while
// "bild.png" standing alone does so itself. The spelling counts too: "-style=fusion" is left to
// the window, but "-platform=offscreen" and "-reverse=1" are not. "--rendering" goes to the
// command line although it is no known option, so that it gets refused there.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ModeChoice,
    testing::Values(ModeCase{{}, false}, ModeCase{{"-platform", "offscreen"}, false},
                    ModeCase{{"--style", "fusion"}, false}, ModeCase{{"-style=fusion"}, false},
                    ModeCase{{"-reverse", "-display", ":1", "-geometry", "10x10"}, false},
                    ModeCase{{"-platform"}, false}, ModeCase{{"--rendering"}, true},
                    ModeCase{{"bild.png"}, true}, ModeCase{{"--render", "bild.png"}, true},
                    ModeCase{{"--render=bild.png"}, true}, ModeCase{{"--xa=-1"}, true},
                    ModeCase{{"-platform", "offscreen", "--quiet"}, true},
                    ModeCase{{"-reverse=1"}, true}, ModeCase{{"-platform=offscreen"}, true},
                    ModeCase{{"--help"}, true}, ModeCase{{"-h"}, true},
                    ModeCase{{"--version"}, true}, ModeCase{{"-V"}, true}));

// The three pointers stand for environment variables: nullptr is a variable that is not set, ""
// one that is set but empty. The first two rows of the table expect the same answer for both.
struct DisplayCase {
    const char* name;
    std::vector<std::string> args;
    const char* platform;  // QT_QPA_PLATFORM, nullptr: not set
    const char* display;
    const char* wayland;
    bool has;
};

void PrintTo(const DisplayCase& c, std::ostream* os) { *os << c.name; }

class DisplayChoice : public testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayChoice, WindowOpensOnlyWhereItCanBeShown) {
    const DisplayCase& c = GetParam();
    // The environment is passed in as arguments, so the rows need not change the variables of the
    // test process and do not depend on the desktop the tests run on.
    EXPECT_EQ(app::WindowHasDisplay(c.args, c.platform, c.display, c.wayland), c.has);
}

// "xcb" and "wayland" need their display, "offscreen" and "minimal" do not. What follows a colon
// is not part of the platform's name, and in a list such as "wayland;offscreen" one entry that
// works without a display is enough. The option wins over the variable: with QT_QPA_PLATFORM set
// to "offscreen", "-platform xcb" still gives false. "-display :1" counts like a set DISPLAY.
INSTANTIATE_TEST_SUITE_P(
    Environments, DisplayChoice,
    testing::Values(
        DisplayCase{"nothing", {}, nullptr, nullptr, nullptr, false},
        DisplayCase{"empty_display", {}, nullptr, "", "", false},
        DisplayCase{"x11", {}, nullptr, ":0", nullptr, true},
        DisplayCase{"wayland", {}, nullptr, nullptr, "wayland-0", true},
        DisplayCase{"xcb_without_display", {}, "xcb", nullptr, nullptr, false},
        DisplayCase{"wayland_without_display", {}, "wayland", nullptr, nullptr, false},
        DisplayCase{"offscreen", {}, "offscreen", nullptr, nullptr, true},
        DisplayCase{"minimal_with_arguments", {}, "minimal:enable_fonts", nullptr, nullptr, true},
        DisplayCase{"fallback_list", {}, "wayland;offscreen", nullptr, nullptr, true},
        DisplayCase{"platform_option", {"-platform", "offscreen"}, "xcb", nullptr, nullptr, true},
        DisplayCase{"platform_option_overrides",
                    {"-platform", "xcb"},
                    "offscreen",
                    nullptr,
                    nullptr,
                    false},
        DisplayCase{"display_option", {"-display", ":1"}, nullptr, nullptr, nullptr, true}),
    [](const testing::TestParamInfo<DisplayCase>& info) { return std::string(info.param.name); });

// The version is one line: the program's name and a version of three numbers.
TEST(CommandLineVersion, IsNameAndNumber) {
    const Outcome o = RunProgram({"--version"});
    EXPECT_EQ(o.status, 0);
    // The digits are left open, so a new version needs no change here: "zazudezizuzazir 1.2.10"
    // with its line end matches, "zazudezizuzazir 1.2" does not.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^zazudezizuzazir \\d+\\.\\d+\\.\\d+\n$"))
                    .match(QString::fromStdString(o.out))
                    .hasMatch())
        << o.out;
    EXPECT_EQ(o.err, "");
}

// The format is the name QImageReader gives, not the ending: files ending in ".jpeg" and ".JFIF"
// are both expected as "jpeg".
struct TypeCase {
    const char* name;
    const char* file;    // under the test's folder
    const char* folder;  // made first, or nullptr
    const char* format;  // what Qt reads in the file
};

void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }

class FileType : public CommandLine, public testing::WithParamInterface<TypeCase> {};

// The last ending of the file's own name decides, whatever the folders or earlier endings
// say.
TEST_P(FileType, ComesFromTheLastEndingOfTheName) {
    const TypeCase& c = GetParam();
    // The folder has to exist before the run, since the program does not create missing ones; the
    // row "missing_folder" above expects an error for that.
    if (c.folder != nullptr) {
        ASSERT_TRUE(QDir(dir.path()).mkdir(QString::fromUtf8(c.folder)));
    }
    const Outcome o =
        RunProgram(args({"--render", std::string("%d/") + c.file, "--size", "20x18"}));
    ASSERT_EQ(o.status, 0) << o.err;
    QImageReader reader(path(c.file));
    // Makes the reader look at the data alone. By default it also goes by the file's ending, which
    // is the very thing under test here.
    reader.setDecideFormatFromContent(true);
    EXPECT_EQ(reader.format(), QByteArray(c.format));
    EXPECT_EQ(reader.size(), QSize(20, 18));
}

// In "bilder.jpg/x.png" the folder's ending must not count, so the result is a PNG. In "x.png.bmp"
// the last of two endings wins, and "X.JFIF" and "x.Png" show that upper and lower case make no
// difference.
INSTANTIATE_TEST_SUITE_P(
    Names, FileType,
    testing::Values(TypeCase{"png_in_a_folder_named_jpg", "bilder.jpg/x.png", "bilder.jpg", "png"},
                    TypeCase{"bmp_after_png", "x.png.bmp", nullptr, "bmp"},
                    TypeCase{"jpeg_after_bmp", "x.bmp.jpeg", nullptr, "jpeg"},
                    TypeCase{"capitals", "X.JFIF", nullptr, "jpeg"},
                    TypeCase{"mixed_case", "x.Png", nullptr, "png"}),
    [](const testing::TestParamInfo<TypeCase>& info) { return std::string(info.param.name); });

}  // namespace
