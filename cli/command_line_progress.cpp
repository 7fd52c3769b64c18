/*
 * Turns a count of finished work into one console line that is rewritten in place. Callers report
 * through RowDone or DoneSoFar, and both go through Due, which shows a line only once the next
 * time is reached. The clock and the output are passed in as functions. Finish forces a last line.
 */
#include "cli/command_line_progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace cli {

namespace {

std::string Duration(double seconds) {
    // Rounds before splitting, so 3599.6 s becomes 3600 and gives "1:00:00", not "59:60".
    const auto total = static_cast<long long>(seconds + 0.5);
    char text[48];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                      total % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    }
    return text;
}

}  // namespace

bool WantsProgress(bool quiet, int errorOutput) { return !quiet && ::isatty(errorOutput) == 1; }

// With done 50 of 200 rows after 10 s: 5 a second, 150 left, so 25 % and "0:30". rows must not be
// 0.
std::string ProgressLine(int64_t done, int64_t rows, double seconds, Stage stage,
                         const std::string& label) {
    const double perSecond = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    const std::string left =
        done > 0 && perSecond > 0 ? Duration(static_cast<double>(rows - done) / perSecond) : "?";
    const char* format = "\r%3lld %% fertig, %lld Zeilen/s, noch %s   ";
    if (stage == Stage::ReferenceOrbit) {
        format = "\rReferenzbahn: %3lld %%, %lld Iterationen/s, noch höchstens %s   ";
    } else if (stage == Stage::Check) {
        format = "\rPrüfung: %3lld %%, %lld Pixel/s, noch %s   ";
    }
    char text[160];
    std::snprintf(text, sizeof text, format, static_cast<long long>(done * 100 / rows),
                  static_cast<long long>(perSecond + 0.5), left.c_str());
    if (label.empty()) return text;
    // Skips the text's own carriage return, which now stands before the label.
    return "\r" + label + (text + 1);
}

Progress::Progress(int64_t rows, std::function<Clock::time_point()> now,
                   std::function<void(const std::string&)> show, Stage stage,
                   std::string label)
    : rows_(rows),
      stage_(stage),
      label_(std::move(label)),
      now_(std::move(now)),
      show_(std::move(show)),
      start_(now_()),
      next_(start_ + kDelay) {}

Progress::~Progress() {
    if (shown_) show_("\n");
}

void Progress::RowDone() {
    ++done_;
    Due();
}

void Progress::DoneSoFar(int64_t done) {
    done_ = std::min(done, rows_);
    Due();
}

void Progress::Due() {
    // A thread that finds another one showing moves on instead of waiting; its count is already
    // stored.
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return;
    const Clock::time_point now = now_();
    if (now >= next_) Show(now);
}

void Progress::Finish() {
    const std::lock_guard lock(mutex_);
    // A run too short to have shown a line stays silent.
    if (shown_) Show(now_());
}

void Progress::Show(Clock::time_point now) {
    const double seconds = std::chrono::duration<double>(now - start_).count();
    show_(ProgressLine(done_.load(), rows_, seconds, stage_, label_));
    shown_ = true;
    next_ = now + kInterval;
}

}  // namespace cli
