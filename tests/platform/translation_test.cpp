// The program's own message boxes keep their English button texts whatever language Qt's
// translation gives Qt's own texts.
#include "platform/translation.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLocale>
#include <ostream>

#include "platform/platform.h"
#include "support/gui.h"

namespace {

using testing_support::ModalAnswerer;

struct BoxCase {
    const char* name;
    void (*show)();
    QStringList buttons;      // sorted
    const char* renamedByQt;  // a button Qt's German translation names otherwise, if any
};

std::ostream& operator<<(std::ostream& os, const BoxCase& c) { return os << c.name; }

class BoxButtons : public testing::TestWithParam<BoxCase> {};

TEST_P(BoxButtons, KeepTheirEnglishTexts) {
    // Under German, Qt itself names this button otherwise, so a box that left it to Qt
    // would fail here.
    if (QLocale::system().language() == QLocale::German && GetParam().renamedByQt) {
        EXPECT_NE(
            QCoreApplication::translate("QPlatformTheme", GetParam().renamedByQt).toStdString(),
            GetParam().renamedByQt);
    }
    ModalAnswerer boxes;  // answers OK
    QStringList seen;
    boxes.onOpen = [&](QMessageBox& box) {
        for (const QAbstractButton* button : box.buttons()) seen << button->text();
    };
    GetParam().show();
    ASSERT_EQ(boxes.texts().size(), 1);
    seen.sort();
    EXPECT_EQ(seen.join(" | ").toStdString(), GetParam().buttons.join(" | ").toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, BoxButtons,
    testing::Values(
        BoxCase{"Message", [] { platform::ShowMessage("Grafik im Clipboard"); }, {"OK"}, nullptr},
        BoxCase{
            "GeneralError", [] { platform::ShowGeneralError("boom"); }, {"Abort", "OK"}, "Abort"}),
    [](const testing::TestParamInfo<BoxCase>& info) { return std::string(info.param.name); });

// Under C nothing is translated, even when LANGUAGE names a language.
TEST(QtTranslation, NoneUnderTheCLocale) {
    if (QLocale::system().language() != QLocale::C) GTEST_SKIP() << "runs under LC_ALL=C";
    const QByteArray language = qgetenv("LANGUAGE");
    qputenv("LANGUAGE", "de");
    EXPECT_FALSE(platform::InstallQtTranslation());
    qputenv("LANGUAGE", language);
    if (language.isNull()) qunsetenv("LANGUAGE");
    EXPECT_EQ(QCoreApplication::translate("QLineEdit", "&Undo").toStdString(), "&Undo");
}

}  // namespace
