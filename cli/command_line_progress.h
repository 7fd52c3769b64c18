// The command line's progress: one updating line with percent done, rows per second and
// the time left, redrawn as rows are done. It reads a clock it is given, so what it shows
// depends only on the rows and the times it sees.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace cli {

// Whether a render shows its progress: not with --quiet, and only on a terminal.
bool WantsProgress(bool quiet, int errorOutput);

// What a progress line counts: the picture's rows; a deep view's reference orbit before
// them, in iterations (at most the limit: an orbit that escapes ends sooner); the check's
// pixels after them.
enum class Stage { Rows, ReferenceOrbit, Check };

// "\r 42 % fertig, 12 Zeilen/s, noch 1:05   ": done of rows after that many seconds;
// "\rReferenzbahn: 42 %, ..." and "\rPrüfung: 42 %, ..." for the other stages. A label (a
// frame of a sequence: "Bild 3 von 0–59: ") goes before the figures.
std::string ProgressLine(int64_t done, int64_t rows, double seconds, Stage stage = Stage::Rows,
                         const std::string& label = "");

class Progress {
  public:
    using Clock = std::chrono::steady_clock;
    // The line shows once the render has taken kDelay, then is redrawn at most every
    // kInterval.
    static constexpr Clock::duration kDelay = std::chrono::seconds(1);
    static constexpr Clock::duration kInterval = std::chrono::milliseconds(250);

    // rows at least 1; now is read for the start and at every row; show gets each text to
    // write, one call at a time.
    Progress(int64_t rows, std::function<Clock::time_point()> now,
             std::function<void(const std::string&)> show, Stage stage = Stage::Rows,
             std::string label = "");
    // Ends the line when it was shown, so that what follows starts on a line of its own.
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // From any thread: one more row is done; redraws the line when it is due. A thread that
    // finds another one drawing does not wait for it.
    void RowDone();
    // From any thread: this many are done in all (for counts that come in larger steps).
    void DoneSoFar(int64_t done);
    // Shows the final state when the line was shown at all.
    void Finish();

  private:
    void Show(Clock::time_point now);  // with mutex_ held

    void Due();

    const int64_t rows_;
    const Stage stage_;
    const std::string label_;
    const std::function<Clock::time_point()> now_;
    const std::function<void(const std::string&)> show_;
    const Clock::time_point start_;
    std::atomic<int64_t> done_{0};
    std::mutex mutex_;
    Clock::time_point next_;  // when the line is due next
    bool shown_ = false;
};

}  // namespace cli
