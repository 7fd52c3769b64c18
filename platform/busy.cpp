#include "platform/busy.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform {
namespace {

// Work that ends within this time leaves the events to after the handler, as short work
// always did.
constexpr auto kGrace = std::chrono::milliseconds(30);
constexpr int kTickMs = 40;
constexpr int kBusyCursorMs = 200;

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

// The busy cursor over the application while it lives, from a short delay on.
class BusyCursor {
  public:
    BusyCursor() {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            shown_ = true;
        });
        timer_.start(kBusyCursorMs);
    }
    ~BusyCursor() {
        if (shown_) QApplication::restoreOverrideCursor();
    }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

  private:
    QTimer timer_;
    bool shown_ = false;
};

// Set by the worker when the work has ended.
class Completion {
  public:
    void Set() {
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
    }
    bool WaitFor(std::chrono::milliseconds time) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, time, [this] { return done_; });
    }
    bool Done() {
        const std::lock_guard lock(mutex_);
        return done_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
};

}  // namespace

bool RunKeepingWindowAlive(QWidget& window, const std::function<void()>& work,
                           const BusyHooks& hooks) {
    bool cancelled = false;
    const std::function<void()> cancel = [&] {
        cancelled = true;
        if (hooks.cancel) hooks.cancel();
    };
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

    if (!completion.WaitFor(kGrace)) {
        const InputBlocker blocker(window, cancel);
        const BusyCursor cursor;
        QTimer ticks;
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            if (hooks.tick) hooks.tick();
        });
        ticks.start(kTickMs);
        if (!completion.Done()) loop.exec();
        // The loop also ends when the application quits: the work is not wanted any more.
        if (!completion.Done()) cancel();
    }
    worker.join();
    if (error) std::rethrow_exception(error);
    return cancelled;
}

}  // namespace platform
