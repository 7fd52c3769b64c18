// The command-line mode: one picture of any size rendered into a file, without a window
// and without a display. Same view preparation, counts, colours and file writers as the
// window's Start and save.
#pragma once

#include <string>
#include <vector>

namespace app {

// Whether the arguments (program name excluded) ask for the command-line mode: one of
// its options is among them. Otherwise the window starts.
bool WantsCommandLineMode(const std::vector<std::string>& args);

// Runs the command-line mode and returns the exit status: 0 done, 1 the render or the
// write failed, 2 bad arguments. Messages and progress go to standard error, --help to
// standard output. Makes no application object.
int RunCommandLine(const std::vector<std::string>& args);

}  // namespace app
