// Long passes: the window stays alive, shows the rows as they are done, ignores input,
// stops on Esc and ends with the program when it is closed. The time the window sees comes
// from a clock the tests move; a pass that only Esc or closing ends runs under a watchdog.
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include "colour/colouring.h"
#include "platform/busy_testing.h"
#include "platform/platform.h"
#include "render/kernel.h"
#include "render/plot_image.h"
#include "support/waiting.h"
#include "window_fixture.h"

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// 2e-4 wide around the root of the period-3 bulb below the real axis: the top rows lie in
// the main cardioid and are answered at once, the bottom rows in the bulb, whose points
// this near the root repeat only after millions of steps, some not within 2^31, and a few
// escape between the two. A pass there takes about maxit steps per bulb point.
const char* const kXa = "-0,1251";
const char* const kXe = "-0,1249";
const char* const kYa = "-0,649619052838329";
const char* const kYe = "-0,649419052838329";
constexpr double kXaValue = -0.1251, kXeValue = -0.1249;
constexpr double kYaValue = -0.649619052838329, kYeValue = -0.649419052838329;
constexpr int32_t kEndless = std::numeric_limits<int32_t>::max();

constexpr QRgb kPureWhite = 0xFFFFFF;

render::PlotParams Params(int32_t maxit) {
    return render::PlotParamsOf(
        render::MakeView(459, 405, maxit, kXaValue, kXeValue, kYaValue, kYeValue, true));
}

class LongPassTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        window->Editxa->setText(DefaultViewText(kXa));
        window->Editxe->setText(DefaultViewText(kXe));
        window->Editya->setText(DefaultViewText(kYa));
        window->Editye->setText(DefaultViewText(kYe));
        window->CheckBoxFarbe->setChecked(true);
    }

    QPoint centre(QWidget* w) const { return w->mapTo(window.get(), w->rect().center()); }
    void click(QWidget* w) {
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, centre(w));
    }

    void setMaxit(int32_t maxit) { window->EditMaxit->setText(QString::number(maxit)); }

    // Runs `step` on the GUI thread once the pass keeps the window alive, after the events
    // queued before it (the clock's moves among them).
    void then(std::function<void()> step) { QTimer::singleShot(0, window.get(), std::move(step)); }
    // Moves the clock on to `time` since the pass began, in steps of 10 ms, each a time
    // the window looks at.
    void clockTo(milliseconds time) {
        for (; now < time; now += 10ms) clock.Advance(10ms);
    }

    static bool BusyCursorShown() {
        return QApplication::overrideCursor() != nullptr &&
               QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    }
    static bool SomeRowsWrittenSomeNot(const QImage& image) {
        bool anyWritten = false, anyUntouched = false;
        for (int row = 0; row < image.height(); ++row) {
            const bool untouched = RowUntouched(image, row);
            anyUntouched = anyUntouched || untouched;
            anyWritten = anyWritten || !untouched;
        }
        return anyWritten && anyUntouched;
    }

    // Every pass counts as long at once; the test moves the time.
    platform::ManualBusyClock clock{true};
    milliseconds now{0};
    const testing_support::Watchdog watchdog;

    // The picture a pass gives for these counts, on a white back buffer.
    static QImage Picture(int32_t maxit, const std::vector<int32_t>& counts) {
        QImage image(459, 405, QImage::Format_RGB32);
        image.fill(Qt::white);
        render::PlotCounts(
            render::MakeView(459, 405, maxit, kXaValue, kXeValue, kYaValue, kYeValue, true),
            counts.data(), image);
        return image;
    }

    // In colour every pixel of a finished row is written, and the palette has no pure white.
    static bool RowUntouched(const QImage& image, int row) {
        for (int x = 0; x < image.width(); ++x)
            if (rgbAt(image, x, row) != kPureWhite) return false;
        return true;
    }
    static bool RowWritten(const QImage& image, int row) {
        for (int x = 0; x < image.width(); ++x)
            if (rgbAt(image, x, row) == kPureWhite) return false;
        return true;
    }
    static bool SameRow(const QImage& a, const QImage& b, int row) {
        for (int x = 0; x < a.width(); ++x)
            if (rgbAt(a, x, row) != rgbAt(b, x, row)) return false;
        return true;
    }

    static int ReportedMs(const QString& line, const QString& prefix, const QString& suffix) {
        if (!line.startsWith(prefix) || !line.endsWith(suffix)) return -1;
        bool ok = false;
        const int ms =
            line.mid(prefix.size(), line.size() - prefix.size() - suffix.size()).toInt(&ok);
        return ok ? ms : -1;
    }
};

TEST_F(LongPassTest, FinishedPassShowsItsRowsFromASecondOnAndEndsWithTheWholePicture) {
    // The pass is done at once; its end is held until the window has shown the rows.
    constexpr int32_t kMaxit = 5000;
    setMaxit(kMaxit);
    std::vector<int32_t> counts(459 * 405);
    render::ComputeCounts(Params(kMaxit), counts.data());
    const QImage expected = Picture(kMaxit, counts);

    testing_support::Gate workDone;
    platform::HeldWorkEnd hold([&] { workDone.Open(); });
    bool whiteBeforeASecond = false, busyCursor = false, repaintedAfterDamage = false;
    std::optional<QImage> onTheWay;
    then([&] {
        EXPECT_TRUE(workDone.Wait());
        clockTo(990ms);
        then([&] {
            whiteBeforeASecond = allWhite(shown());
            clockTo(1000ms);
            then([&] {
                onTheWay = shown();
                busyCursor = BusyCursorShown();
                // Spoilt as a window moved across it would: a repaint must bring the
                // picture back from the back buffer.
                window->PaintBox1->screen().fill(Qt::green);
                window->PaintBox1->update();
                repaintedAfterDamage =
                    QTest::qWaitFor([&] { return shown() == surface::BackBuffer; }, 60000);
                hold.Release();
            });
        });
    });
    start();

    EXPECT_TRUE(whiteBeforeASecond);
    ASSERT_TRUE(onTheWay) << "the pass did not keep the window alive";
    EXPECT_EQ(*onTheWay, expected) << "every row was done, and shown after a second";
    EXPECT_TRUE(busyCursor);
    EXPECT_TRUE(repaintedAfterDamage);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(surface::BackBuffer, expected);
    EXPECT_EQ(shown(), expected);

    const QStringList lines = memoLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_GE(ReportedMs(lines[0], "", QString::fromUtf8("ms benötigt")), 0)
        << lines[0].toStdString();
    EXPECT_EQ(lines[1], "keine xAchse");
    EXPECT_EQ(lines[2], "");
}

TEST_F(LongPassTest, EscAfterTheLastPixelLeavesTheReportOfAFinishedPass) {
    // The kernel is done and its end held when Esc comes: the pass was not stopped.
    constexpr int32_t kMaxit = 5000;
    setMaxit(kMaxit);
    std::vector<int32_t> counts(459 * 405);
    render::ComputeCounts(Params(kMaxit), counts.data());
    testing_support::Gate workDone;
    platform::HeldWorkEnd hold([&] { workDone.Open(); });
    then([&] {
        EXPECT_TRUE(workDone.Wait());
        QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
        hold.Release();
    });
    start();

    const QStringList lines = memoLines();
    ASSERT_EQ(lines.size(), 3) << lines.join("|").toStdString();
    EXPECT_GE(ReportedMs(lines[0], "", QString::fromUtf8("ms benötigt")), 0)
        << lines[0].toStdString();
    EXPECT_EQ(lines[1], "keine xAchse");
    EXPECT_EQ(surface::BackBuffer, Picture(kMaxit, counts));
}

TEST_F(LongPassTest, EscStopsAndKeepsTheRowsDoneSoFar) {
    setMaxit(kEndless);
    std::optional<QImage> onTheWay;
    bool whiteBeforeASecond = false, busyCursor = false, repaintedAfterDamage = false;
    then([&] {
        clockTo(990ms);
        then([&] {
            whiteBeforeASecond = allWhite(shown());
            // From a second on, each tick shows the rows done by then: the cardioid rows
            // come at once, the rows near the root never.
            const bool partly = QTest::qWaitFor(
                [&] {
                    clockTo(now + 40ms);
                    return SomeRowsWrittenSomeNot(shown());
                },
                60000);
            if (partly) onTheWay = shown();
            busyCursor = BusyCursorShown();
            window->PaintBox1->screen().fill(Qt::green);
            window->PaintBox1->update();
            repaintedAfterDamage =
                QTest::qWaitFor([&] { return shown() == surface::BackBuffer; }, 60000);
            QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
        });
    });
    start();

    EXPECT_TRUE(whiteBeforeASecond);
    ASSERT_TRUE(onTheWay) << "no rows were shown while the pass ran";
    EXPECT_TRUE(busyCursor);
    EXPECT_TRUE(repaintedAfterDamage);

    const QStringList lines = memoLines();
    ASSERT_EQ(lines.size(), 1) << lines.join("|").toStdString();
    EXPECT_GE(ReportedMs(lines[0], "Abgebrochen nach ", "ms"), 0) << lines[0].toStdString();

    EXPECT_EQ(shown(), surface::BackBuffer);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // Each row is either white or the finished row, computed here on its own.
    const render::PlotParams p = Params(kEndless);
    int written = 0;
    for (int row = 0; row < 405; ++row) {
        if (RowUntouched(surface::BackBuffer, row)) continue;
        ++written;
        ASSERT_TRUE(RowWritten(surface::BackBuffer, row)) << "row " << row << " half written";
        std::vector<int32_t> counts(459);
        render::ComputeCounts(p, counts.data(), {row, row});
        QImage expected(459, 1, QImage::Format_RGB32);
        expected.fill(Qt::white);
        colour::ColourRow(counts.data(), 459, kEndless, true, colour::PixelLayout::Argb32,
                          expected.scanLine(0));
        for (int x = 0; x < 459; ++x)
            ASSERT_EQ(rgbAt(surface::BackBuffer, x, row), rgbAt(expected, x, 0)) << x << "," << row;
    }
    EXPECT_GT(written, 100) << "the cardioid rows are done at once";
    EXPECT_LT(written, 405) << "the rows near the root never finish";
    // What the area showed before the stop stays.
    for (int row = 0; row < 405; ++row) {
        if (RowUntouched(*onTheWay, row)) continue;
        EXPECT_TRUE(SameRow(*onTheWay, surface::BackBuffer, row)) << "row " << row;
    }
}

TEST_F(LongPassTest, ClicksAndKeysDuringThePassChangeNothing) {
    setMaxit(kEndless);
    const QString xa = window->Editxa->text();
    const int sizeIndex = window->CmbBoxAufloesung->currentIndex();
    bool noCursorYet = false, busyCursor = false;
    QWidget* focus = nullptr;
    then([&] {
        clockTo(100ms);
        then([&] {
            noCursorYet = QApplication::overrideCursor() == nullptr;
            focus = QApplication::focusWidget();
            // As the window system delivers them.
            click(window->btnReset);
            click(window->Editxa);
            QTest::keyClick(window->windowHandle(), '7');
            QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
            click(window->CheckBoxFarbe);
            QTest::mouseClick(window->windowHandle(), Qt::RightButton, {},
                              centre(window->PaintBox1));
            clockTo(600ms);
            then([&] {
                EXPECT_EQ(QApplication::focusWidget(), focus) << "Tab moved the focus";
                busyCursor = BusyCursorShown();
                QTest::keyClick(window->Editxa, Qt::Key_Escape);
            });
        });
    });
    start();

    EXPECT_TRUE(noCursorYet);
    EXPECT_TRUE(busyCursor);
    EXPECT_EQ(window->Editxa->text(), xa);
    EXPECT_EQ(window->Editxe->text(), DefaultViewText(kXe));
    EXPECT_EQ(window->EditMaxit->text(), QString::number(kEndless));
    EXPECT_EQ(window->CmbBoxAufloesung->currentIndex(), sizeIndex);
    EXPECT_TRUE(window->CheckBoxFarbe->isChecked());
    const QStringList lines = memoLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("Abgebrochen nach ")) << lines[0].toStdString();

    // Input after the pass is handled as always.
    click(window->btnReset);
    EXPECT_EQ(window->Editxa->text(), DefaultViewText("-2,02"));
}

TEST_F(LongPassTest, ClosingTheWindowStopsThePass) {
    setMaxit(kEndless);
    then([&] {
        // As the window system asks for it, through the window's handle.
        window->windowHandle()->close();
    });
    start();
    EXPECT_FALSE(window->isVisible());
    const QStringList lines = memoLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("Abgebrochen nach ")) << lines[0].toStdString();
}

TEST_F(LongPassTest, ErrorOfALongPassReachesTheErrorDialog) {
    // Upside down: the top row lies in the period-3 bulb just above its root, where points
    // take maxit steps; the next row, 2.5e197 further up, overflows. The vector kernel sees
    // the overflow only once its lanes are free of the top row's points, and the checked
    // loops, column by column, reach it after one such point.
    window->Editxa->setText(DefaultViewText("-0,1250000001"));
    window->Editxe->setText(DefaultViewText("-0,1249999999"));
    window->Editya->setText(DefaultViewText("1e200"));
    window->Editye->setText(DefaultViewText("0,649519052938329"));
    setMaxit(1 << 21);
    // The end of the work (the error raised) waits until the window has been kept alive.
    platform::HeldWorkEnd hold(nullptr);
    bool alive = false;
    then([&] {
        alive = true;
        hold.Release();
    });
    testing_support::ModalAnswerer boxes;
    start();
    EXPECT_TRUE(alive) << "not a long pass";
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_TRUE(boxes.texts()[0].startsWith("Floating point overflow."))
        << boxes.texts()[0].toStdString();
    EXPECT_TRUE(memoLines().isEmpty());
    EXPECT_TRUE(allWhite(surface::BackBuffer));
}

using LongPassDeathTest = LongPassTest;

TEST_F(LongPassDeathTest, ClosingTheWindowEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setMaxit(kEndless);
            // The close, queued before the click, comes while the pass keeps the window
            // alive.
            QTimer::singleShot(0, window.get(), [this] {
                QTimer::singleShot(0, window.get(), [this] { window->close(); });
                QTest::mouseClick(window->btnStart, Qt::LeftButton);
            });
            // Not ended, even with the GUI thread stuck: fail with a code of its own.
            std::thread([] {
                testing_support::Gate never;
                never.Wait();
                std::_Exit(3);
            }).detach();
            // _Exit: the child ends with the loop's code, without the exit-time leak check,
            // which counts what the font library keeps for the whole run.
            std::_Exit(QApplication::exec());
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
