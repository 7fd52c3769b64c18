/*
 * Chooses between a run without a window and the Qt window before an application object exists.
 * The decimal separator is set up before the window, whose constructor already writes its start
 * values with it.
 */
#include <QApplication>
#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/uMandelbrot.h"
#include "cli/command_line.h"
#include "platform/platform.h"
#include "platform/translation.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (cli::WantsCommandLineMode(args) ||
        !cli::WindowHasDisplay(args, std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"),
                               std::getenv("WAYLAND_DISPLAY"))) {
        // No application object: the command line needs no display. The system's error
        // texts follow the user's language.
        std::setlocale(LC_ALL, "");
        // Two conditions lead here, so the options are asked again; without one, only the missing
        // display is reported.
        return cli::WantsCommandLineMode(args) ? cli::RunCommandLine(args) : cli::ReportNoDisplay();
    }
    QApplication app(argc, argv);
    platform::InstallQtTranslation();
    platform::InitLocaleDecimalSeparator();
    TForm1 window;
    window.show();
    return app.exec();
}
