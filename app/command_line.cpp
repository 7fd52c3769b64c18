/*
 * Carries one command-line run from its arguments to an exit status, and decides whether a window
 * could open at all. RunCommandLine turns a usage error into status 2; below it, Run answers help
 * and version itself and passes any other request to Render, which hands failures back as text.
 * The StopSignals object made in Run outlives the render, and Render lends it the stop flag of the
 * current pass.
 */
#include "app/command_line.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>

#include "app/command_line_pipeline.h"
#include "app/command_line_progress.h"
#include "app/command_line_signals.h"
#include "app/view_texts.h"
#include "platform/error.h"
#include "surface/picture_file.h"

namespace app {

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
        // These kinds carry their own text, so they fall out of the switch to what() below.
        case platform::ErrorKind::File:
            break;
    }
    const std::string_view what = e.what();
    return what.empty() ? "unbekannter Fehler" : std::string(what);
}

std::string FileMessage(const platform::FileError& e) {
    // A system error of 0 means that no system call is to blame, so the error's own reason is
    // shown instead of strerror's text.
    const std::string reason = e.systemError() != 0
                                   ? std::string(std::strerror(e.systemError()))
                                   : "das Bild lässt sich nicht kodieren (" + e.reason() + ")";
    return "kann \"" + e.path() + "\" nicht schreiben: " + reason;
}

// Standard output for --help and --version; a failed write is an error (status 1).
int PrintOut(const std::string& text) {
    // Cleared first, so that an errno left by an earlier call is not reported as the cause.
    errno = 0;
    const bool written = std::fputs(text.c_str(), stdout) >= 0;
    // fputs may only fill the buffer; a full disk or closed pipe can show up as late as the flush,
    // so both results and the stream's error flag count.
    if (std::fflush(stdout) == 0 && written && !std::ferror(stdout)) return 0;
    const int error = errno != 0 ? errno : EIO;
    std::fprintf(stderr, "%s: kann nicht auf die Standardausgabe schreiben: %s\n", kProgram,
                 std::strerror(error));
    return 1;
}

void ShowOnStandardError(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

// Renders and writes the picture; the message of a failure, nothing when done or stopped.
std::optional<std::string> Render(const RenderOptions& r, StopSignals& stopSignals) {
    try {
        render::ViewState v;
        // The decimal separator is a fixed point here, whatever the user's locale says.
        ReadView({r.maxit, r.xa, r.xe, r.ya, r.ye}, '.', r.width, r.height, r.colour, v);
        // Both ends are included: rows 100 to 199 make a file 100 rows high, which may be only a
        // part of the view's height.
        const int32_t rows = r.lastRow - r.firstRow + 1;
        surface::PictureWriter writer(r.type, r.file, v.nx, rows, PngStreamsFor(v.nx, rows));
        std::optional<Progress> progress;
        if (WantsProgress(r.quiet, STDERR_FILENO)) {
            progress.emplace(int64_t{r.lastRow} - r.firstRow + 1, &Progress::Clock::now,
                             &ShowOnStandardError);
        }
        render::PassControl control;
        stopSignals.Watch(&control.stop);
        RenderBands(v, r.firstRow, r.lastRow, writer, control, progress ? &*progress : nullptr);
        // control lives only in this block, so the watch ends before the return destroys the flag
        // it points to.
        stopSignals.Watch(nullptr);
        return std::nullopt;
    } catch (const platform::FileError& e) {
        stopSignals.Watch(nullptr);
        return FileMessage(e);
    } catch (const platform::Error& e) {
        stopSignals.Watch(nullptr);
        return "Berechnung fehlgeschlagen: " + ArithmeticReason(e);
    } catch (const std::bad_alloc&) {
        stopSignals.Watch(nullptr);
        return "zu wenig Speicher";
    } catch (const std::system_error& e) {
        stopSignals.Watch(nullptr);
        return std::string("kann keinen Thread starten: ") + std::strerror(e.code().value());
    } catch (const std::exception& e) {
        stopSignals.Watch(nullptr);
        // std::bad_alloc and std::system_error derive from std::exception, so this handler has to
        // stay behind theirs.
        return std::string("Fehler: ") + e.what();
    }
}

int Run(const std::vector<std::string>& args) {
    const Request request = ParseArguments(args);
    if (request.kind == Request::Kind::Help) return PrintOut(HelpText());
    if (request.kind == Request::Kind::Version) {
        return PrintOut(std::string(kProgram) + " " + ZAZ_VERSION + "\n");
    }
    // In place before the temporary file exists.
    StopSignals stopSignals;
    const std::optional<std::string> failure = Render(request.render, stopSignals);
    // Asked before the failure text: a stopped render may come back with or without one, and a
    // stop is reported as such either way.
    if (stopSignals.Caught() != 0) {
        std::fprintf(stderr, "%s: abgebrochen\n", kProgram);
        return stopSignals.ReRaise();
    }
    if (failure) {
        std::fprintf(stderr, "%s: %s\n", kProgram, failure->c_str());
        return 1;
    }
    return 0;
}

// A variable that is set but empty counts as unset.
bool Set(const char* variable) { return variable != nullptr && *variable != '\0'; }

// Options after a colon are cut off, and the prefix test also covers names such as "wayland-egl".
// An empty name means the default platform and counts as needing a display.
bool NeedsDisplay(std::string_view platform) {
    platform = platform.substr(0, platform.find(':'));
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
    // The -platform option replaces the variable's value, and the last one given wins. An option
    // without a value after it is ignored.
    std::string platforms = Set(qpaPlatform) ? qpaPlatform : "";
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "-platform" || args[i] == "--platform") platforms = args[i + 1];
        if (args[i] == "-display" || args[i] == "--display") return true;
    }
    if (Set(display) || Set(waylandDisplay)) return true;
    // A list separated by ";" is tried in order: one platform without a display suffices.
    std::size_t from = 0;
    // "xcb;offscreen" fails on xcb, then goes on at index 4 and returns true for offscreen; "xcb"
    // alone finds no separator and returns false.
    for (;;) {
        const std::size_t end = platforms.find(';', from);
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

}  // namespace app
