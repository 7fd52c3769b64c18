#include <QApplication>
#include <clocale>
#include <string>
#include <vector>

#include "app/batch.h"
#include "app/uMandelbrot.h"
#include "platform/platform.h"
#include "platform/translation.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (app::WantsCommandLineMode(args)) {
        // No application object: the command line needs no display. The system's error
        // texts follow the user's language.
        std::setlocale(LC_ALL, "");
        return app::RunCommandLine(args);
    }
    QApplication app(argc, argv);
    platform::InstallQtTranslation();
    platform::InitLocaleDecimalSeparator();
    TForm1 window;
    window.show();
    return app.exec();
}
