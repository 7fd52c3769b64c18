// The command line's progress line, on a clock the test sets: when it shows, what it says,
// and that it shows only on a terminal without --quiet.
#include "cli/command_line_progress.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "cli/command_line_pipeline.h"
#include "render/render.h"
#include "support/plain_files.h"
#include "surface/picture_file.h"

namespace {

using cli::Progress;
using std::chrono::milliseconds;

// A clock that stands still until the test moves it.
struct SetClock {
    Progress::Clock::time_point now{};
    void At(milliseconds t) { now = Progress::Clock::time_point{} + t; }
};

struct Shown {
    std::vector<std::string> texts;
};

struct LineCase {
    const char* name;
    int64_t done, rows;
    double seconds;
    const char* line;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class Line : public testing::TestWithParam<LineCase> {};

TEST_P(Line, SaysPercentRateAndTimeLeft) {
    const LineCase& c = GetParam();
    EXPECT_EQ(cli::ProgressLine(c.done, c.rows, c.seconds), c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Values, Line,
    testing::Values(
        LineCase{"nothing_done_yet", 0, 100, 1.0, "\r  0 % fertig, 0 Zeilen/s, noch ?   "},
        LineCase{"a_quarter", 25, 100, 2.0, "\r 25 % fertig, 13 Zeilen/s, noch 0:06   "},
        LineCase{"percent_rounds_down", 999, 1000, 10.0,
                 "\r 99 % fertig, 100 Zeilen/s, noch 0:00   "},
        LineCase{"minutes", 10, 1000, 5.0, "\r  1 % fertig, 2 Zeilen/s, noch 8:15   "},
        LineCase{"hours", 1, 10000, 1.0, "\r  0 % fertig, 1 Zeilen/s, noch 2:46:39   "},
        LineCase{"done", 405, 405, 3.0, "\r100 % fertig, 135 Zeilen/s, noch 0:00   "}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// A frame of a sequence: its label goes before the figures, in every stage.
TEST(LineOfAFrame, NamesTheFrameBeforeTheFigures) {
    EXPECT_EQ(cli::ProgressLine(25, 100, 2.0, cli::Stage::Rows, "Bild 3 von 0–59: "),
              "\rBild 3 von 0–59:  25 % fertig, 13 Zeilen/s, noch 0:06   ");
    EXPECT_EQ(cli::ProgressLine(405, 405, 3.0, cli::Stage::Rows, "Bild 59 von 0–59: "),
              "\rBild 59 von 0–59: 100 % fertig, 135 Zeilen/s, noch 0:00   ");
    EXPECT_EQ(cli::ProgressLine(25, 100, 2.0, cli::Stage::Rows, ""),
              cli::ProgressLine(25, 100, 2.0));
}

class ProgressOnAClock : public testing::Test {
  protected:
    SetClock clock;
    Shown shown;
};

// Rows done within the first second show nothing, not even a line end.
TEST_F(ProgressOnAClock, QuickRenderShowsNothing) {
    {
        Progress progress(
            4, [this] { return clock.now; },
            [this](const std::string& text) { shown.texts.push_back(text); });
        for (int t : {100, 400, 700, 999}) {
            clock.At(milliseconds(t));
            progress.RowDone();
        }
        progress.Finish();
    }
    EXPECT_TRUE(shown.texts.empty()) << shown.texts.front();
}

// From a second on, the line is redrawn with the rows done, at most every quarter second;
// the final state and a line end close it.
TEST_F(ProgressOnAClock, ShowsAfterASecondThenAtMostEveryQuarter) {
    {
        Progress progress(
            8, [this] { return clock.now; },
            [this](const std::string& text) { shown.texts.push_back(text); });
        const std::vector<int> rowTimes = {500, 1000, 1100, 1249, 1250, 2000, 2001, 4000};
        for (int t : rowTimes) {
            clock.At(milliseconds(t));
            progress.RowDone();
        }
        clock.At(milliseconds(5000));
        progress.Finish();
    }
    const std::vector<std::string> expected = {
        cli::ProgressLine(2, 8, 1.0), cli::ProgressLine(5, 8, 1.25), cli::ProgressLine(6, 8, 2.0),
        cli::ProgressLine(8, 8, 4.0), cli::ProgressLine(8, 8, 5.0),  "\n"};
    EXPECT_EQ(shown.texts, expected);
}

// The band pipeline counts every row of the band it renders, so that the line ends at
// 100 %; a clock that moves a second at each reading makes every row due.
TEST(ProgressOfAPipeline, CountsEveryRow) {
    const testing_support::TempFolder dir;
    ASSERT_TRUE(dir.valid());
    Progress::Clock::time_point now{};
    std::vector<std::string> texts;
    const render::ViewState v = render::MakeView(30, 40, 50, -2.0, 0.5, -1.0, 1.0, true);
    surface::PictureWriter writer(surface::PictureType::Bmp, dir.file("x.bmp"), 30, 31,
                                  surface::PngStreams::One);
    {
        Progress progress(
            31,
            [&now] {
                now += std::chrono::seconds(1);
                return now;
            },
            [&texts](const std::string& text) { texts.push_back(text); });
        render::PassControl control;
        ASSERT_TRUE(cli::RenderBands(v, 5, 35, writer, control, &progress));
    }
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts.back(), "\n");
    EXPECT_EQ(texts[texts.size() - 2].substr(0, 13), "\r100 % fertig");
    // Rows are counted once each: the percentage only grows and never passes 100.
    int last = 0;
    for (std::size_t i = 0; i + 1 < texts.size(); ++i) {
        const int percent = std::stoi(texts[i].substr(1, 3));
        EXPECT_GE(percent, last) << texts[i];
        EXPECT_LE(percent, 100) << texts[i];
        last = percent;
    }
}

struct ChoiceCase {
    const char* name;
    bool terminal;
    bool quiet;
    bool wanted;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class ProgressChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(ProgressChoice, OnlyOnATerminalWithoutQuiet) {
    const ChoiceCase& c = GetParam();
    int ends[2] = {-1, -1};
    if (c.terminal) {
        ASSERT_EQ(openpty(&ends[0], &ends[1], nullptr, nullptr, nullptr), 0);
    } else {
        ASSERT_EQ(pipe(ends), 0);
    }
    EXPECT_EQ(cli::WantsProgress(c.quiet, ends[1]), c.wanted);
    close(ends[0]);
    close(ends[1]);
}

INSTANTIATE_TEST_SUITE_P(Outputs, ProgressChoice,
                         testing::Values(ChoiceCase{"terminal", true, false, true},
                                         ChoiceCase{"terminal_quiet", true, true, false},
                                         ChoiceCase{"pipe", false, false, false},
                                         ChoiceCase{"pipe_quiet", false, true, false}),
                         [](const testing::TestParamInfo<ChoiceCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
