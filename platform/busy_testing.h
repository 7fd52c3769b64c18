// A clock for long work that tests move by hand; the program does not use it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace platform {

// While one lives, RunKeepingWindowAlive takes its time from this clock instead of the
// steady clock: the 30 ms of short work pass, ticks come and the busy cursor appears only
// as the test moves the clock on. One at a time.
class ManualBusyClock {
  public:
    // longAtOnce: every work counts as long from its start, as if its 30 ms had passed, so
    // that a test of long work need not move the clock from the work's thread.
    explicit ManualBusyClock(bool longAtOnce = false);
    ~ManualBusyClock();
    ManualBusyClock(const ManualBusyClock&) = delete;
    ManualBusyClock& operator=(const ManualBusyClock&) = delete;

    // Moves the clock on; from any thread (the work's too). While long work runs, the GUI
    // thread then looks at the time: a tick when the next one is due, the busy cursor from
    // 0.2 s on.
    void Advance(std::chrono::milliseconds step);
};

// While one lives, the worker of RunKeepingWindowAlive, once the work has returned, calls
// `reached` and then waits for Release() before the work counts as ended: a test can act
// in between, as a user whose Esc comes just as the work finishes. One at a time.
class HeldWorkEnd {
  public:
    explicit HeldWorkEnd(std::function<void()> reached);
    ~HeldWorkEnd();  // releases
    HeldWorkEnd(const HeldWorkEnd&) = delete;
    HeldWorkEnd& operator=(const HeldWorkEnd&) = delete;

    void Release();
    // Called by the worker.
    void Reach();

  private:
    std::function<void()> reached_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool free_ = false;
};

}  // namespace platform
