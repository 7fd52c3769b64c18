// Message boxes, the dispatch point, the memo and the tick counter.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTest>
#include <chrono>

#include "support/gui.h"

namespace {

using testing_support::ModalAnswerer;

TEST(GeneralError, AddsAFullStopOnlyWhenMissing) {
    // The tail starts with the line breaks, so the expected text shows that the full stop goes
    // directly behind the message.
    const QString tail =
        "\n\nPress OK to ignore and risk data corruption.\nPress Abort to kill the program.";
    EXPECT_EQ(platform::GeneralErrorText("Floating point overflow"),
              "Floating point overflow." + tail);
    EXPECT_EQ(platform::GeneralErrorText("Done."), "Done." + tail);
}

TEST(Dispatch, ShowsAnEscapingErrorWithOkAsDefaultAndReturns) {
    // Must exist before Dispatch runs: the box is modal, and without something to answer it the
    // call would not return.
    ModalAnswerer boxes;
    bool after = false;
    platform::Dispatch([] { throw platform::Error("\"x\" is an invalid float"); });
    // Reached only if Dispatch handled the error itself; an error passed on would leave the test
    // before this line.
    after = true;
    // ASSERT rather than EXPECT, because the lines below index the first entry.
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_EQ(boxes.texts()[0], platform::GeneralErrorText("\"x\" is an invalid float"));
    EXPECT_EQ(boxes.buttons()[0], QMessageBox::Ok | QMessageBox::Abort);
    EXPECT_EQ(boxes.defaults()[0], QMessageBox::Ok);
    EXPECT_TRUE(after);
}

TEST(Dispatch, ARegularHandlerShowsNothing) {
    ModalAnswerer boxes;
    int runs = 0;
    platform::Dispatch([&] { ++runs; });
    // A box would have been modal, open and answered inside Dispatch.
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(boxes.texts().isEmpty());
}

TEST(DispatchDeathTest, AbortEndsTheProgramAtOnce) {
    // This style starts the test program afresh for the child instead of going on in a bare fork,
    // which matters in a process that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in a child process, and the parent checks how it ended. If Dispatch returned,
    // exit(0) would give the wrong code and fail the test. The empty pattern accepts whatever the
    // child prints to stderr.
    EXPECT_EXIT(
        {
            ModalAnswerer boxes(QMessageBox::Abort);
            platform::Dispatch([] { throw platform::Error("boom"); });
            std::exit(0);  // not reached when Abort ends the program
        },
        ::testing::ExitedWithCode(EXIT_FAILURE), "");
}

TEST(Message, ShowsTheTextWithOnlyOk) {
    ModalAnswerer boxes;
    platform::ShowMessage("Grafik im Clipboard");
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_EQ(boxes.texts()[0], "Grafik im Clipboard");
    EXPECT_EQ(boxes.buttons()[0], QMessageBox::Ok);
}

TEST(Memo, AddsLinesAndSplitsAtLineBreaks) {
    QPlainTextEdit memo;
    platform::MemoAddLine(memo, "12ms benötigt");
    // The trailing line break is kept as an empty line, so the memo now has three lines: two texts
    // and an empty one.
    platform::MemoAddLine(memo, "xAchse im Bild\r\n");
    EXPECT_EQ(memo.toPlainText().split('\n'), QStringList({"12ms benötigt", "xAchse im Bild", ""}));
    // The next text goes behind that empty line and does not fill it: four lines, with the third
    // still empty.
    platform::MemoAddLine(memo, "3ms benötigt");
    EXPECT_EQ(memo.toPlainText().split('\n').size(), 4);
    EXPECT_EQ(memo.toPlainText().split('\n')[2], "");
}

TEST(Ticks, AreMillisecondsOfTheSteadyClock) {
    // Each reading bracketed by the steady clock, over a second of it: the ticks that pass
    // lie between the inner and the outer bracket, within a millisecond of rounding.
    using Clock = std::chrono::steady_clock;
    using std::chrono::duration_cast, std::chrono::milliseconds;
    // The order of the six readings matters: a lies between before and afterA, b between beforeB
    // and after. So b - a is at least beforeB - afterA and at most after - before.
    const Clock::time_point before = Clock::now();
    const uint64_t a = platform::TickCount64();
    const Clock::time_point afterA = Clock::now();
    while (Clock::now() - afterA < std::chrono::seconds(1)) QTest::qWait(10);
    const Clock::time_point beforeB = Clock::now();
    const uint64_t b = platform::TickCount64();
    const Clock::time_point after = Clock::now();
    // Whole milliseconds cut off fractions, hence the slack of 1 below: clock values of 9.9 and
    // 10.1 ms cut to 9 and 10, one tick apart, though only 0.2 ms passed.
    const auto inner = duration_cast<milliseconds>(beforeB - afterA).count();
    const auto outer = duration_cast<milliseconds>(after - before).count();
    // The difference is unsigned. Cast to signed, a clock that ran backwards shows as a negative
    // number and fails here instead of looking huge.
    EXPECT_GE(static_cast<int64_t>(b - a), inner - 1);
    EXPECT_LE(static_cast<int64_t>(b - a), outer + 1);
}

TEST(Locale, SeparatorFollowsTheEnvironment) {
    // One run covers one branch, so both separators are tested only when the suite runs once under
    // each locale. An unset LC_ALL gives an empty array and ends in the skip.
    const QByteArray lc = qgetenv("LC_ALL");
    if (lc.startsWith("de_DE")) {
        EXPECT_EQ(platform::LocaleDecimalSeparator(), ',');
    } else if (lc == "C") {
        EXPECT_EQ(platform::LocaleDecimalSeparator(), '.');
    } else {
        GTEST_SKIP() << "runs under LC_ALL=de_DE.UTF-8 or C, not \"" << lc.constData() << "\"";
    }
}

}  // namespace
