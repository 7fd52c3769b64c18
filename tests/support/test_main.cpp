#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>

#include "platform/platform.h"
#include "platform/translation.h"

// Every test binary runs inside a real QApplication on the offscreen platform, so that
// widget tests and pure tests share one entry point.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    // Qt wants a private runtime folder and complains on every start without one, as in CI
    // and when the build lists the tests; give it one of this user's own.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QByteArray dir = "/tmp/zazudezizuzazir-runtime-" + QByteArray::number(getuid());
        mkdir(dir.constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", dir);
    }
    QApplication app(argc, argv);
    // Qt's own texts in the test's locale, as the program has them.
    platform::InstallQtTranslation();
    platform::InitLocaleDecimalSeparator();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
