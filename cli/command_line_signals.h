// SIGINT, SIGTERM and SIGHUP while the command line renders. The handler only notes the
// signal and sets the stop flag being watched, so the render ends at its next check and
// cleans up after itself; then ReRaise ends the program by the same signal, so that a shell
// sees 128 + n and a loop around the program stops.
#pragma once

#include <atomic>

namespace cli {

class StopSignals {
  public:
    // Installs the handler; a signal the program was started with ignored stays ignored.
    StopSignals();
    // Restores the actions there were before.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The flag the handler sets from now on (nullptr: none); set at once when a signal has
    // already arrived.
    void Watch(std::atomic<bool>* stop);
    // The signal that arrived, 0 if none.
    int Caught() const;
    // Ends the program by the caught signal: its default action restored, the signal
    // unblocked and raised. Returns 128 + n only if the program is still alive after that.
    int ReRaise();
};

}  // namespace cli
