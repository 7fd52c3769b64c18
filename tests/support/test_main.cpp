#include <gtest/gtest.h>

#include <QApplication>

#include "platform/platform.h"

// Every test binary runs inside a real QApplication on the offscreen platform, so that
// widget tests and pure tests share one entry point.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    platform::InitLocaleDecimalSeparator();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
