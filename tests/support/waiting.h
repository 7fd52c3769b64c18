// Waiting in tests without deciding by the machine's speed: a gate that work waits at
// until the test opens it, and a watchdog for tests whose only end is the feature they
// check. The limits are generous: they only turn a hang into a failure.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace testing_support {

inline constexpr std::chrono::seconds kHangLimit{120};

// Closed until Open(); any thread may wait or open.
class Gate {
  public:
    void Open() {
        {
            const std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    // True when the gate opened within `limit`.
    bool Wait(std::chrono::seconds limit = kHangLimit) {
        std::unique_lock lock(mutex_);
        return opened_.wait_for(lock, limit, [this] { return open_; });
    }
    bool IsOpen() {
        const std::lock_guard lock(mutex_);
        return open_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// Ends the test program with a message naming the running test when that test has not
// ended within `limit`; the test cannot be failed from here, as its thread may be the
// one that is stuck.
class Watchdog {
  public:
    explicit Watchdog(std::chrono::seconds limit = kHangLimit) {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "?";
        thread_ = std::thread([this, limit, name = std::move(name)] {
            if (done_.Wait(limit)) return;
            std::fprintf(stderr, "Watchdog: %s has not ended after %lld s\n", name.c_str(),
                         static_cast<long long>(limit.count()));
            std::fflush(stderr);
            std::abort();
        });
    }
    ~Watchdog() {
        done_.Open();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

  private:
    Gate done_;
    std::thread thread_;
};

}  // namespace testing_support
