// The controls on their own: labels and check boxes follow their text, an edit shows what
// the program writes from its start, the combo box never completes.
#include "platform/controls.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QTest>

namespace {

// A size in pixels, unlike one in points, does not depend on the resolution of the screen.
QFont PixelFont(int pixels) {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixels);
    return font;
}

// Each kind of self-sizing control, written through its own class.
template <typename Control>
class FitsItsText : public ::testing::Test {};

using SelfSizing = ::testing::Types<platform::Label, platform::CheckBox>;
TYPED_TEST_SUITE(FitsItsText, SelfSizing);

TYPED_TEST(FitsItsText, OnEveryTextAndFontKeepingItsCorner) {
    QWidget parent;
    parent.setFont(PixelFont(11));
    TypeParam control(&parent);
    // The size given here is replaced as soon as the text is set; the position has to survive each
    // change below.
    control.setGeometry(30, 40, 20, 15);
    control.setText(QStringLiteral("Maus: (-0,12345678 | -1,23456789)"));
    const QSize longText = control.size();
    EXPECT_EQ(control.pos(), QPoint(30, 40));
    EXPECT_EQ(longText, control.sizeHint());
    // Equality with `sizeHint` would also hold for a hint that is too small, so the width of the
    // text is measured separately.
    EXPECT_GE(control.contentsRect().width(),
              QFontMetrics(control.font()).horizontalAdvance(control.text()));

    control.setText(QStringLiteral("x"));
    EXPECT_LT(control.width(), longText.width()) << "shrinks with its text";
    EXPECT_EQ(control.pos(), QPoint(30, 40));

    parent.setFont(PixelFont(20));  // reaches the control by inheritance
    // The parent is not shown and no event loop runs in between, so the control has to have
    // resized by the time `setFont` returns.
    EXPECT_EQ(control.size(), control.sizeHint());
    EXPECT_GT(control.height(), longText.height()) << "grows with its font";
    EXPECT_EQ(control.pos(), QPoint(30, 40));
}

TEST(Edit, ShowsWhatTheProgramWritesFromItsStartAndLeavesTypingAlone) {
    QWidget window;
    platform::Edit edit(&window);
    edit.setGeometry(0, 0, 60, 23);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    edit.setFocus();

    QTest::keyClicks(&edit, "-0,654061135371179");
    // 18 is the length of the typed text, so the cursor stands behind the last character.
    EXPECT_EQ(edit.cursorPosition(), 18) << "typing is not affected";

    // Also the same text again: the cursor goes back to the start.
    edit.setText(edit.text());
    EXPECT_EQ(edit.cursorPosition(), 0);
    edit.setText(QStringLiteral("1,64705882352941"));
    EXPECT_EQ(edit.cursorPosition(), 0);
    EXPECT_FALSE(edit.hasSelectedText());

    // The cursor stands at the start after `setText`; without End the 7 would land in front. The
    // 16 characters and the 7 give position 17.
    QTest::keyClick(&edit, Qt::Key_End);
    QTest::keyClicks(&edit, "7");
    EXPECT_EQ(edit.text(), "1,647058823529417");
    EXPECT_EQ(edit.cursorPosition(), 17);
}

TEST(ComboBox, TypedTextIsNeitherCompletedNorPicked) {
    QWidget window;
    platform::ComboBox list(&window);
    list.addItems({QStringLiteral("17 x 15"), QStringLiteral("51 x 45")});
    // Starts on the other entry, so that an index left at 1 and a pick of entry 0 can both be told
    // from the expected -1. `OnChange` is set afterwards, so this call does not count.
    list.setItemIndex(1);
    int changes = 0;
    list.OnChange = [&] { ++changes; };
    QLineEdit other(&window);
    other.move(0, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    EXPECT_EQ(list.completer(), nullptr);
    list.lineEdit()->setFocus();
    // With everything selected, the first typed character replaces the old text in a single
    // change.
    list.lineEdit()->selectAll();
    QTest::keyClicks(list.lineEdit(), "17 x 15");
    // Return and the loss of focus are the moments at which an editable combo box in Qt deals with
    // its typed text, so both are tried.
    QTest::keyClick(list.lineEdit(), Qt::Key_Return);
    other.setFocus();

    EXPECT_EQ(list.currentText(), "17 x 15");
    EXPECT_EQ(list.itemIndex(), -1) << "the text spells an entry, but nobody picked it";
    EXPECT_EQ(changes, 7) << "one change per typed character, none on leaving";
}

TEST(ComboBox, EntriesHaveTheirFixedHeightWhateverTheFont) {
    QWidget window;
    // Set before the list is created, so the list inherits it; rows that followed the font would
    // grow with it.
    window.setFont(PixelFont(30));
    platform::ComboBox list(&window);
    list.addItems({QStringLiteral("17 x 15"), QStringLiteral("51 x 45")});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The popup has to be open so that the view has laid out its rows and `visualRect` has heights
    // to report.
    list.showPopup();
    QAbstractItemView* view = list.view();
    ASSERT_TRUE(view->isVisible());
    for (int i = 0; i < list.count(); ++i)
        EXPECT_EQ(view->visualRect(view->model()->index(i, 0)).height(),
                  platform::ComboBox::kEntryHeight);
    list.hidePopup();
}

}  // namespace
