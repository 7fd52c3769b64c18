// The command-line mode end to end: the program itself runs as a child process, with its
// standard error on a pipe or on a terminal.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/batch.h"
#include "support/files.h"

extern char** environ;

namespace {

using testing_support::Listing;
using testing_support::ReadAll;
using testing_support::WriteAll;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// "%d" in an argument stands for the test's temporary folder.
std::vector<std::string> InFolder(std::vector<std::string> args, const QString& dir) {
    for (std::string& arg : args) {
        const std::size_t at = arg.find("%d");
        if (at != std::string::npos) arg.replace(at, 2, dir.toStdString());
    }
    return args;
}

// Standard output and error on pipes.
Outcome RunProgram(const std::vector<std::string>& args) {
    QStringList list;
    for (const std::string& arg : args) list << QString::fromStdString(arg);
    QProcess process;
    process.start(QStringLiteral(ZAZ_PROGRAM), list);
    EXPECT_TRUE(process.waitForFinished(120000));
    Outcome o;
    o.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    o.out = process.readAllStandardOutput().toStdString();
    o.err = process.readAllStandardError().toStdString();
    return o;
}

// Standard error on a terminal (a pseudo-terminal whose other side the test reads);
// `whileRunning` runs once the child has started.
Outcome RunOnTerminal(const std::vector<std::string>& args,
                      const std::function<void(pid_t)>& whileRunning = {}) {
    Outcome o;
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "openpty: " << std::strerror(errno);
        return o;
    }
    std::vector<std::string> all = {ZAZ_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, slave, STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, master);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, ZAZ_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(slave);
    if (spawned != 0) {
        ADD_FAILURE() << "posix_spawn: " << std::strerror(spawned);
        close(master);
        return o;
    }
    if (whileRunning) whileRunning(child);
    // Read until the child's side is closed; the terminal reports that as EIO.
    char buffer[4096];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 120000) <= 0) break;
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        o.err.append(buffer, static_cast<std::size_t>(n));
    }
    close(master);
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    o.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return o;
}

// Just right of the cusp at 0.25, a hair above the axis: outside the set, so no orbit
// settles, and every point escapes only after 70 000 to 100 000 steps. The render takes
// about three seconds on two quiet cores; the sanitizers' build, unoptimised and
// instrumented, is about a hundred times slower and gets a smaller picture.
#ifdef __SANITIZE_ADDRESS__
const QSize kSlowSize(64, 52);
#else
const QSize kSlowSize(840, 680);
#endif
const std::vector<std::string> kSlowView = {
    "--xa",    "0.250000001",
    "--xe",    "0.250000002",
    "--ya",    "1e-20",
    "--ye",    "3e-20",
    "--size",  std::to_string(kSlowSize.width()) + "x" + std::to_string(kSlowSize.height()),
    "--maxit", "10000000"};

class CommandLine : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    std::vector<std::string> args(std::vector<std::string> a) const {
        return InFolder(std::move(a), dir.path());
    }

    QTemporaryDir dir;
};

struct ArgCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string message;            // part of what standard error says; "%d" the folder
    const char* prepare = nullptr;  // "file" or "folder" of this name made first
};

void PrintTo(const ArgCase& c, std::ostream* os) { *os << c.name; }

class ArgumentTable : public CommandLine, public testing::WithParamInterface<ArgCase> {};

TEST_P(ArgumentTable, MessageStatusAndNoFile) {
    const ArgCase& c = GetParam();
    QStringList before;
    if (c.prepare != nullptr) {
        const std::string what = c.prepare;
        const QString name = QString::fromStdString(what.substr(what.find(' ') + 1));
        if (what.rfind("file", 0) == 0)
            WriteAll(dir.filePath(name), "keep");
        else
            ASSERT_TRUE(QDir(dir.path()).mkdir(name));
        before = Listing(dir.path());
    }
    const Outcome o = RunProgram(args(c.args));
    EXPECT_EQ(o.status, c.status) << o.err;
    const std::string message = InFolder({c.message}, dir.path()).front();
    EXPECT_NE(o.err.find("zazudezizuzazir: " + message), std::string::npos)
        << "wanted: " << message << "\ngot: " << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(Listing(dir.path()), before);
}

const std::string kCannotWrite = "Cannot write file \"%d/";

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
                kCannotWrite + "fehlt/x.png\": " + std::strerror(ENOENT)},
        ArgCase{"folder_is_a_file",
                {"--render", "%d/block/x.bmp"},
                1,
                kCannotWrite + "block/x.bmp\": " + std::strerror(ENOTDIR),
                "file block"},
        ArgCase{"target_is_a_folder",
                {"--render", "%d/ordner.jpg"},
                1,
                kCannotWrite + "ordner.jpg\": " + std::strerror(EISDIR),
                "folder ordner.jpg"},
        ArgCase{"equal_imaginary_bounds",
                {"--render", "%d/x.png", "--ya", "1", "--ye", "1"},
                1,
                "Floating point division by zero"},
        ArgCase{"both_imaginary_bounds_zero",
                {"--render", "%d/x.png", "--ya", "0", "--ye=0"},
                1,
                "Invalid floating point operation"},
        ArgCase{"overflow_in_the_escape_count",
                {"--render", "%d/x.png", "--xa", "-1e200", "--xe", "1e200"},
                1,
                "Floating point overflow"},
        ArgCase{"overflowing_width",
                {"--render", "%d/x.png", "--xa", "-1e308", "--xe", "1e308"},
                1,
                "Floating point overflow"}),
    [](const testing::TestParamInfo<ArgCase>& info) { return std::string(info.param.name); });

// No application object, so no display: a platform that needs one is never loaded.
TEST_F(CommandLine, NeedsNoDisplay) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(ZAZ_PROGRAM),
                  {QStringLiteral("--render"), path("x.png"), QStringLiteral("--colour")});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_EQ(QImage(path("x.png")).size(), QSize(459, 405));
}

TEST_F(CommandLine, HelpListsEveryOption) {
    const Outcome o = RunProgram({"--help"});
    EXPECT_EQ(o.status, 0);
    for (const char* option : {"--render DATEI", "--size", "--xa", "--xe", "--ya", "--ye",
                               "--maxit", "--colour", "--rows ERSTE:LETZTE", "--quiet", "--help"}) {
        EXPECT_NE(o.out.find(option), std::string::npos) << option;
    }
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
    const QByteArray start = ReadAll(path("vorgabe.png"));
    EXPECT_GT(start.size(), 1000);
    EXPECT_EQ(ReadAll(path("punkt.png")), start);
    EXPECT_EQ(ReadAll(path("komma.png")), start);
    EXPECT_EQ(QImage(path("vorgabe.png")).size(), QSize(459, 405));
}

TEST_F(CommandLine, ExistingFileSurvivesAFailedRender) {
    WriteAll(path("x.png"), "alt");
    const Outcome o = RunProgram(args({"--render", "%d/x.png", "--ya", "1,5", "--ye", "1,5"}));
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(ReadAll(path("x.png")), QByteArray("alt"));
    EXPECT_EQ(Listing(dir.path()), QStringList{"x.png"});
}

TEST_F(CommandLine, ExistingFileSurvivesAnInterruptedRender) {
    WriteAll(path("x.png"), "alt");
    std::vector<std::string> a = args({"--render", "%d/x.png"});
    a.insert(a.end(), kSlowView.begin(), kSlowView.end());
    const auto started = std::chrono::steady_clock::now();
    const Outcome o = RunOnTerminal(a, [&](pid_t child) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        kill(child, SIGTERM);
    });
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_NE(o.err.find("abgebrochen"), std::string::npos) << o.err;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(ReadAll(path("x.png")), QByteArray("alt"));
    EXPECT_EQ(Listing(dir.path()), QStringList{"x.png"});
}

// The picture is computed and written in bands: 30000 x 1000 pixels would take 330 MB as
// counts, pixels and their RGB copy all at once.
TEST_F(CommandLine, MemoryStaysWithinABandOfRows) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the address sanitizer's shadow memory and quarantine dwarf the picture";
#endif
    std::vector<std::string> all = {ZAZ_PROGRAM, "--render",   path("breit.png").toStdString(),
                                    "--size",    "30000x1000", "--maxit",
                                    "1"};
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, ZAZ_PROGRAM, nullptr, nullptr, argv.data(), environ), 0);
    int wstatus = 0;
    rusage usage{};
    ASSERT_EQ(wait4(child, &wstatus, 0, &usage), child);
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), 0);
    EXPECT_LT(usage.ru_maxrss, 200L * 1024) << "peak resident kilobytes";
    QImageReader reader(path("breit.png"));
    EXPECT_EQ(reader.size(), QSize(30000, 1000));
}

TEST_F(CommandLine, ProgressShowsOnATerminal) {
    std::vector<std::string> a = args({"--render", "%d/x.png"});
    a.insert(a.end(), kSlowView.begin(), kSlowView.end());
    const Outcome o = RunOnTerminal(a);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("\r"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("% fertig, "), std::string::npos) << o.err;
    EXPECT_NE(o.err.find(" Zeilen/s, noch "), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("100 % fertig"), std::string::npos) << o.err;
    EXPECT_EQ(QImage(path("x.png")).size(), kSlowSize);
}

TEST_F(CommandLine, NoProgressInAPipe) {
    std::vector<std::string> a = args({"--render", "%d/x.png"});
    a.insert(a.end(), kSlowView.begin(), kSlowView.end());
    const auto started = std::chrono::steady_clock::now();
    const Outcome o = RunProgram(a);
    // Long enough that a terminal would have shown the line.
    EXPECT_GT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1200));
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(QImage(path("x.png")).size(), kSlowSize);
}

TEST_F(CommandLine, QuietSilencesTheProgressOnATerminal) {
    std::vector<std::string> a = args({"--render", "%d/x.png", "--quiet"});
    a.insert(a.end(), kSlowView.begin(), kSlowView.end());
    const Outcome o = RunOnTerminal(a);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
}

struct ModeCase {
    std::vector<std::string> args;
    bool commandLine;
};

void PrintTo(const ModeCase& c, std::ostream* os) {
    for (const std::string& arg : c.args) *os << arg << " ";
}

class ModeChoice : public testing::TestWithParam<ModeCase> {};

// Only the command line's own options leave the window out; Qt's options and anything
// else start the window as before.
TEST_P(ModeChoice, OwnOptionsChooseTheCommandLine) {
    EXPECT_EQ(app::WantsCommandLineMode(GetParam().args), GetParam().commandLine);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, ModeChoice,
    testing::Values(ModeCase{{}, false}, ModeCase{{"-platform", "offscreen"}, false},
                    ModeCase{{"--style", "fusion"}, false}, ModeCase{{"--rendering"}, false},
                    ModeCase{{"bild.png"}, false}, ModeCase{{"--render", "bild.png"}, true},
                    ModeCase{{"--render=bild.png"}, true}, ModeCase{{"--xa=-1"}, true},
                    ModeCase{{"-platform", "offscreen", "--quiet"}, true},
                    ModeCase{{"--help"}, true}));

}  // namespace
