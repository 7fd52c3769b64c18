// The command-line mode: one picture of any size rendered into a file, without a window
// and without a display, from the same view preparation, counts, colours and file writers
// as the window's Start and save. Also what the program says when the window cannot open.
#pragma once

#include <string>
#include <vector>

#include "cli/command_line_options.h"

namespace cli {

// Runs the command-line mode and returns the exit status: 0 done, 1 the render or a write
// failed, 2 bad arguments. Interrupted by SIGINT, SIGTERM or SIGHUP it removes what it was
// writing, says "abgebrochen" and ends by that signal. Messages and progress go to standard
// error, --help and --version to standard output. Makes no application object.
int RunCommandLine(const std::vector<std::string>& args);

// Whether the window has a display to open on: the platform chosen by -platform or
// QT_QPA_PLATFORM (Qt's default when neither is given) needs none, or DISPLAY,
// WAYLAND_DISPLAY or -display names one. The variables are passed in (nullptr: not set).
bool WindowHasDisplay(const std::vector<std::string>& args, const char* qpaPlatform,
                      const char* display, const char* waylandDisplay);

// Says on standard error that the window needs a display and how to render without one;
// returns the exit status, 1.
int ReportNoDisplay();

}  // namespace cli
