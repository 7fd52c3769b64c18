// Work on its own thread while the GUI thread keeps a window alive.
#include "platform/busy.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/fp.h"

namespace {

using namespace std::chrono_literals;

class BusyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        window.resize(200, 100);
        button.setGeometry(10, 10, 80, 30);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Work that runs until it is cancelled, at most `limit`.
    std::function<void()> untilCancelled(std::chrono::milliseconds limit = 3000ms) {
        return [this, limit] {
            const auto end = std::chrono::steady_clock::now() + limit;
            while (!cancelled && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(1ms);
        };
    }
    platform::BusyHooks hooks() {
        return {[this] { cancelled = true; }, [this] { ++ticks; }};
    }

    QWidget window;
    QPushButton button{"Knopf", &window};
    std::atomic<bool> cancelled{false};
    int ticks = 0;
};

TEST_F(BusyTest, ErrorOfTheWorkIsRaisedOnTheCallingThread) {
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id worker;
    for (auto time : {0ms, 150ms}) {
        try {
            platform::RunKeepingWindowAlive(
                window,
                [&] {
                    worker = std::this_thread::get_id();
                    std::this_thread::sleep_for(time);
                    throw platform::Error(platform::kFpOverflow);
                },
                hooks());
            FAIL() << "nothing raised";
        } catch (const platform::Error& e) {
            EXPECT_STREQ(e.what(), platform::kFpOverflow);
        }
        EXPECT_NE(worker, caller);
    }
}

TEST_F(BusyTest, ShortWorkLeavesTheEventsForLater) {
    bool fired = false;
    QTimer::singleShot(0, &window, [&] { fired = true; });
    const bool cancelledByUser = platform::RunKeepingWindowAlive(
        window, [] { std::this_thread::sleep_for(2ms); }, hooks());
    EXPECT_FALSE(cancelledByUser);
    EXPECT_FALSE(fired);
    EXPECT_EQ(ticks, 0);
    QTest::qWait(20);
    EXPECT_TRUE(fired);
}

TEST_F(BusyTest, LongWorkKeepsEventsGoingButDropsInput) {
    bool fired = false, clicked = false;
    QObject::connect(&button, &QPushButton::clicked, [&] { clicked = true; });
    QTimer::singleShot(100, &window, [&] {
        fired = true;
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(20, 20));
        QTest::mouseClick(&button, Qt::LeftButton);
        QTest::keyClick(&button, Qt::Key_Space);
    });
    const bool cancelledByUser = platform::RunKeepingWindowAlive(
        window, [] { std::this_thread::sleep_for(400ms); }, hooks());
    EXPECT_FALSE(cancelledByUser);
    EXPECT_TRUE(fired);
    EXPECT_FALSE(clicked);
    EXPECT_GE(ticks, 5);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_TRUE(clicked) << "input after the work goes through again";
}

TEST_F(BusyTest, BusyCursorFromAFifthOfASecond) {
    bool early = true, later = false;
    QTimer::singleShot(100, &window, [&] { early = QApplication::overrideCursor() != nullptr; });
    QTimer::singleShot(300, &window, [&] {
        later = QApplication::overrideCursor() != nullptr &&
                QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    });
    platform::RunKeepingWindowAlive(
        window, [] { std::this_thread::sleep_for(400ms); }, hooks());
    EXPECT_FALSE(early);
    EXPECT_TRUE(later);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(BusyTest, EscCancels) {
    QTimer::singleShot(100, &window,
                       [&] { QTest::keyClick(window.windowHandle(), Qt::Key_Escape); });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(platform::RunKeepingWindowAlive(window, untilCancelled(), hooks()));
    EXPECT_TRUE(cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);
}

TEST_F(BusyTest, ClosingTheWindowCancelsAndCloses) {
    QTimer::singleShot(100, &window, [&] { window.close(); });
    EXPECT_TRUE(platform::RunKeepingWindowAlive(window, untilCancelled(), hooks()));
    EXPECT_FALSE(window.isVisible());
}

TEST_F(BusyTest, InputForOtherWindowsGoesThrough) {
    QWidget other;
    QPushButton otherButton("Anderer", &other);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    bool clicked = false;
    QObject::connect(&otherButton, &QPushButton::clicked, [&] { clicked = true; });
    QTimer::singleShot(100, &window, [&] { QTest::mouseClick(&otherButton, Qt::LeftButton); });
    QTimer::singleShot(200, &window, [&] { QTest::keyClick(&otherButton, Qt::Key_Escape); });
    EXPECT_FALSE(platform::RunKeepingWindowAlive(
        window, [] { std::this_thread::sleep_for(300ms); }, hooks()));
    EXPECT_TRUE(clicked);
}

}  // namespace
