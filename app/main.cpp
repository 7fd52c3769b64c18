/*
 * Decides from the arguments and the display variables whether to run without a window or to open
 * the form, and returns the exit code of the path taken.
 */
#include <QApplication>
#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/uMandelbrot.h"
#include "platform/platform.h"
#include "platform/translation.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (app::WantsCommandLineMode(args) ||
        !app::WindowHasDisplay(args, std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"),
                               std::getenv("WAYLAND_DISPLAY"))) {
        // No application object: the command line needs no display. The system's error
        // texts follow the user's language.
        std::setlocale(LC_ALL, "");
        return app::WantsCommandLineMode(args) ? app::RunCommandLine(args) : app::ReportNoDisplay();
    }
    QApplication app(argc, argv);
    platform::InstallQtTranslation();
    // Must come before the window, whose constructor writes start values such as -2,02 with the
    // user's separator.
    platform::InitLocaleDecimalSeparator();
    TForm1 window;
    window.show();
    return app.exec();
}
