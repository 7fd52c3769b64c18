// The command line at wallpaper size: 7680 x 6780 in colour to PNG, default view, maxit
// 500, run as the program itself. Reports the wall time, the child's peak resident
// memory, and the time the PNG encoding of the same pixels takes on its own, as a share of
// the wall time (the command line encodes one band while it computes the next).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <chrono>
#include <string>
#include <vector>

#include "app/command_line_pipeline.h"
#include "surface/export.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 7680;
constexpr int kHeight = 6780;
// In bands of the command line's height for this width.
constexpr int kBandRows = app::BandRows(kWidth);

void BM_CommandLinePng(benchmark::State& state) {
    QTemporaryDir dir;
    const std::string file = dir.filePath(QStringLiteral("bild.png")).toStdString();
    std::vector<std::string> args = {ZAZ_PROGRAM,
                                     "--render",
                                     file,
                                     "--size",
                                     std::to_string(kWidth) + "x" + std::to_string(kHeight),
                                     "--colour",
                                     "--quiet"};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    double wallSeconds = 0;
    double peakMiB = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        pid_t child = 0;
        if (posix_spawn(&child, ZAZ_PROGRAM, nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("cannot start the program");
            return;
        }
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the program failed");
            return;
        }
        state.SetIterationTime(wallSeconds);
        peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
    }

    // The same pixels through the PNG writer alone, in bands as the command line feeds it.
    QImageReader::setAllocationLimit(0);  // the picture is larger than Qt reads by default
    const QImage picture =
        QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_RGB32);
    const Clock::time_point start = Clock::now();
    surface::PictureWriter writer(surface::PictureType::Png,
                                  dir.filePath(QStringLiteral("nur.png")), kWidth, kHeight);
    for (int top = 0; top < kHeight; top += kBandRows) {
        const int rows = std::min(kBandRows, kHeight - top);
        writer.WriteRows(QImage(picture.constScanLine(top), kWidth, rows,
                                static_cast<qsizetype>(picture.bytesPerLine()),
                                QImage::Format_RGB32));
    }
    writer.Finish();
    const double encodeSeconds = std::chrono::duration<double>(Clock::now() - start).count();

    state.counters["peak_rss_MiB"] = peakMiB;
    state.counters["encode_ms"] = encodeSeconds * 1e3;
    state.counters["encode_share"] = encodeSeconds / wallSeconds;
}

BENCHMARK(BM_CommandLinePng)
    ->Name("PNG_7680x6780_colour/command_line")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

}  // namespace
