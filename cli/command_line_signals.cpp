/*
 * Turns the first stop signal into a number and a flag held in file-wide atomics, because a
 * handler gets no object to work on; StopSignals objects share them, so one at a time can be in
 * use. The constructor clears both, Watch names the flag, and ReRaise belongs after the work has
 * stopped.
 */
#include "cli/command_line_signals.h"

#include <signal.h>

#include <cstdio>

namespace cli {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalCount = sizeof kStopSignals / sizeof kStopSignals[0];

// Written by the handler and read by any thread: lock-free atomics, no plain globals.
std::atomic<int> caught{0};
std::atomic<std::atomic<bool>*> watched{nullptr};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

struct sigaction previous[kSignalCount];
bool installed[kSignalCount];

// The exchange succeeds only from 0, so the first signal stays: SIGINT, then SIGTERM leaves
// SIGINT, though the flag is set again.
extern "C" void OnStopSignal(int signal) {
    int none = 0;
    caught.compare_exchange_strong(none, signal);
    if (std::atomic<bool>* stop = watched.load()) stop->store(true);
}

}  // namespace

StopSignals::StopSignals() {
    caught.store(0);
    watched.store(nullptr);
    for (int i = 0; i < kSignalCount; ++i) {
        installed[i] = false;
        if (sigaction(kStopSignals[i], nullptr, &previous[i]) != 0) continue;
        if (previous[i].sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        installed[i] = sigaction(kStopSignals[i], &action, nullptr) == 0;
    }
}

StopSignals::~StopSignals() {
    for (int i = 0; i < kSignalCount; ++i) {
        if (installed[i]) sigaction(kStopSignals[i], &previous[i], nullptr);
    }
    watched.store(nullptr);
}

void StopSignals::Watch(std::atomic<bool>* stop) {
    // Stored before caught is read, while the handler writes caught before it reads watched: a
    // signal between the two is seen by one side or the other.
    watched.store(stop);
    if (stop != nullptr && caught.load() != 0) stop->store(true);
}

int StopSignals::Caught() const { return caught.load(); }

int StopSignals::ReRaise() {
    const int signal = caught.load();
    if (signal == 0) return 0;
    // Death by a signal skips the flushing at exit, so buffered output would be lost.
    std::fflush(stdout);
    std::fflush(stderr);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    return 128 + signal;
}

}  // namespace cli
