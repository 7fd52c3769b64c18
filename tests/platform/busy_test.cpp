// Work on its own thread while the GUI thread keeps a window alive. The time comes from a
// clock the tests move by hand; long work is held at a gate the test opens.
#include "platform/busy.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/busy_testing.h"
#include "platform/fp.h"
#include "support/waiting.h"

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using testing_support::Gate;

// Each test plays the user from a zero-delay timer: it is queued before `RunKeepingWindowAlive`
// blocks, so its callback can run while that call keeps the window alive. Meanwhile the work waits
// at `gate`, which is opened by the callback, by the cancel hook or by the tick that reaches
// `openAt`.
class BusyTest : public ::testing::Test {
  protected:
    // The window has to be exposed before input is sent to it; a failed assertion here makes gtest
    // skip the test body.
    void SetUp() override {
        window.resize(200, 100);
        button.setGeometry(10, 10, 80, 30);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Work that becomes long at once (its 30 ms pass) and then waits at `gate`; the gate
    // opens when the work is cancelled too.
    std::function<void()> longWork() {
        // Runs on the worker thread. The clock moves before the wait, because once the work stands
        // at the gate it can no longer pass its own 30 ms.
        return [this] {
            clock.Advance(30ms);
            EXPECT_TRUE(gate.Wait()) << "nobody opened the gate";
        };
    }
    platform::BusyHooks hooks() {
        return {
            [this] {
                // The flag is set before the gate opens, so the work cannot get past a gate opened
                // by cancelling while the flag still reads false.
                cancelled = true;
                gate.Open();
            },
            [this](milliseconds elapsed) {
                // The tick is recorded before the gate can open, so the tick that ends the work is
                // in the list too.
                ticks.push_back(elapsed);
                const QCursor* cursor = QApplication::overrideCursor();
                busyCursorAtTick.push_back(cursor != nullptr && cursor->shape() == Qt::WaitCursor);
                if (elapsed >= openAt) gate.Open();
            }};
    }
    // On the GUI thread, once the long work keeps the window alive: moves the clock on in
    // steps of 10 ms up to `end`, each step a time the GUI thread looks at.
    void stepClockTo(milliseconds end) {
        // Set before the clock moves: if the tick at `end` came while `openAt` was still at its
        // maximum, it would not open the gate. The loop starts at 30 ms because `longWork` has
        // already passed those; up to 400 ms it takes 37 steps, 30 + 370 = 400.
        openAt = end;
        for (milliseconds t = 30ms; t < end; t += 10ms) clock.Advance(10ms);
    }

    platform::ManualBusyClock clock;
    Gate gate;
    QWidget window;
    // Declared after its parent `window` and so destroyed before it. The other way round the
    // window would delete a child that is a member and not on the heap.
    QPushButton button{"Knopf", &window};
    std::atomic<bool> cancelled{false};
    std::vector<milliseconds> ticks;
    std::vector<bool> busyCursorAtTick;
    // At this value no tick opens the gate; `stepClockTo` lowers it.
    milliseconds openAt = milliseconds::max();
    testing_support::Watchdog watchdog;
};

TEST_F(BusyTest, ErrorOfTheWorkIsRaisedOnTheCallingThread) {
    const std::thread::id caller = std::this_thread::get_id();
    // The short pass has to come first. Nothing closes the gate again between the passes, so after
    // a long pass the check of `gate.IsOpen()` would fail for the short one.
    for (const bool isLong : {false, true}) {
        std::thread::id worker;
        if (isLong) QTimer::singleShot(0, &window, [&] { gate.Open(); });
        try {
            platform::RunKeepingWindowAlive(
                window,
                [&] {
                    worker = std::this_thread::get_id();
                    if (isLong) longWork()();
                    throw platform::Error(platform::kFpOverflow);
                },
                hooks());
            FAIL() << "nothing raised";
        } catch (const platform::Error& e) {
            EXPECT_STREQ(e.what(), platform::kFpOverflow);
        }
        EXPECT_NE(worker, caller);
        EXPECT_EQ(gate.IsOpen(), isLong);
    }
}

TEST_F(BusyTest, ShortWorkLeavesTheEventsForLater) {
    bool fired = false;
    // Already due when the call starts, so it would fire if the short work let events through. The
    // wait at the end shows that the event was put off and not lost.
    QTimer::singleShot(0, &window, [&] { fired = true; });
    const bool cancelledByUser = platform::RunKeepingWindowAlive(
        window, [] {}, hooks());
    EXPECT_FALSE(cancelledByUser);
    EXPECT_FALSE(fired);
    EXPECT_TRUE(ticks.empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return fired; }, 10000));
}

TEST_F(BusyTest, LongWorkKeepsEventsGoingButDropsInput) {
    bool fired = false, clicked = false;
    QObject::connect(&button, &QPushButton::clicked, [&] { clicked = true; });
    QTimer::singleShot(0, &window, [&] {
        fired = true;
        // The click goes in through the native window and the next two inputs straight to the
        // button, so both routes are covered. The point (20, 20) lies on the button, which starts
        // at (10, 10) and is 80 x 30.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(20, 20));
        QTest::mouseClick(&button, Qt::LeftButton);
        QTest::keyClick(&button, Qt::Key_Space);
        // Comes after the input, so that the work is still held at the gate when the clicks and
        // the key arrive.
        stepClockTo(400ms);
    });
    const bool cancelledByUser = platform::RunKeepingWindowAlive(window, longWork(), hooks());
    EXPECT_FALSE(cancelledByUser);
    EXPECT_TRUE(fired);
    EXPECT_FALSE(clicked);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_TRUE(clicked) << "input after the work goes through again";
}

TEST_F(BusyTest, TicksEveryFortyMillisecondsOfTheClock) {
    QTimer::singleShot(0, &window, [&] { stepClockTo(400ms); });
    platform::RunKeepingWindowAlive(window, longWork(), hooks());
    std::vector<milliseconds> expected;
    // Gives ten ticks, 40 to 400 ms. The clock stands at 30 ms when the stepping starts, so the
    // first step brings the first tick, and the steps to 50, 60 and 70 ms must bring none.
    for (milliseconds t = 40ms; t <= 400ms; t += 40ms) expected.push_back(t);
    EXPECT_EQ(ticks, expected);
}

TEST_F(BusyTest, BusyCursorFromAFifthOfASecond) {
    QTimer::singleShot(0, &window, [&] { stepClockTo(320ms); });
    platform::RunKeepingWindowAlive(window, longWork(), hooks());
    ASSERT_EQ(ticks.size(), busyCursorAtTick.size());
    // 320 / 40 = 8 ticks: those at 40, 80, 120 and 160 ms must see no busy cursor, those from 200
    // ms on must see it.
    ASSERT_EQ(ticks.size(), 8u);
    for (size_t i = 0; i < ticks.size(); ++i)
        EXPECT_EQ(busyCursorAtTick[i], ticks[i] >= 200ms) << ticks[i].count() << " ms";
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(BusyTest, EscCancelsAtOnce) {
    bool cancelledAtTheKey = false;
    QTimer::singleShot(0, &window, [&] {
        QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
        // Read right after the key and still inside the callback. A check after the call alone
        // would also pass if the cancel came late.
        cancelledAtTheKey = cancelled;
    });
    EXPECT_TRUE(platform::RunKeepingWindowAlive(window, longWork(), hooks()));
    EXPECT_TRUE(cancelledAtTheKey);
}

TEST_F(BusyTest, ClosingTheWindowCancelsAndCloses) {
    // Nothing here opens the gate directly: closing has to reach the cancel hook, or the work
    // would stay held.
    QTimer::singleShot(0, &window, [&] { window.close(); });
    EXPECT_TRUE(platform::RunKeepingWindowAlive(window, longWork(), hooks()));
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(BusyTest, InputForOtherWindowsGoesThrough) {
    QWidget other;
    QPushButton otherButton("Anderer", &other);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    bool clicked = false;
    QObject::connect(&otherButton, &QPushButton::clicked, [&] { clicked = true; });
    QTimer::singleShot(0, &window, [&] {
        QTest::mouseClick(&otherButton, Qt::LeftButton);
        QTest::keyClick(&otherButton, Qt::Key_Escape);
        // Neither input may cancel, so the gate has to be opened by hand for the work to end.
        gate.Open();
    });
    EXPECT_FALSE(platform::RunKeepingWindowAlive(window, longWork(), hooks()));
    EXPECT_TRUE(clicked);
    EXPECT_FALSE(cancelled);
}

TEST_F(BusyTest, AHeldEndLetsTheTestActBetweenTheWorkAndItsEnd) {
    // The work has returned, but the window is still kept alive until the hold is
    // released: an Esc then still reaches the cancel hook.
    platform::HeldWorkEnd hold([&] { clock.Advance(30ms); });
    // This work does not wait at the gate; the callback given to `hold` passes the 30 ms that
    // `longWork` passes elsewhere. Esc is sent before `Release`, since afterwards the call is free
    // to return.
    bool workDone = false;
    QTimer::singleShot(0, &window, [&] {
        QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
        hold.Release();
    });
    EXPECT_TRUE(platform::RunKeepingWindowAlive(
        window, [&] { workDone = true; }, hooks()));
    EXPECT_TRUE(workDone);
    EXPECT_TRUE(cancelled);
}

}  // namespace
