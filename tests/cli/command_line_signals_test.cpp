// The command line interrupted by SIGINT, SIGTERM or SIGHUP at each stage of its band
// pipeline, and failing while it encodes. The render runs in a child process, which raises
// the signal itself at the stage under test, so the moment is exact and no test waits on
// the clock; an alarm ends a child that would hang.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/command_line_testing.h"
#include "support/child_process.h"
#include "support/plain_files.h"

namespace {

using cli::PipelineStage;
using testing_support::ChildOutcome;
using testing_support::ListFolder;
using testing_support::ReadFile;
using testing_support::WriteFile;

// Longer than any render here takes, even in the sanitizers' build.
constexpr unsigned kWatchdogSeconds = 300;
// Set in the child: the folder its parent made.
constexpr const char* kChildFolder = "ZAZ_COMMAND_LINE_TEST_FOLDER";

bool InChild() { return std::getenv(kChildFolder) != nullptr; }

// The folder the test works in: a fresh one in the parent, the parent's in the child.
class TestFolder {
  public:
    TestFolder() {
        if (!InChild()) dir_.emplace();
    }
    std::string path() const { return InChild() ? std::getenv(kChildFolder) : dir_->path(); }
    std::string file(const char* name) const { return path() + "/" + name; }

  private:
    std::optional<testing_support::TempFolder> dir_;
};

// The render runs in a child process: this test binary started afresh for the current test
// alone, so that no thread of earlier tests is around. In the child, prepare runs, then the
// command line, and the child ends with its status (or its signal); this never returns there.
ChildOutcome RunInChild(const TestFolder& folder, const std::vector<std::string>& args,
                        void (*prepare)()) {
    if (InChild()) {
        alarm(kWatchdogSeconds);
        prepare();
        _exit(cli::RunCommandLine(args));
    }
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    // Without GoogleTest's own variables: a shard index or a filter from the parent would
    // make the child run no test at all.
    return testing_support::RunChild(
        {.program = "/proc/self/exe",
         .args = {std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()},
         .unset = {"GTEST_*"},
         .set = {std::string(kChildFolder) + "=" + folder.path()},
         .outputFile = "/dev/null",
         .limit = std::chrono::seconds(kWatchdogSeconds + 60)});
}

// What the child raises, and where: set before fork, so the child has them.
int signalToRaise = 0;
PipelineStage stageToRaiseAt = PipelineStage::RowComputed;

void RaiseAtTheStage() {
    cli::SetPipelineHook([](PipelineStage stage) {
        static std::atomic<bool> raised{false};
        if (stage == stageToRaiseAt && !raised.exchange(true)) raise(signalToRaise);
    });
}

struct SignalCase {
    const char* name;
    int signal;
    PipelineStage stage;
    const char* size;  // several bands when tall enough
    std::vector<std::string> view = {};
    const char* file = "x.png";
};

// A deep view 1e-1000 across around c = i, whose reference orbit runs to the limit.
const std::vector<std::string> kDeepView = {"--re",     "0",       "--im",    "1",
                                            "--radius", "1e-1000", "--maxit", "3000"};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class Interrupted : public testing::TestWithParam<SignalCase> {
  protected:
    TestFolder dir;
};

// The old file stays as it was, no temporary file is left, the program says "abgebrochen"
// and ends by the signal itself.
TEST_P(Interrupted, LeavesTheOldFileAndEndsByTheSignal) {
    const SignalCase& c = GetParam();
    const std::string target = dir.file(c.file);
    if (!InChild()) WriteFile(target, "alt");
    signalToRaise = c.signal;
    stageToRaiseAt = c.stage;
    std::vector<std::string> args = {"--render", target, "--size", c.size, "--colour"};
    args.insert(args.end(), c.view.begin(), c.view.end());
    const ChildOutcome o = RunInChild(dir, args, RaiseAtTheStage);
    EXPECT_FALSE(o.exited) << "status " << o.status << ": " << o.err;
    EXPECT_EQ(o.status, c.signal) << strsignal(o.status);
    EXPECT_EQ(o.err, "zazudezizuzazir: abgebrochen\n");
    EXPECT_EQ(ReadFile(target), "alt");
    EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{c.file});
}

// 1000 pixels wide: 2796 rows to a band, so 3000 rows are two bands, and the first band is
// being written while the second is computed.
INSTANTIATE_TEST_SUITE_P(
    Stages, Interrupted,
    testing::Values(
        SignalCase{"int_while_computing", SIGINT, PipelineStage::RowComputed, "300x200"},
        SignalCase{"term_while_computing", SIGTERM, PipelineStage::RowComputed, "300x200"},
        SignalCase{"hup_while_computing", SIGHUP, PipelineStage::RowComputed, "300x200"},
        SignalCase{"int_while_writing_the_only_band", SIGINT, PipelineStage::BandWriting,
                   "300x200"},
        SignalCase{"hup_while_writing_a_band_of_two", SIGHUP, PipelineStage::BandWriting,
                   "1000x3000"},
        SignalCase{"term_before_the_file_is_completed", SIGTERM, PipelineStage::Finishing,
                   "300x200"},
        SignalCase{"int_before_the_file_is_completed", SIGINT, PipelineStage::Finishing,
                   "1000x3000"},
        SignalCase{"int_during_a_deep_reference_orbit", SIGINT, PipelineStage::ReferenceOrbit,
                   "40x20", kDeepView},
        SignalCase{"term_while_computing_a_deep_view", SIGTERM, PipelineStage::RowComputed, "40x20",
                   kDeepView},
        SignalCase{"hup_while_writing_an_exr_band_of_several", SIGHUP, PipelineStage::BandWriting,
                   "1000x3000", {}, "x.exr"},
        SignalCase{"int_before_the_exr_is_completed", SIGINT, PipelineStage::Finishing,
                   "300x200", {}, "x.exr"}),
    [](const testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

// Interrupted during the check, the picture is complete and stays; the program still ends
// by the signal.
TEST(InterruptedCheck, KeepsTheWrittenPicture) {
    const TestFolder dir;
    const std::string target = dir.file("x.bmp");
    signalToRaise = SIGINT;
    stageToRaiseAt = PipelineStage::Checking;
    std::vector<std::string> args = {"--render", target, "--size", "40x20", "--verify", "8"};
    args.insert(args.end(), kDeepView.begin(), kDeepView.end());
    const ChildOutcome o = RunInChild(dir, args, RaiseAtTheStage);
    EXPECT_FALSE(o.exited) << "status " << o.status << ": " << o.err;
    EXPECT_EQ(o.status, SIGINT);
    EXPECT_EQ(o.err, "zazudezizuzazir: abgebrochen\n");
    EXPECT_EQ(ReadFile(target).size(), 54u + 40 * 3 * 20);
    EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{"x.bmp"});
}

// A signal that the program was started with ignored stays ignored: the render finishes.
TEST(IgnoredSignal, StaysIgnored) {
    const TestFolder dir;
    const std::string target = dir.file("x.bmp");
    signalToRaise = SIGINT;
    stageToRaiseAt = PipelineStage::RowComputed;
    const ChildOutcome o = RunInChild(dir, {"--render", target, "--size", "40x30"}, [] {
        signal(SIGINT, SIG_IGN);
        RaiseAtTheStage();
    });
    EXPECT_TRUE(o.exited);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(ReadFile(target).size(), 54u + 40 * 3 * 30);
}

// A write that fails on the encoding thread (here: past the file size limit) ends the run
// with the system's reason and status 1, no temporary file and no old file touched.
class FailedEncoding : public testing::TestWithParam<const char*> {};

TEST_P(FailedEncoding, ReportsTheReasonAndLeavesNoFile) {
    const TestFolder dir;
    const std::string target = dir.file(GetParam());
    if (!InChild()) WriteFile(target, "alt");
    const ChildOutcome o =
        RunInChild(dir, {"--render", target, "--size", "1000x3000", "--quiet"}, [] {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{100000, 100000};
            setrlimit(RLIMIT_FSIZE, &limit);
        });
    EXPECT_TRUE(o.exited);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "zazudezizuzazir: kann \"" + target +
                         "\" nicht schreiben: " + std::strerror(EFBIG) + "\n");
    EXPECT_EQ(ReadFile(target), "alt");
    EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{GetParam()});
}

INSTANTIATE_TEST_SUITE_P(Types, FailedEncoding, testing::Values("x.bmp", "x.exr"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).substr(2);
                         });

// An exception where a worker or the encoding thread calls back ends the run with a
// message and status 1, not in std::terminate, and leaves no file behind.
class ThrowingCallback : public testing::TestWithParam<PipelineStage> {
  protected:
    void TearDown() override { cli::SetPipelineHook({}); }
};

TEST_P(ThrowingCallback, BecomesAMessageAndStatusOne) {
    const testing_support::TempFolder dir;
    ASSERT_TRUE(dir.valid());
    const PipelineStage where = GetParam();
    cli::SetPipelineHook([where](PipelineStage stage) {
        if (stage == where) throw std::runtime_error("Rückruf gescheitert");
    });
    testing::internal::CaptureStderr();
    const int status = cli::RunCommandLine({"--render", dir.file("x.png"), "--size", "60x40"});
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(said, "zazudezizuzazir: Fehler: Rückruf gescheitert\n");
    EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Stages, ThrowingCallback,
                         testing::Values(PipelineStage::RowComputed, PipelineStage::BandWriting,
                                         PipelineStage::Finishing));

}  // namespace
