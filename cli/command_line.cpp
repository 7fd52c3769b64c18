/*
 * Carries one command-line call from its arguments to an exit status. RunCommandLine turns a
 * UsageError into status 2 and leaves the rest to Run, which prints help or version or hands the
 * options to Render. Render chooses between a frame sequence, a deep view and a view in doubles,
 * and turns exceptions into a Failure; RenderDeep adds the reference orbit, the skip table and the
 * check of samples. A stopped render returns no Failure, just as a finished one does, so Run has
 * to ask StopSignals before it reads the result. WindowHasDisplay and ReportNoDisplay stand apart
 * from this path and serve the window.
 */
#include "cli/command_line.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

#include "cli/band_output.h"
#include "cli/command_line_colouring.h"
#include "cli/command_line_frames.h"
#include "cli/command_line_pipeline.h"
#include "cli/command_line_progress.h"
#include "cli/command_line_signals.h"
#include "cli/command_line_testing.h"
#include "cli/command_line_verify.h"
#include "cli/deep_memory.h"
#include "cli/location.h"
#include "deep/deep.h"
#include "deep/skip.h"
#include "platform/error.h"
#include "surface/picture_file.h"

namespace cli {

namespace {

constexpr const char* kProgram = "zazudezizuzazir";

// The arithmetic's errors in the command line's words.
std::string ArithmeticReason(const platform::Error& e) {
    switch (e.kind()) {
        case platform::ErrorKind::DivisionByZero:
            return "Division durch null";
        case platform::ErrorKind::InvalidOperation:
            return "ungültige Gleitkommaoperation";
        case platform::ErrorKind::Overflow:
            return "Gleitkommaüberlauf";
        case platform::ErrorKind::Message:
        case platform::ErrorKind::File:
            break;
    }
    const std::string_view what = e.what();
    return what.empty() ? "unbekannter Fehler" : std::string(what);
}

std::string FileMessage(const platform::FileError& e) {
    // A system error of 0 is taken to mean that encoding failed, not the operating system, and the
    // error's own reason goes in brackets. With ENOSPC, for instance, strerror supplies the reason
    // instead.
    const std::string reason = e.systemError() != 0
                                   ? std::string(std::strerror(e.systemError()))
                                   : "das Bild lässt sich nicht kodieren (" + e.reason() + ")";
    return "kann \"" + e.path() + "\" nicht schreiben: " + reason;
}

// Standard output for --help and --version; a failed write is an error (status 1).
int PrintOut(const std::string& text) {
    // Cleared first, so that a value left by an earlier call is not reported as the cause.
    errno = 0;
    const bool written = std::fputs(text.c_str(), stdout) >= 0;
    // fputs may just fill the buffer, so a full disk can show up as late as the flush. fflush
    // stands first in the condition and so runs even when fputs failed.
    if (std::fflush(stdout) == 0 && written && !std::ferror(stdout)) return 0;
    // A stream can be marked bad without errno being set; EIO then keeps the message from naming
    // success.
    const int error = errno != 0 ? errno : EIO;
    std::fprintf(stderr, "%s: kann nicht auf die Standardausgabe schreiben: %s\n", kProgram,
                 std::strerror(error));
    return 1;
}

void ShowOnStandardError(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

// What went wrong, and the exit status it gives.
struct Failure {
    int status = 1;
    std::string message;
};

// Shows the progress of the stage where the render wants it.
void StartProgress(std::optional<Progress>& progress, const RenderOptions& r, int64_t total,
                   Stage stage) {
    // The old display goes even when no new one is wanted; callers then find an empty optional and
    // skip their updates.
    progress.reset();
    if (WantsProgress(r.quiet, STDERR_FILENO)) {
        progress.emplace(std::max<int64_t>(total, 1), &Progress::Clock::now, &ShowOnStandardError,
                         stage);
    }
}

// Checks the samples of a written deep picture; a failure when one differs.
std::optional<Failure> Check(const RenderOptions& r, const deep::DeepView& view,
                             const std::vector<Sample>& samples, std::atomic<bool>& stop) {
    std::optional<Progress> progress;
    StartProgress(progress, r, static_cast<int64_t>(samples.size()), Stage::Check);
    const CheckResult result = CheckSamples(view, samples, stop, [&] {
        ReachStage(PipelineStage::Checking);
        if (progress) progress->RowDone();
    });
    // A stopped check is no failure: Run learns of the signal from StopSignals.
    if (result.stopped) return std::nullopt;
    if (progress) progress->Finish();
    progress.reset();
    std::fprintf(
        stderr,
        "%s: Prüfung von %zu Pixeln in voller Genauigkeit: %lld stimmen, %lld empfindlich, "
        "%lld unsicher, %lld weichen ab\n",
        kProgram, samples.size(), static_cast<long long>(result.agree),
        static_cast<long long>(result.sensitive), static_cast<long long>(result.uncertain),
        static_cast<long long>(result.differ));
    // Sensitive and uncertain pixels are reported above but do not fail the check; a single
    // differing pixel does.
    if (result.differ == 0) return std::nullopt;
    const Sample& s = result.firstDiffering;
    // Status 3 tells Run that the picture itself is in place, so that it still writes the location
    // file.
    return Failure{3, "Pixel in Spalte " + std::to_string(s.col) + ", Zeile " +
                          std::to_string(s.row) + " weicht ab: im Bild " + std::to_string(s.count) +
                          " Iterationen, in voller Genauigkeit " +
                          std::to_string(result.exactCount) + " (die Datei ist geschrieben)"};
}

// A deep view: its reference orbit, the bands from it, then the check.
std::optional<Failure> RenderDeep(const RenderOptions& r, StopSignals& stopSignals) {
    const deep::DeepView view{r.re, r.im, r.radius, r.width, r.height, r.maxit};
    const int64_t bits = deep::DeepPrecisionBits(view);
    render::PassControl control;
    stopSignals.Watch(&control.stop);
    const int32_t rows = r.lastRow - r.firstRow + 1;
    // A row on the real axis under a middle off it has a reference of its own, at the
    // middle's real part, where the rows rendered hold it.
    const std::optional<int32_t> axis = deep::AxisRow(view);
    // When the axis row lies outside the rows rendered, neither its memory nor its orbit is asked
    // for.
    const bool axisRow = axis && *axis >= r.firstRow && *axis <= r.lastRow;
    std::unique_ptr<BandOutput> writer;
    std::optional<deep::DeepReference> reference;
    std::optional<deep::DeepReference> axisReference;
    {
        std::optional<Progress> progress;
        StartProgress(progress, r, view.maxit, Stage::ReferenceOrbit);
        // Holds progress by reference, so it keeps working when the display is replaced between
        // the search and the orbit.
        const auto report = [&](int64_t done) {
            ReachStage(PipelineStage::ReferenceOrbit);
            if (progress) progress->DoneSoFar(done);
        };
        // The reference's memory follows its length: one period at a nucleus, else the limit.
        deep::DeepNucleusSearch search;
        if (!r.referenceAtMiddle) search = deep::FindDeepNucleus(view, bits, &control.stop, report);
        if (search.stopped) return std::nullopt;
        // Points into search, which therefore has to live until the reference is computed.
        const deep::DeepNucleus* nucleus = search.nucleus ? &*search.nucleus : nullptr;
        const int64_t length = nucleus != nullptr ? nucleus->period : view.maxit;
        // The axis reference has no period to rely on and is counted with the full limit. With a
        // period of 1200 and a limit of 1000000, the sum covers one reference of 1200 steps and
        // one of 1000000.
        const int64_t needed = deep::DeepReferenceBytes(length) +
                               (axisRow ? deep::DeepReferenceBytes(view.maxit) : 0);
        // The skip table comes on top of the reference, unless every step is asked for.
        const int64_t table = r.everyStep ? 0 : deep::SkipTableBytes(length);
        // Checked before the output is made and before the orbit starts, so a shortfall ends the
        // render without a writer.
        if (const auto shortfall = ReferenceMemoryShortfall(needed, table)) {
            return Failure{1, *shortfall};
        }
        // A PNG of a deep view carries its location, so that --location reads it back; the
        // window writes no deep views, so its pictures and the command line's stay alike.
        writer = MakeOutput(r, view.maxit, rows, PngStreamsFor(r.width, rows),
                            LocationPictureText({r.re, r.im, r.radius, r.maxit}, r.type));
        if (nucleus != nullptr) {
            progress.reset();
            // The search counted towards the iteration limit, the orbit at a nucleus counts
            // towards its period, so the display starts again with the new total.
            StartProgress(progress, r, nucleus->period, Stage::ReferenceOrbit);
        }
        reference = deep::ComputeDeepReference(view, bits, &control.stop, report, nucleus);
        // Empty after a stop; without a reference no frame can be built.
        if (!reference) return std::nullopt;
        if (progress) progress->Finish();
    }
    if (axisRow) {
        // At the middle's real part, not at a nucleus: its orbit must stay real.
        std::optional<Progress> progress;
        StartProgress(progress, r, view.maxit, Stage::ReferenceOrbit);
        axisReference = deep::ComputeDeepReference(
            deep::AxisView(view), bits, &control.stop, [&](int64_t done) {
                ReachStage(PipelineStage::ReferenceOrbit);
                if (progress) progress->DoneSoFar(done);
            });
        if (!axisReference) return std::nullopt;
        if (progress) progress->Finish();
    }
    render::ViewState v;
    // No bounds are set: the callbacks below take their positions from the deep frame, and v gives
    // the pipeline the size, the limit and the plot mode.
    v.nx = r.width;
    v.ny = r.height;
    v.maxit = view.maxit;
    // Every pixel on its own: a deep view is mirrored by no symmetry.
    v.plotMode = render::PlotModeOf(render::LoopFamily::EveryPixel, r.colour);
    std::optional<deep::SkipTable> skips;
    if (!r.everyStep) {
        skips = deep::ComputeSkipTable(*reference, &control.stop);
        // A missing table means a stop here, not a render without skips; everyStep leaves skips
        // empty by not entering this branch.
        if (!skips) return std::nullopt;
    }
    std::optional<Progress> progress;
    // A row counts once for every sample: 600 rows with r.samples of 3 make 5400.
    StartProgress(progress, r, RowsToCompute(r), Stage::Rows);
    SampleChooser chooser(r.verify, r.width, r.firstRow, r.lastRow, view.maxit, r.colour);
    // The frame of a band, with the table where the render skips.
    const auto frameOf = [&](render::RowBand band) {
        deep::DeepFrame frame =
            deep::MakeDeepFrame(view, *reference, band, axisReference ? &*axisReference : nullptr);
        // The frame keeps a pointer into skips, so the table has to stay in place until
        // RenderBands has returned.
        if (skips) frame.skip = &*skips;
        return frame;
    };
    BandCounts source;
    source.compute = [&](int32_t* counts, const render::EscapeDetail& detail, render::RowBand band,
                         render::PassControl& c) {
        deep::ComputeDeepCounts(frameOf(band), counts, &c, detail);
    };
    SetColouring(r, view.maxit, true, source);
    if (r.samples > 1) {
        // Every sample on the same reference, its frame shifted as a whole.
        source.samples = r.samples * r.samples;
        source.computeSample = [&](int32_t sample, int32_t* counts,
                                   const render::EscapeDetail& detail, render::RowBand band,
                                   render::PassControl& c) {
            deep::DeepFrame frame = frameOf(band);
            const SampleOffset o = SampleOffsetOf(r.samples, sample);
            frame.offsetX = o.x;
            frame.offsetY = o.y;
            deep::ComputeDeepCounts(frame, counts, &c, detail);
        };
    }
    if (r.verify > 0) {
        // The chooser sees the counts of the render itself, so the check judges the numbers the
        // picture was made from.
        source.computed = [&](const int32_t* counts, const render::EscapeDetail&,
                              render::RowBand band) {
            chooser.See(counts, band);
        };
    }
    // False after a stop; the check is then left out, since the chooser may not have seen every
    // row.
    if (!RenderBands(v, r.firstRow, r.lastRow, *writer, control, progress ? &*progress : nullptr,
                     source)) {
        return std::nullopt;
    }
    progress.reset();
    if (r.verify == 0) return std::nullopt;
    std::vector<Sample> samples = chooser.Samples();
    ReachSamples(samples);
    return Check(r, view, samples, control.stop);
}

// Renders and writes the picture; the failure, nothing when done or stopped.
std::optional<Failure> Render(const RenderOptions& r, StopSignals& stopSignals) {
    try {
        // Asked first: when frames are wanted the sequence is rendered, whatever r.deep says.
        if (r.frames > 0) {
            const std::optional<std::string> message = RenderFrames(r, stopSignals);
            stopSignals.Watch(nullptr);
            if (message) return Failure{1, *message};
            return std::nullopt;
        }
        if (r.deep) {
            std::optional<Failure> failure = RenderDeep(r, stopSignals);
            stopSignals.Watch(nullptr);
            return failure;
        }
        const render::ViewState v =
            render::MakeView(r.width, r.height, r.maxit, r.xa, r.xe, r.ya, r.ye, r.colour);
        const int32_t rows = r.lastRow - r.firstRow + 1;
        const std::unique_ptr<BandOutput> writer =
            MakeOutput(r, v.maxit, rows, PngStreamsFor(v.nx, rows));
        std::optional<Progress> progress;
        StartProgress(progress, r, RowsToCompute(r), Stage::Rows);
        render::PassControl control;
        stopSignals.Watch(&control.stop);
        // Its compute stays unset, unlike in RenderDeep: with one sample a pixel the counts are
        // left to RenderBands and v.
        BandCounts source;
        SetColouring(r, v.maxit, true, source);
        if (r.samples > 1) {
            source.samples = r.samples * r.samples;
            source.computeSample = [&](int32_t sample, int32_t* counts,
                                       const render::EscapeDetail& detail, render::RowBand band,
                                       render::PassControl& c) {
                const render::ViewState shifted = SampleView(v, SampleOffsetOf(r.samples, sample));
                render::ComputeCounts(render::PlotParamsOf(shifted), counts, band, &c, detail);
            };
        }
        // The result is not looked at: a stop is noticed by Run, which asks StopSignals.
        RenderBands(v, r.firstRow, r.lastRow, *writer, control, progress ? &*progress : nullptr,
                    source);
        stopSignals.Watch(nullptr);
        return std::nullopt;
    } catch (const platform::FileError& e) {
        stopSignals.Watch(nullptr);
        return Failure{1, FileMessage(e)};
    } catch (const platform::Error& e) {
        stopSignals.Watch(nullptr);
        return Failure{1, "Berechnung fehlgeschlagen: " + ArithmeticReason(e)};
    } catch (const std::bad_alloc&) {
        stopSignals.Watch(nullptr);
        return Failure{1, "zu wenig Speicher"};
    } catch (const std::system_error& e) {
        // std::thread throws std::system_error when the system grants no further thread, for
        // example at a process limit.
        stopSignals.Watch(nullptr);
        return Failure{
            1, std::string("kann keinen Thread starten: ") + std::strerror(e.code().value())};
    } catch (const std::exception& e) {
        // Handlers are tried in order. This one stands last because std::exception would also take
        // std::bad_alloc and std::system_error, and their own messages would be lost.
        stopSignals.Watch(nullptr);
        return Failure{1, std::string("Fehler: ") + e.what()};
    }
}

int Run(const std::vector<std::string>& args) {
    // A UsageError from here passes through to RunCommandLine before signals are handled or a
    // picture is begun.
    const Request request = ParseArguments(args);
    if (request.kind == Request::Kind::Help) return PrintOut(HelpText());
    if (request.kind == Request::Kind::Version) {
        return PrintOut(std::string(kProgram) + " " + ZAZ_VERSION + "\n");
    }
    // In place before the temporary file exists.
    StopSignals stopSignals;
    const std::optional<Failure> failure = Render(request.render, stopSignals);
    // Asked before failure is looked at: a stopped render returns nothing, as a finished one does,
    // and would otherwise be taken for success.
    if (stopSignals.Caught() != 0) {
        std::fprintf(stderr, "%s: abgebrochen\n", kProgram);
        return stopSignals.ReRaise();
    }
    // The location once the picture is in place (also when the check found a pixel that
    // differs: the picture stays written then too).
    std::optional<Failure> locationFailure;
    if (!request.render.saveLocation.empty() && (!failure || failure->status == 3)) {
        try {
            WriteLocationFile(request.render.saveLocation, request.render.locationText);
        } catch (const platform::FileError& e) {
            locationFailure = Failure{1, FileMessage(e)};
        }
    }
    // A failure of the render or the check decides the status; the location file's own failure
    // counts when there is no other.
    if (failure) {
        std::fprintf(stderr, "%s: %s\n", kProgram, failure->message.c_str());
        return failure->status;
    }
    if (locationFailure) {
        std::fprintf(stderr, "%s: %s\n", kProgram, locationFailure->message.c_str());
        return locationFailure->status;
    }
    return 0;
}

// A variable set to the empty string counts as not set.
bool Set(const char* variable) { return variable != nullptr && *variable != '\0'; }

bool NeedsDisplay(std::string_view platform) {
    // Cuts off the parameters after a colon, so "xcb:a=b" is judged as "xcb". Without a colon find
    // gives npos and the whole name stays.
    platform = platform.substr(0, platform.find(':'));
    // An empty name stands for Qt's default, which is taken to need a display. The prefix test
    // also catches names such as "wayland-egl".
    return platform.empty() || platform == "xcb" || platform.rfind("wayland", 0) == 0;
}

}  // namespace

int RunCommandLine(const std::vector<std::string>& args) {
    try {
        return Run(args);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "%s: %s\n%s: Hilfe mit --help\n", kProgram, e.message.c_str(),
                     kProgram);
        return 2;
    }
}

bool WindowHasDisplay(const std::vector<std::string>& args, const char* qpaPlatform,
                      const char* display, const char* waylandDisplay) {
    // The command line goes over the environment: -platform replaces what the variable gave, and
    // the last one given wins.
    std::string platforms = Set(qpaPlatform) ? qpaPlatform : "";
    // Both options need a value after them, so the last argument is not looked at: a trailing
    // -platform or -display has no effect.
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "-platform" || args[i] == "--platform") platforms = args[i + 1];
        if (args[i] == "-display" || args[i] == "--display") return true;
    }
    if (Set(display) || Set(waylandDisplay)) return true;
    // A list separated by ";" is tried in order: one platform without a display suffices.
    std::size_t from = 0;
    for (;;) {
        const std::size_t end = platforms.find(';', from);
        // At the last entry end is npos, and substr cuts the oversized length to what is left. For
        // "wayland;offscreen" the first entry ends at 7 and needs a display, the second starts at
        // 8 and needs none, so the answer is true.
        if (!NeedsDisplay(std::string_view(platforms).substr(from, end - from))) return true;
        if (end == std::string::npos) return false;
        from = end + 1;
    }
}

int ReportNoDisplay() {
    std::fprintf(stderr,
                 "%s: das Fenster braucht eine Anzeige, aber weder DISPLAY noch WAYLAND_DISPLAY "
                 "ist gesetzt; ein Bild ohne Fenster rechnet %s --render DATEI, mehr mit --help\n",
                 kProgram, kProgram);
    return 1;
}

}  // namespace cli
