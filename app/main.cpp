#include <QApplication>

#include "app/uMandelbrot.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    platform::InitLocaleDecimalSeparator();
    TForm1 window;
    window.show();
    return app.exec();
}
