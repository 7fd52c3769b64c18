// Picture files from the command line, run as the program itself.
// PNG_7680x6780_colour: the wallpaper size in colour, default view, maxit 500. Reports the
// wall time, the child's peak resident memory, and the time the PNG encoding of the same
// pixels takes on its own, as a share of the wall time (the command line encodes one band
// while it computes the next).
// PNG_<side>x<side>_bw: a large black-and-white picture of the default view (side 10000,
// or ZAZ_BENCH_PNG_SIDE), encoded by the one-stream PNG writer and by the one that
// compresses chunks of rows on all cores, from the same rows in memory; both files must
// hold exactly those rows. Prints "PNG <side>x<side> <n>x faster, pixels identical".
#include <benchmark/benchmark.h>
#include <png.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <zlib.h>

#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli/command_line_pipeline.h"
#include "surface/codec.h"
#include "surface/export.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 7680;
constexpr int kHeight = 6780;
// In bands of the command line's height for this width.
constexpr int kBandRows = cli::BandRows(kWidth);

struct ProgramRun {
    bool ok = false;
    double wallSeconds = 0;
    double peakMiB = 0;
};

// The program renders `file` at this size; the rest of the view is its start-up view.
ProgramRun RunProgram(const std::string& file, int width, int height, bool colour) {
    std::vector<std::string> args = {ZAZ_PROGRAM,
                                     "--render",
                                     file,
                                     "--size",
                                     std::to_string(width) + "x" + std::to_string(height),
                                     "--quiet"};
    if (colour) args.emplace_back("--colour");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    ProgramRun run;
    const Clock::time_point start = Clock::now();
    pid_t child = 0;
    if (posix_spawn(&child, ZAZ_PROGRAM, nullptr, nullptr, argv.data(), environ) != 0) return run;
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    run.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
    return run;
}

void BM_CommandLinePng(benchmark::State& state) {
    QTemporaryDir dir;
    const std::string file = dir.filePath(QStringLiteral("bild.png")).toStdString();
    double wallSeconds = 0;
    double peakMiB = 0;
    for (auto _ : state) {
        const ProgramRun run = RunProgram(file, kWidth, kHeight, true);
        if (!run.ok) {
            state.SkipWithError("the program failed");
            return;
        }
        wallSeconds = run.wallSeconds;
        peakMiB = run.peakMiB;
        state.SetIterationTime(wallSeconds);
    }

    // The same pixels through the PNG writer alone, in bands as the command line feeds it.
    QImageReader::setAllocationLimit(0);  // the picture is larger than Qt reads by default
    const QImage picture =
        QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_RGB888);
    const Clock::time_point start = Clock::now();
    surface::PictureWriter writer(surface::PictureType::Png,
                                  surface::FilePath(dir.filePath(QStringLiteral("nur.png"))),
                                  kWidth, kHeight, cli::PngStreamsFor(kWidth, kHeight));
    for (int top = 0; top < kHeight; top += kBandRows) {
        const int rows = std::min(kBandRows, kHeight - top);
        writer.WriteRows(picture.constScanLine(top), kWidth, rows, picture.bytesPerLine());
    }
    writer.Finish();
    const double encodeSeconds = std::chrono::duration<double>(Clock::now() - start).count();

    state.counters["peak_rss_MiB"] = peakMiB;
    state.counters["encode_ms"] = encodeSeconds * 1e3;
    state.counters["encode_share"] = encodeSeconds / wallSeconds;
}

// A black-and-white picture, one bit per pixel, so that the largest fits in memory.
struct BlackAndWhite {
    int side = 0;
    std::vector<uint64_t> black;

    bool IsBlack(std::size_t pixel) const { return (black[pixel / 64] >> (pixel % 64)) & 1; }
    void SetBlack(std::size_t pixel) { black[pixel / 64] |= uint64_t{1} << (pixel % 64); }
    // Row y as 8-bit R, G, B samples.
    void Row(int y, unsigned char* rgb) const {
        const std::size_t first = static_cast<std::size_t>(y) * side;
        for (int x = 0; x < side; ++x) {
            std::memset(rgb + 3 * x, IsBlack(first + x) ? 0x00 : 0xFF, 3);
        }
    }
};

struct PngReadGuard {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReadGuard() { png_destroy_read_struct(&png, &info, nullptr); }
};

// setjmp with no locals that need destructors; false when libpng reported an error.
bool ReadRows(png_structp png, png_infop info, FILE* in, BlackAndWhite& picture,
              unsigned char* row) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, in);
    png_read_info(png, info);
    if (png_get_image_width(png, info) != static_cast<png_uint_32>(picture.side) ||
        png_get_image_height(png, info) != static_cast<png_uint_32>(picture.side) ||
        png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB || png_get_bit_depth(png, info) != 8) {
        return false;
    }
    for (int y = 0; y < picture.side; ++y) {
        png_read_row(png, row, nullptr);
        for (int x = 0; x < picture.side; ++x) {
            const unsigned char* p = row + 3 * x;
            if (p[0] == 0 && p[1] == 0 && p[2] == 0) {
                picture.SetBlack(static_cast<std::size_t>(y) * picture.side + x);
            } else if (p[0] != 0xFF || p[1] != 0xFF || p[2] != 0xFF) {
                return false;  // not black and white
            }
        }
    }
    return true;
}

bool ReadBlackAndWhite(const std::string& file, BlackAndWhite& picture) {
    const std::size_t pixels = static_cast<std::size_t>(picture.side) * picture.side;
    picture.black.assign((pixels + 63) / 64, 0);
    std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(file.c_str(), "rb"), std::fclose);
    if (!in) return false;
    PngReadGuard guard;
    guard.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (guard.png == nullptr) return false;
    guard.info = png_create_info_struct(guard.png);
    if (guard.info == nullptr) return false;
    std::vector<unsigned char> row(static_cast<std::size_t>(picture.side) * 3);
    return ReadRows(guard.png, guard.info, in.get(), picture, row.data());
}

class MemorySink : public surface::ByteSink {
  public:
    void Write(const void* data, std::size_t size) override {
        const auto* p = static_cast<const unsigned char*>(data);
        bytes.insert(bytes.end(), p, p + size);
    }
    void WriteAt(const void* data, std::size_t size, uint64_t offset) override {
        if (bytes.size() < offset + size) bytes.resize(offset + size);
        std::memcpy(bytes.data() + offset, data, size);
    }
    std::vector<unsigned char> bytes;
};

// The CRC-32 and length of the data a PNG's IDAT chunks inflate to (filter bytes
// included), or length 0 if they are not one complete zlib stream.
struct Inflated {
    uLong crc = 0;
    uint64_t size = 0;
    bool operator==(const Inflated&) const = default;
};

Inflated InflatePng(const std::vector<unsigned char>& file) {
    Inflated result;
    z_stream s{};
    if (inflateInit(&s) != Z_OK) return {};
    std::vector<unsigned char> out(1 << 20);
    int status = Z_OK;
    for (std::size_t at = 8; at + 12 <= file.size() && status == Z_OK;) {
        const uint32_t length = uint32_t{file[at]} << 24 | uint32_t{file[at + 1]} << 16 |
                                uint32_t{file[at + 2]} << 8 | file[at + 3];
        if (std::memcmp(&file[at + 4], "IDAT", 4) == 0) {
            s.next_in = const_cast<unsigned char*>(&file[at + 8]);
            s.avail_in = length;
            while (s.avail_in > 0 && status == Z_OK) {
                s.next_out = out.data();
                s.avail_out = static_cast<uInt>(out.size());
                status = inflate(&s, Z_NO_FLUSH);
                const std::size_t produced = out.size() - s.avail_out;
                result.crc = crc32(result.crc, out.data(), static_cast<uInt>(produced));
                result.size += produced;
            }
        }
        at += 12 + length;
    }
    inflateEnd(&s);
    return status == Z_STREAM_END ? result : Inflated{};
}

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Timing {
    double wall = 0;
    double cpu = 0;  // of all threads
};

// Encodes the picture's rows, timed.
Timing Encode(const BlackAndWhite& picture, std::unique_ptr<surface::RowEncoder> encoder) {
    std::vector<unsigned char> row(static_cast<std::size_t>(picture.side) * 3);
    const Clock::time_point start = Clock::now();
    const double cpuStart = ProcessCpuSeconds();
    for (int y = 0; y < picture.side; ++y) {
        picture.Row(y, row.data());
        encoder->Row(row.data());
    }
    encoder->End();
    encoder.reset();  // its threads joined
    return {std::chrono::duration<double>(Clock::now() - start).count(),
            ProcessCpuSeconds() - cpuStart};
}

int LargePngSide() {
    const char* side = std::getenv("ZAZ_BENCH_PNG_SIDE");
    return side != nullptr && std::atoi(side) > 1 ? std::atoi(side) : 10000;
}

void BM_LargePngOnAllCores(benchmark::State& state) {
    QTemporaryDir dir;
    const std::string file = dir.filePath(QStringLiteral("gross.png")).toStdString();
    BlackAndWhite picture;
    picture.side = LargePngSide();
    const ProgramRun run = RunProgram(file, picture.side, picture.side, false);
    if (!run.ok || !ReadBlackAndWhite(file, picture)) {
        state.SkipWithError("the program's picture could not be made or read");
        return;
    }
    // What both files must inflate to: each row its filter byte 0, then its samples.
    Inflated rows;
    {
        std::vector<unsigned char> row(1 + static_cast<std::size_t>(picture.side) * 3, 0);
        for (int y = 0; y < picture.side; ++y) {
            picture.Row(y, row.data() + 1);
            rows.crc = crc32(rows.crc, row.data(), static_cast<uInt>(row.size()));
            rows.size += row.size();
        }
    }

    Timing oneStreamTime;
    Timing chunkedTime;
    bool identical = true;
    for (auto _ : state) {
        MemorySink oneStream;
        MemorySink chunked;
        oneStreamTime =
            Encode(picture, surface::MakePngEncoder(oneStream, picture.side, picture.side));
        chunkedTime = Encode(
            picture, surface::MakeParallelPngEncoder(chunked, picture.side, picture.side,
                                                     surface::PngRowsPerChunk(picture.side)));
        identical = InflatePng(oneStream.bytes) == rows && InflatePng(chunked.bytes) == rows;
        state.SetIterationTime(chunkedTime.wall);
        state.counters["one_stream_MiB"] = static_cast<double>(oneStream.bytes.size()) / 1048576;
        state.counters["chunked_MiB"] = static_cast<double>(chunked.bytes.size()) / 1048576;
    }
    state.counters["program_ms"] = run.wallSeconds * 1e3;
    state.counters["program_peak_rss_MiB"] = run.peakMiB;
    std::printf("PNG %dx%d %.2fx faster, %s\n", picture.side, picture.side,
                oneStreamTime.wall / chunkedTime.wall,
                identical ? "pixels identical" : "PIXELS DIFFER");
    std::printf(
        "   one stream %.2f s (CPU time %.2f s); chunks on %u cores %.2f s (CPU time of all "
        "threads %.2f s)\n",
        oneStreamTime.wall, oneStreamTime.cpu, std::thread::hardware_concurrency(),
        chunkedTime.wall, chunkedTime.cpu);
    if (!identical) state.SkipWithError("the files do not hold the same pixels");
}

BENCHMARK(BM_LargePngOnAllCores)
    ->Name("PNG_large_bw/one_stream_vs_all_cores")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

BENCHMARK(BM_CommandLinePng)
    ->Name("PNG_7680x6780_colour/command_line")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

}  // namespace
