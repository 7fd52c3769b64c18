// Long work inside an event handler without freezing the window: the work runs on a thread
// of its own while the GUI thread keeps the window alive.
#pragma once

#include <chrono>
#include <functional>

class QWidget;

namespace platform {

struct BusyHooks {
    // On the GUI thread, when the user presses Esc in the window or closes it (and when the
    // application quits): makes the work end soon. May be called more than once.
    std::function<void()> cancel;
    // On the GUI thread, about every 40 ms while long work runs, with the time since the
    // work began. Not called once the work has ended: the caller takes the final state
    // itself after RunKeepingWindowAlive returns.
    std::function<void(std::chrono::milliseconds elapsed)> tick;
};

// Runs `work` on its own thread and returns when it has ended, rethrowing on the calling
// thread whatever it threw. Work that ends within 30 ms is simply waited for, and the
// events that came meanwhile are left to after the handler. Longer work: the GUI thread
// processes events meanwhile, so the windows repaint and answer the window system; user
// input for `window` (keys, clicks, the wheel, shortcuts) is ignored, except that Esc and
// closing the window call hooks.cancel; a busy cursor is shown from 0.2 s on. The time is
// the steady clock's (tests set their own, busy_testing.h). True when the work was
// cancelled.
bool RunKeepingWindowAlive(QWidget& window, const std::function<void()>& work,
                           const BusyHooks& hooks);

}  // namespace platform
