/*
 * Renders a numbered sequence of deep pictures, one file a frame, from a single reference orbit.
 * RenderFrames first drops the frames whose files exist, then checks the memory, computes the
 * reference and, unless every step is asked for, the skip table, and passes both to RenderFrame
 * for each pending frame. File names come from a pattern with one number field, which ReadPattern
 * parses for the validity test and for the naming alike. Each phase has its own stop flag, tied to
 * the signals by a Watching object, and a stop ends the sequence without a message.
 */
#include "cli/command_line_frames.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "cli/band_output.h"
#include "cli/command_line_colouring.h"
#include "cli/command_line_pipeline.h"
#include "cli/command_line_progress.h"
#include "cli/command_line_signals.h"
#include "cli/command_line_testing.h"
#include "cli/deep_memory.h"
#include "cli/location.h"
#include "deep/deep.h"
#include "deep/skip.h"
#include "surface/picture_file.h"

namespace cli {

namespace {

constexpr const char* kProgram = "zazudezizuzazir";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The field of a pattern: where it is and how the number is written into it.
struct Field {
    std::size_t begin = 0, end = 0;  // the field is pattern[begin, end)
    bool zeros = false;
    // 0 when the field names no width; the number is then written as it is.
    int width = 0;
};

// Reads the pattern's fields; the problem, or nothing with the one field.
std::optional<std::string> ReadPattern(std::string_view pattern, Field& field) {
    int fields = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        // Both signs are passed over: "%%d" is plain text, while "%%%d" is a percent sign followed
        // by a field.
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        Field f;
        f.begin = i;
        if (j < pattern.size() && pattern[j] == '0') {
            f.zeros = true;
            ++j;
        }
        const std::size_t digits = j;
        // Reading three digits at most keeps the width far inside an int. In "%1000d" the fourth
        // digit then stands where the d has to be, and the field is refused below.
        while (j < pattern.size() && IsDigit(pattern[j]) && j - digits < 3) {
            f.width = f.width * 10 + (pattern[j] - '0');
            ++j;
        }
        // Includes the character that ended the field, so the message shows it; at the pattern's
        // end substr stops short.
        const std::string text(pattern.substr(i, j + 1 - i));
        if (j >= pattern.size()) {
            return "\"" + text + "\" am Ende ist kein Feld für die Bildnummer (für ein "
                                 "Prozentzeichen %%)";
        }
        // One zero is the padding flag, a second one is refused: "%05d" passes, "%005d" does not.
        if (pattern[j] != 'd' || (j > digits && pattern[digits] == '0')) {
            return "\"" + text +
                   "\" ist kein Feld für die Bildnummer (erlaubt sind %d, %5d und %05d, für "
                   "ein Prozentzeichen %%)";
        }
        if (f.width > kMaxFieldWidth) {
            return "\"" + text + "\": die Breite des Feldes ist höchstens " +
                   std::to_string(kMaxFieldWidth);
        }
        // In "zoom-%05d.png" the field begins at 5 and ends at 9, one past the d, with zeros set
        // and a width of 5.
        f.end = j + 1;
        i = j;
        // The first field is the one kept; counting goes on so that a second one can be reported.
        if (++fields == 1) field = f;
    }
    if (fields == 0) return "kein Feld für die Bildnummer (etwa zoom-%05d.png)";
    if (fields > 1) return "mehr als ein Feld für die Bildnummer";
    return std::nullopt;
}

// %% as %.
std::string Literal(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // One sign is copied and its twin skipped: "100%%" becomes "100%".
        out += text[i];
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') ++i;
    }
    return out;
}

void ShowOnStandardError(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

// The stop flag the signals set while it exists.
class Watching {
  public:
    Watching(StopSignals& signals, std::atomic<bool>& stop) : signals_(signals) {
        signals_.Watch(&stop);
    }
    ~Watching() { signals_.Watch(nullptr); }
    // A copy's destructor would end the watch while the first object still needs it.
    Watching(const Watching&) = delete;
    Watching& operator=(const Watching&) = delete;

  private:
    StopSignals& signals_;
};

void StartProgress(std::optional<Progress>& progress, const RenderOptions& r, int64_t total,
                   Stage stage, std::string label = "") {
    if (WantsProgress(r.quiet, STDERR_FILENO)) {
        progress.emplace(std::max<int64_t>(total, 1), &Progress::Clock::now, &ShowOnStandardError,
                         stage, std::move(label));
    }
}

// One frame into its file, as a single render of the view writes it; false when stopped.
bool RenderFrame(const RenderOptions& r, const deep::DeepView& view, int32_t frame,
                 const deep::DeepReference& reference, const deep::SkipTable* skips,
                 const deep::PixelMap& map, StopSignals& stopSignals) {
    render::ViewState v;
    v.nx = r.width;
    v.ny = r.height;
    v.maxit = view.maxit;
    // Every pixel on its own: a deep view is mirrored by no symmetry.
    v.plotMode = render::PlotModeOf(render::LoopFamily::EveryPixel, r.colour);
    const int32_t rows = r.lastRow - r.firstRow + 1;
    // A frame's file carries its view as a single render's does (a PNG's text, an OpenEXR
    // file's attributes); a strip is no such view.
    RenderOptions frameOptions = r;
    // r.file holds the pattern; the writer gets a copy of the options with the frame's own name
    // and radius.
    frameOptions.file = FrameFileName(r.file, frame);
    frameOptions.radius = view.radius;
    const std::unique_ptr<BandOutput> writer = MakeOutput(
        frameOptions, view.maxit, rows, PngStreamsFor(v.nx, rows),
        r.exponentialMap ? surface::PictureText{}
                         : LocationPictureText({view.re, view.im, view.radius, view.maxit},
                                               r.type));
    render::PassControl control;
    // Declared after control and so destroyed before it: the signals let go of the flag while it
    // still exists.
    const Watching watching(stopSignals, control.stop);
    std::optional<Progress> progress;
    StartProgress(progress, r, RowsToCompute(r), Stage::Rows,
                  "Bild " + std::to_string(frame) + " von " + std::to_string(r.firstFrame) + "–" +
                      std::to_string(r.lastFrame) + ": ");
    // The frame of a band (a strip's through its map), with the table where the frames skip.
    const auto frameOf = [&](render::RowBand band) {
        deep::DeepFrame f = r.exponentialMap
                                ? deep::MakeExponentialFrame(view, map, reference, band)
                                : deep::MakeDeepFrame(view, reference, band);
        // Null when every step is asked for.
        f.skip = skips;
        return f;
    };
    BandCounts source;
    source.compute = [&](int32_t* counts, const render::EscapeDetail& detail, render::RowBand band,
                         render::PassControl& c) {
        deep::ComputeDeepCounts(frameOf(band), counts, &c, detail);
    };
    SetColouring(r, view.maxit, true, source);
    if (r.samples > 1) {
        // Every sample on the frames' reference, its frame shifted as a whole (strips take
        // one sample a pixel).
        source.samples = r.samples * r.samples;
        source.computeSample = [&](int32_t sample, int32_t* counts,
                                   const render::EscapeDetail& detail, render::RowBand band,
                                   render::PassControl& c) {
            deep::DeepFrame f = frameOf(band);  // --samples is refused with strips
            const SampleOffset o = SampleOffsetOf(r.samples, sample);
            f.offsetX = o.x;
            f.offsetY = o.y;
            deep::ComputeDeepCounts(f, counts, &c, detail);
        };
    }
    // False after a stop, which makes RenderFrames leave out the remaining frames.
    return RenderBands(v, r.firstRow, r.lastRow, *writer, control, progress ? &*progress : nullptr,
                       source);
}

}  // namespace

std::optional<std::string> FramePatternProblem(std::string_view pattern) {
    // The field itself is not needed here. FrameFileName uses the same parser, so the test and the
    // naming cannot disagree about a pattern.
    Field field;
    return ReadPattern(pattern, field);
}

std::string FrameFileName(std::string_view pattern, int32_t frame) {
    Field field;
    // The returned problem is not looked at: the pattern has to be one that FramePatternProblem
    // accepts.
    ReadPattern(pattern, field);
    std::string number = std::to_string(frame);
    // The width is a minimum, and a longer number is not cut: with "%05d" frame 42 gives 00042 and
    // frame 1234567 stays whole.
    if (static_cast<int>(number.size()) < field.width) {
        number.insert(0, static_cast<std::size_t>(field.width) - number.size(),
                      field.zeros ? '0' : ' ');
    }
    return Literal(pattern.substr(0, field.begin)) + number + Literal(pattern.substr(field.end));
}

std::string FrameRadius(const std::string& radius, const std::string& factor, int32_t frame) {
    // Returned as it was given, so that frame 0 goes through no arithmetic or rounding.
    if (frame == 0) return radius;
    return deep::DecimalTimesPower(radius, factor, frame, kRadiusDigits);
}

std::optional<std::string> RenderFrames(const RenderOptions& r, StopSignals& stopSignals) {
    std::vector<int32_t> pending;
    for (int32_t i = r.firstFrame; i <= r.lastFrame; ++i) {
        // Judged by the name alone, not by what the file holds. Running the same command again
        // thus renders the frames still missing, and a deleted frame is made anew.
        if (access(FrameFileName(r.file, i).c_str(), F_OK) != 0) pending.push_back(i);
    }
    const int64_t all = int64_t{r.lastFrame} - r.firstFrame + 1;
    if (!r.quiet && static_cast<int64_t>(pending.size()) < all) {
        std::fprintf(stderr, "%s: %lld von %lld Bildern sind schon da\n", kProgram,
                     static_cast<long long>(all - static_cast<int64_t>(pending.size())),
                     static_cast<long long>(all));
    }
    // Returns before the reference is computed, so a complete sequence costs no orbit.
    if (pending.empty()) return std::nullopt;

    // Frame 0 is the deepest: its reference serves every frame of the sequence.
    const deep::DeepView deepest{r.re, r.im, r.radius, r.width, r.height, r.maxit};
    // No nucleus is searched for here, so the length is the full iteration limit.
    const int64_t needed = deep::DeepReferenceBytes(r.maxit);
    const int64_t table = r.everyStep ? 0 : deep::SkipTableBytes(r.maxit);
    if (const auto shortfall = ReferenceMemoryShortfall(needed, table)) return *shortfall;
    const int64_t bits = r.exponentialMap
                             ? deep::ExponentialMapPrecisionBits(deepest, r.zoomFactor)
                             : deep::DeepPrecisionBits(deepest);
    std::optional<deep::DeepReference> reference;
    {
        // This flag serves the orbit alone; the skip table and each frame have their own.
        render::PassControl control;
        const Watching watching(stopSignals, control.stop);
        std::optional<Progress> progress;
        StartProgress(progress, r, r.maxit, Stage::ReferenceOrbit);
        reference = deep::ComputeDeepReference(deepest, bits, &control.stop, [&](int64_t done) {
            ReachStage(PipelineStage::ReferenceOrbit);
            if (progress) progress->DoneSoFar(done);
        });
        // A stop gives no message, just as success does; the caller tells them apart through
        // StopSignals.
        if (!reference) return std::nullopt;
        if (progress) progress->Finish();
    }
    // The skips over the shared reference serve every frame too.
    std::optional<deep::SkipTable> skips;
    if (!r.everyStep) {
        render::PassControl control;
        const Watching watching(stopSignals, control.stop);
        skips = deep::ComputeSkipTable(*reference, &control.stop);
        // An empty table means a stop here, since everyStep does not enter this branch.
        if (!skips) return std::nullopt;
    }
    // A strip's places in spacings are the same at every radius.
    const deep::PixelMap map =
        r.exponentialMap ? deep::MakeExponentialMap(deepest, r.zoomFactor) : deep::PixelMap{};
    deep::DeepView view = deepest;
    for (const int32_t frame : pending) {
        // Worked out from the base radius each time, not from the frame before, so rounding does
        // not add up and a later run gets the same radii. The rest of view stays as it is, and
        // with it the middle the shared reference belongs to.
        view.radius = FrameRadius(r.radius, r.zoomFactor, frame);
        if (!RenderFrame(r, view, frame, *reference, skips ? &*skips : nullptr, map,
                         stopSignals)) {
            // Frames already written stay in place, and the next run passes over them.
            return std::nullopt;
        }
        ReachStage(PipelineStage::FrameWritten);
    }
    return std::nullopt;
}

}  // namespace cli
