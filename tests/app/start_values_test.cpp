// The one table of start-up values: the form description agrees with it, and the window
// and Reset show it (the command line's defaults and help: tests/cli).
#include "cli/start_values.h"

#include <gtest/gtest.h>

#include <QString>
#include <QWidget>
#include <string_view>

#include "platform/platform.h"
#include "window_fixture.h"

namespace {

using cli::kPictureHeights;
using cli::kStartValues;

// A string_view need not end in a zero byte, so the length goes along; the cast is there because
// Qt counts sizes in a signed type.
QString Latin1(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// The form as its description builds it, before the window touches anything.
TEST(FormDescription, HoldsTheStartUpValues) {
    // setupUi makes the controls children of form, which deletes them with itself; ui only holds
    // pointers to them.
    QWidget form;
    Ui_TForm1 ui;
    ui.setupUi(&form);
    EXPECT_EQ(ui.Editxa->text(), Latin1(kStartValues.xa));
    EXPECT_EQ(ui.Editxe->text(), Latin1(kStartValues.xe));
    EXPECT_EQ(ui.Editya->text(), Latin1(kStartValues.ya));
    EXPECT_EQ(ui.Editye->text(), Latin1(kStartValues.ye));
    EXPECT_EQ(ui.EditMaxit->text(), Latin1(kStartValues.maxit));
    EXPECT_EQ(ui.CmbBoxAufloesung->currentIndex(), kStartValues.sizeIndex);
    EXPECT_EQ(ui.CheckBoxFarbe->isChecked(), kStartValues.colour);
    // The table lists heights alone; PictureWidthFor gives the width that goes with each.
    const int32_t height = kPictureHeights[kStartValues.sizeIndex];
    EXPECT_EQ(ui.PaintBox1->size(), QSize(cli::PictureWidthFor(height), height));
}

// Every entry of the size list names the size of the table.
TEST(FormDescription, SizeListNamesTheTablesSizes) {
    QWidget form;
    Ui_TForm1 ui;
    ui.setupUi(&form);
    // ASSERT rather than EXPECT, because with a longer list the loop would leave the extra entries
    // unchecked.
    ASSERT_EQ(ui.CmbBoxAufloesung->count(), cli::kPictureSizeCount);
    for (int i = 0; i < cli::kPictureSizeCount; ++i) {
        EXPECT_EQ(ui.CmbBoxAufloesung->itemText(i),
                  QStringLiteral("%1 x %2")
                      .arg(cli::PictureWidthFor(kPictureHeights[i]))
                      .arg(kPictureHeights[i]))
            << "entry " << i;
    }
}

class StartValuesInTheWindow : public WindowTest {
  protected:
    // The size index is left to the callers, since opening and Reset are held to different
    // constants.
    void expectStartTexts() {
        // The window's bounds are compared through DefaultViewText, while the bare form above
        // holds them as the table spells them; maxit is the same in both.
        EXPECT_EQ(window->Editxa->text(), DefaultViewText(kStartValues.xa));
        EXPECT_EQ(window->Editxe->text(), DefaultViewText(kStartValues.xe));
        EXPECT_EQ(window->Editya->text(), DefaultViewText(kStartValues.ya));
        EXPECT_EQ(window->Editye->text(), DefaultViewText(kStartValues.ye));
        EXPECT_EQ(window->EditMaxit->text(), Latin1(kStartValues.maxit));
        EXPECT_EQ(window->CheckBoxFarbe->isChecked(), kStartValues.colour);
    }
};

TEST_F(StartValuesInTheWindow, ShownWhenTheWindowOpens) {
    expectStartTexts();
    EXPECT_EQ(window->CmbBoxAufloesung->itemIndex(), kStartValues.sizeIndex);
}

TEST_F(StartValuesInTheWindow, WrittenBackByReset) {
    // Each text differs from its start value and the check box is inverted, so a control that
    // Reset skips is noticed.
    setView("1", "2", "3", "4", "77");
    window->CheckBoxFarbe->setChecked(!kStartValues.colour);
    QTest::mouseClick(window->btnReset, Qt::LeftButton);
    expectStartTexts();
    EXPECT_EQ(window->CmbBoxAufloesung->itemIndex(), cli::kResetSizeIndex);
}

}  // namespace
