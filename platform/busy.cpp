#include "platform/busy.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/busy_testing.h"

namespace platform {
namespace {

using std::chrono::milliseconds;

// Work that ends within this time leaves the events to after the handler: a quick Start
// behaves like any other click.
constexpr milliseconds kGrace{30};
constexpr milliseconds kTick{40};
constexpr milliseconds kBusyCursorAfter{200};
// How often the GUI thread looks at the steady clock while long work runs.
constexpr int kLookMs = 10;

// The time long work reads, and the end of the work, under one lock, so that a wait for
// the end also wakes when a test moves its clock.
std::mutex clockMutex;
std::condition_variable clockChanged;
bool manualClock = false;
bool manualLongAtOnce = false;
milliseconds manualNow{0};
// While long work runs with a manual clock: makes the GUI thread look at this time.
std::function<void(milliseconds now)> lookAtTheTime;
// A test's hold on the end of the work; set and cleared while no work runs.
std::atomic<HeldWorkEnd*> heldEnd{nullptr};

milliseconds NowLocked() {
    if (manualClock) return manualNow;
    return std::chrono::duration_cast<milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

milliseconds Now() {
    const std::lock_guard lock(clockMutex);
    return NowLocked();
}

bool IsUserInput(QEvent::Type type) {
    switch (type) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
            return true;
        default:
            return false;
    }
}

// While it lives, user input for the widgets of one window is dropped. Esc and closing the
// window call cancel; the close itself goes on as always.
class InputBlocker : public QObject {
  public:
    InputBlocker(QWidget& window, std::function<void()> cancel)
        : window_(window), cancel_(std::move(cancel)) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~InputBlocker() override { QCoreApplication::instance()->removeEventFilter(this); }
    InputBlocker(const InputBlocker&) = delete;
    InputBlocker& operator=(const InputBlocker&) = delete;

  protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        // Input from the window system reaches the window's handle first: dropped there, it
        // does not even move the focus. Events sent to the widgets directly are dropped too.
        const bool ours =
            target->isWindowType()
                ? static_cast<QWindow*>(target) == window_.windowHandle()
                : target->isWidgetType() && static_cast<QWidget*>(target)->window() == &window_;
        if (!ours) return false;
        if (event->type() == QEvent::Close && target == &window_) {
            cancel_();
            return false;
        }
        if (!IsUserInput(event->type())) return false;
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            cancel_();
        }
        // Claimed by the widget, so that no shortcut fires either.
        if (event->type() == QEvent::ShortcutOverride) event->accept();
        return true;
    }

  private:
    QWidget& window_;
    std::function<void()> cancel_;
};

// The busy cursor over the application from Show() until it is destroyed.
class BusyCursor {
  public:
    BusyCursor() = default;
    ~BusyCursor() {
        if (shown_) QApplication::restoreOverrideCursor();
    }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

    void Show() {
        if (shown_) return;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        shown_ = true;
    }

  private:
    bool shown_ = false;
};

// What the passing time means while long work runs: the busy cursor once it is due, and
// a tick whenever one is due.
class Clockwork {
  public:
    Clockwork(milliseconds begin, const BusyHooks& hooks) : begin_(begin), hooks_(hooks) {}

    // `now` is the time the look was asked for.
    void Look(milliseconds now) {
        const milliseconds elapsed = now - begin_;
        if (elapsed >= kBusyCursorAfter) cursor_.Show();
        if (elapsed < nextTick_) return;
        nextTick_ = elapsed + kTick;
        if (hooks_.tick) hooks_.tick(elapsed);
    }

  private:
    milliseconds begin_;
    const BusyHooks& hooks_;
    BusyCursor cursor_;
    milliseconds nextTick_ = kTick;
};

// While it lives, a test's clock makes the GUI thread look at each time it moves to,
// through `context`'s event queue.
class ManualLooks {
  public:
    ManualLooks(QObject& context, Clockwork& clockwork) {
        const std::lock_guard lock(clockMutex);
        lookAtTheTime = [&context, &clockwork](milliseconds now) {
            QMetaObject::invokeMethod(
                &context, [&clockwork, now] { clockwork.Look(now); }, Qt::QueuedConnection);
        };
    }
    ~ManualLooks() {
        const std::lock_guard lock(clockMutex);
        lookAtTheTime = nullptr;
    }
    ManualLooks(const ManualLooks&) = delete;
    ManualLooks& operator=(const ManualLooks&) = delete;
};

// Set by the worker when the work has ended.
class Completion {
  public:
    void Set() {
        {
            const std::lock_guard lock(clockMutex);
            done_ = true;
        }
        clockChanged.notify_all();
    }
    // Waits until the work has ended or the clock has passed `begin` + `time`; true when
    // the work has ended.
    bool WaitUntil(milliseconds begin, milliseconds time) {
        std::unique_lock lock(clockMutex);
        if (!manualClock) {
            return clockChanged.wait_for(lock, begin + time - NowLocked(),
                                         [this] { return done_; });
        }
        if (!manualLongAtOnce)
            clockChanged.wait(lock, [&] { return done_ || NowLocked() - begin >= time; });
        return done_;
    }
    bool Done() {
        const std::lock_guard lock(clockMutex);
        return done_;
    }

  private:
    bool done_ = false;
};

bool ManualClockSet() {
    const std::lock_guard lock(clockMutex);
    return manualClock;
}

}  // namespace

ManualBusyClock::ManualBusyClock(bool longAtOnce) {
    const std::lock_guard lock(clockMutex);
    manualClock = true;
    manualLongAtOnce = longAtOnce;
    manualNow = milliseconds{0};
}

ManualBusyClock::~ManualBusyClock() {
    const std::lock_guard lock(clockMutex);
    manualClock = false;
}

void ManualBusyClock::Advance(milliseconds step) {
    {
        const std::lock_guard lock(clockMutex);
        manualNow += step;
        if (lookAtTheTime) lookAtTheTime(manualNow);
    }
    clockChanged.notify_all();
}

HeldWorkEnd::HeldWorkEnd(std::function<void()> reached) : reached_(std::move(reached)) {
    heldEnd = this;
}

HeldWorkEnd::~HeldWorkEnd() {
    heldEnd = nullptr;
    Release();
}

void HeldWorkEnd::Release() {
    {
        const std::lock_guard lock(mutex_);
        free_ = true;
    }
    released_.notify_all();
}

void HeldWorkEnd::Reach() {
    if (reached_) reached_();
    std::unique_lock lock(mutex_);
    released_.wait(lock, [this] { return free_; });
}

bool RunKeepingWindowAlive(QWidget& window, const std::function<void()>& work,
                           const BusyHooks& hooks) {
    bool cancelled = false;
    const std::function<void()> cancel = [&] {
        cancelled = true;
        if (hooks.cancel) hooks.cancel();
    };
    const milliseconds begin = Now();
    QEventLoop loop;  // outlives the worker, which ends it
    Completion completion;
    std::exception_ptr error;
    std::thread worker;
    try {
        worker = std::thread([&] {
            try {
                work();
            } catch (...) {
                error = std::current_exception();
            }
            if (HeldWorkEnd* hold = heldEnd.load()) hold->Reach();
            completion.Set();
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        work();  // no thread to be had: the work runs here, as short work would
        return false;
    }
    // Whatever leaves this function, the worker has ended first.
    struct Joiner {
        std::thread& thread;
        const std::function<void()>& cancel;
        ~Joiner() {
            if (!thread.joinable()) return;
            cancel();
            thread.join();
        }
    } joiner{worker, cancel};

    if (!completion.WaitUntil(begin, kGrace)) {
        const InputBlocker blocker(window, cancel);
        Clockwork clockwork(begin, hooks);
        QObject context;  // ends before the clockwork, and the looks queued for it with it
        const ManualLooks manualLooks(context, clockwork);
        QTimer looks;
        QObject::connect(&looks, &QTimer::timeout, [&] { clockwork.Look(Now()); });
        if (!ManualClockSet()) looks.start(kLookMs);
        if (!completion.Done()) loop.exec();
        // The loop also ends when the application quits: the work is not wanted any more.
        if (!completion.Done()) cancel();
    }
    worker.join();
    if (error) std::rethrow_exception(error);
    return cancelled;
}

}  // namespace platform
