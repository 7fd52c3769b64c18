// Qt's own texts on the real window follow the user's language: the context menus of the
// edits and of the Info box, the save dialog's labels and buttons. The texts the window
// sets itself (the save dialog's title) stay as they are.
#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <ostream>
#include <vector>

#include "app/window_fixture.h"

namespace {

bool GermanSession() { return QLocale::system().language() == QLocale::German; }
bool CSession() { return QLocale::system().language() == QLocale::C; }

// Qt's texts as the installed translators give them: German under a German locale, the
// English source under C. Checks that a German session really has them translated, so
// that the comparison with the widgets cannot pass on English by accident.
QStringList QtTexts(const char* context, const std::vector<const char*>& sources) {
    QStringList texts;
    for (const char* source : sources) {
        const QString text = QCoreApplication::translate(context, source);
        if (GermanSession()) {
            EXPECT_NE(text.toStdString(), source) << context;
        }
        if (CSession()) {
            EXPECT_EQ(text.toStdString(), source) << context;
        }
        texts << text;
    }
    return texts;
}

// The entries of a menu as shown, without the shortcut after the tab.
QStringList EntryTexts(const QMenu& menu) {
    QStringList texts;
    for (const QAction* action : menu.actions())
        if (!action->isSeparator()) texts << action->text().section(QLatin1Char('\t'), 0, 0);
    return texts;
}

struct MenuCase {
    const char* control;
    QWidget* (*widget)(TForm1&);
    const char* context;  // Qt's translation context of the menu's entries
};

std::ostream& operator<<(std::ostream& os, const MenuCase& c) { return os << c.control; }

class ContextMenu : public WindowTest, public testing::WithParamInterface<MenuCase> {};

// A right click through the window system, as a user's, opens the control's menu.
TEST_P(ContextMenu, OffersQtsTextsInTheUsersLanguage) {
    QWidget* control = GetParam().widget(*window);
    const QPoint at = control->mapTo(window.get(), control->rect().center());
    QTest::mouseClick(handle(), Qt::RightButton, {}, at);
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 5000));
    QPointer<QMenu> menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);

    const QStringList expected = QtTexts(
        GetParam().context, {"&Undo", "&Redo", "Cu&t", "&Copy", "&Paste", "Delete", "Select All"});
    EXPECT_EQ(EntryTexts(*menu).join(" | ").toStdString(), expected.join(" | ").toStdString());
    menu->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return menu.isNull(); }, 5000));
}

INSTANTIATE_TEST_SUITE_P(
    Controls, ContextMenu,
    testing::Values(MenuCase{"Editxa", [](TForm1& w) -> QWidget* { return w.Editxa; }, "QLineEdit"},
                    MenuCase{"EditMaxit", [](TForm1& w) -> QWidget* { return w.EditMaxit; },
                             "QLineEdit"},
                    MenuCase{"Memo1", [](TForm1& w) -> QWidget* { return w.Memo1->viewport(); },
                             "QWidgetTextControl"}),
    [](const testing::TestParamInfo<MenuCase>& info) { return std::string(info.param.control); });

// What the save dialog shows while it is open; it is then cancelled.
struct DialogSeen {
    QString title;
    QStringList labels;
    QStringList buttons;
};

TEST_F(WindowTest, SaveDialogHasQtsTextsAndItsOwnTitle) {
    DialogSeen seen;
    bool opened = false;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || opened) return;
        opened = true;
        seen.title = dialog->windowTitle();
        for (const QLabel* label : dialog->findChildren<QLabel*>())
            if (!label->text().isEmpty()) seen.labels << label->text();
        if (const auto* box = dialog->findChild<QDialogButtonBox*>())
            for (const QAbstractButton* button : box->buttons()) seen.buttons << button->text();
        dialog->reject();
    });
    watch.start();
    QTest::mouseClick(window->SpeedButtonSave, Qt::LeftButton);
    ASSERT_TRUE(opened);

    EXPECT_EQ(seen.title.toStdString(), "Save file as");
    for (const QString& label :
         QtTexts("QFileDialog", {"Look in:", "File &name:", "Files of type:"}))
        EXPECT_TRUE(seen.labels.contains(label))
            << label.toStdString() << " not in " << seen.labels.join(" | ").toStdString();
    seen.buttons.sort();
    QStringList buttons = QtTexts("QFileDialog", {"&Save"}) + QtTexts("QPlatformTheme", {"Cancel"});
    buttons.sort();
    EXPECT_EQ(seen.buttons.join(" | ").toStdString(), buttons.join(" | ").toStdString());
}

}  // namespace
