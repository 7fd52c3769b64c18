#include "cli/command_line_pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "cli/command_line_progress.h"
#include "cli/command_line_testing.h"
#include "cli/start_values.h"
#include "colour/average.h"
#include "colour/colouring.h"
#include "surface/picture_file.h"

namespace cli {

namespace {

std::function<void(PipelineStage)> pipelineHook;

// A band's pixels, as the writer takes them, and the copies of its counts and detail that
// the output asks for (the computation goes on with the next band meanwhile).
struct RgbBand {
    std::vector<unsigned char> rgb;
    int32_t width = 0;
    int32_t rows = 0;
    std::vector<int32_t> counts;
    std::vector<float> nf, dex, dey;
};

const float* DataOrNull(const std::vector<float>& v) { return v.empty() ? nullptr : v.data(); }

// One thread for the whole run that writes the bands handed to it, in order. An error of
// the writer is kept for Close and sets the stop flag, so that the computation ends early.
class EncodingStage {
  public:
    EncodingStage(BandOutput& writer, std::atomic<bool>& stop)
        : writer_(writer), stop_(stop) {
        thread_ = std::thread([this] { Run(); });
    }

    // Without Close (the computation failed): a band still waiting is dropped.
    ~EncodingStage() {
        {
            const std::lock_guard lock(mutex_);
            closing_ = true;
            abandoned_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    EncodingStage(const EncodingStage&) = delete;
    EncodingStage& operator=(const EncodingStage&) = delete;

    // Waits until the band before is written, then hands this one over.
    void Put(RgbBand band) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return (!next_ && !busy_) || failed_; });
        if (failed_) return;
        next_ = std::move(band);
        changed_.notify_all();
    }

    // Waits until every band handed over is written; throws the writer's error.
    void Close() {
        {
            std::unique_lock lock(mutex_);
            closing_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return (!next_ && !busy_) || failed_; });
        }
        thread_.join();
        if (error_) std::rethrow_exception(error_);
    }

  private:
    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return next_ || closing_; });
            if (!next_ || abandoned_) return;
            const RgbBand band = std::move(*next_);
            next_.reset();
            busy_ = true;
            lock.unlock();
            std::exception_ptr error;
            try {
                ReachStage(PipelineStage::BandWriting);
                if (!stop_.load()) {
                    writer_.Write({band.rgb.data(),
                                   band.counts.empty() ? nullptr : band.counts.data(),
                                   DataOrNull(band.nf), DataOrNull(band.dex),
                                   DataOrNull(band.dey), band.width, band.rows});
                }
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            busy_ = false;
            if (error) {
                error_ = error;
                failed_ = true;
                stop_.store(true);
            }
            changed_.notify_all();
            if (failed_) return;
        }
    }

    BandOutput& writer_;
    std::atomic<bool>& stop_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<RgbBand> next_;
    bool busy_ = false;
    bool closing_ = false;
    bool abandoned_ = false;
    bool failed_ = false;
    std::exception_ptr error_;
    std::thread thread_;  // last: started once the members above exist
};

// A band's pixels from its counts: by the source's colouring, or the window's on a fresh
// white band, as the window's pass starts from a white picture.
void ColourBand(const render::ViewState& v, const BandCounts& source, const int32_t* counts,
                const render::EscapeDetail& detail, render::RowBand band,
                std::vector<unsigned char>& rgb) {
    const int32_t rows = band.last - band.first + 1;
    const std::size_t rowBytes = std::size_t(v.nx) * 3;
    if (source.colour) {
        rgb.resize(rowBytes * rows);
        source.colour(counts, detail, band, rgb.data());
        return;
    }
    rgb.assign(rowBytes * rows, 0xFF);
    for (int32_t row = 0; row < rows; ++row) {
        colour::ColourRow(counts + int64_t{row} * v.nx, v.nx, v.maxit,
                          render::PlotInColour(v.plotMode), colour::PixelLayout::Rgb24,
                          rgb.data() + row * rowBytes);
    }
}

// f(begin, end) over 0 .. n - 1 in parts on every core, where n is large enough for it to
// pay: averaging a band's samples costs as much as their counts in a quick picture.
template <typename F>
void OnEveryCore(std::size_t n, const F& f) {
    constexpr std::size_t kPerThread = std::size_t{1} << 17;
    const std::size_t threads =
        std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), n / kPerThread);
    if (threads <= 1) {
        f(std::size_t{0}, n);
        return;
    }
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < threads; ++t) {
        helpers.emplace_back(f, n * t / threads, n * (t + 1) / threads);
    }
    f(std::size_t{0}, n / threads);
    for (std::thread& h : helpers) h.join();
}

// Every sample of a band, coloured and averaged into rgb. False when stopped.
bool ComputeSamples(const render::ViewState& v, const BandCounts& source, render::RowBand band,
                    int32_t* counts, const render::EscapeDetail& detail,
                    render::PassControl& control, std::vector<unsigned char>& sampleRgb,
                    std::vector<float>& sums, std::vector<unsigned char>& rgb) {
    const std::size_t values = std::size_t(v.nx) * 3 * (band.last - band.first + 1);
    sums.assign(values, 0.0f);
    for (int32_t sample = 0; sample < source.samples; ++sample) {
        source.computeSample(sample, counts, detail, band, control);
        if (control.stop.load()) return false;
        ColourBand(v, source, counts, detail, band, sampleRgb);
        OnEveryCore(values, [&](std::size_t begin, std::size_t end) {
            colour::AddLinear(sampleRgb.data() + begin, end - begin, sums.data() + begin);
        });
    }
    rgb.resize(values);
    OnEveryCore(values, [&](std::size_t begin, std::size_t end) {
        colour::EncodeMean(sums.data() + begin, end - begin, source.samples, rgb.data() + begin);
    });
    return true;
}

}  // namespace

int64_t BandBytesPerPixel(const BandCounts& source) {
    int64_t bytes = kBandBytesPerPixel;
    if (source.detail.fraction) bytes += 4;
    if (source.detail.distance) bytes += 8;
    if (source.samples > 1) bytes += 3 + 3 * 4;
    return bytes;
}

void SetPipelineHook(std::function<void(PipelineStage)> hook) { pipelineHook = std::move(hook); }

void ReachStage(PipelineStage stage) {
    if (pipelineHook) pipelineHook(stage);
}

bool RenderBands(const render::ViewState& v, int32_t first, int32_t last,
                 surface::PictureWriter& writer, render::PassControl& control, Progress* progress,
                 const BandCounts& source) {
    PictureOutput output(writer);
    return RenderBands(v, first, last, output, control, progress, source);
}

bool RenderBands(const render::ViewState& v, int32_t first, int32_t last, BandOutput& writer,
                 render::PassControl& control, Progress* progress, const BandCounts& asked) {
    BandCounts source = asked;
    const render::DetailWanted wanted = writer.Detail();
    source.detail.fraction = source.detail.fraction || wanted.fraction;
    source.detail.distance = source.detail.distance || wanted.distance;
    // Each array a band holds, and the copies for the encoding thread of what it writes.
    const int64_t bytesPerPixel = BandBytesPerPixel(source) + (writer.WantsCounts() ? 4 : 0) +
                                  (wanted.fraction ? 4 : 0) + (wanted.distance ? 8 : 0);
    const int64_t bandRows =
        std::min<int64_t>(BandRows(v.nx, bytesPerPixel), int64_t{last} - first + 1);
    const render::PlotParams params = render::PlotParamsOf(v);
    // The callback runs on the kernel's workers: what it throws must not leave them, so it
    // is kept, stops the pass, and is thrown again here.
    std::mutex callbackMutex;
    std::exception_ptr callbackError;
    control.rowDone = [progress, &control, &callbackMutex, &callbackError](int32_t) {
        try {
            ReachStage(PipelineStage::RowComputed);
            if (progress != nullptr) progress->RowDone();
        } catch (...) {
            const std::lock_guard lock(callbackMutex);
            if (!callbackError) callbackError = std::current_exception();
            control.stop.store(true);
        }
    };

    std::vector<int32_t> counts(static_cast<std::size_t>(bandRows * v.nx));
    // The escape detail asked for, one band of each array.
    const auto bandPixels = static_cast<std::size_t>(bandRows * v.nx);
    std::vector<float> nf(source.detail.fraction ? bandPixels : 0);
    std::vector<float> dex(source.detail.distance ? bandPixels : 0);
    std::vector<float> dey(source.detail.distance ? bandPixels : 0);
    render::EscapeDetail detail;
    if (source.detail.fraction) detail.nf = nf.data();
    if (source.detail.distance) {
        detail.dex = dex.data();
        detail.dey = dey.data();
    }
    std::vector<unsigned char> sampleRgb;
    std::vector<float> sums;
    EncodingStage encoding(writer, control.stop);
    for (int64_t top = first; top <= last && !control.stop.load(); top += bandRows) {
        const auto bottom = static_cast<int32_t>(std::min<int64_t>(top + bandRows - 1, last));
        const render::RowBand band{static_cast<int32_t>(top), bottom};
        RgbBand pixels{{}, v.nx, bottom - band.first + 1, {}, {}, {}, {}};
        if (source.samples > 1) {
            // Only the colours: a file of counts takes one sample a pixel.
            if (!ComputeSamples(v, source, band, counts.data(), detail, control, sampleRgb,
                                sums, pixels.rgb)) {
                if (callbackError) std::rethrow_exception(callbackError);
                break;
            }
            encoding.Put(std::move(pixels));
            continue;
        }
        if (source.compute) {
            source.compute(counts.data(), detail, band, control);
        } else {
            render::ComputeCounts(params, counts.data(), band, &control, detail);
        }
        if (callbackError) std::rethrow_exception(callbackError);
        if (control.stop.load()) break;
        if (source.computed) source.computed(counts.data(), detail, band);
        ColourBand(v, source, counts.data(), detail, band, pixels.rgb);
        const auto filled = static_cast<std::ptrdiff_t>(std::size_t(v.nx) * pixels.rows);
        if (writer.WantsCounts()) pixels.counts.assign(counts.begin(), counts.begin() + filled);
        if (wanted.fraction) pixels.nf.assign(nf.begin(), nf.begin() + filled);
        if (wanted.distance) {
            pixels.dex.assign(dex.begin(), dex.begin() + filled);
            pixels.dey.assign(dey.begin(), dey.begin() + filled);
        }
        encoding.Put(std::move(pixels));
    }
    encoding.Close();
    if (control.stop.load()) return false;
    ReachStage(PipelineStage::Finishing);
    if (control.stop.load()) return false;
    if (!writer.Finish(&control.stop)) return false;
    if (progress != nullptr) progress->Finish();
    return true;
}

}  // namespace cli
