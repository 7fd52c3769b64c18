// Every text of the window readable whatever font the desktop gives the application:
// labels, check box, buttons and group titles fit their controls, the mouse readout fits
// with its longest values, edits show what the program wrote from its first character,
// the Info box shows its newest report, and the size list keeps what is typed into it.
#include <QAbstractItemView>
#include <QFontInfo>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QTextBlock>
#include <QTextLayout>

#include "input/numeric.h"
#include "platform/platform.h"
#include "window_fixture.h"

namespace {

using testing_support::ModalAnswerer;

// The application font set before the window is built; no family: what Qt picks here.
struct FontSetting {
    const char* name;
    const char* family;
    int points;
};

void PrintTo(const FontSetting& f, std::ostream* os) { *os << f.name; }

const FontSetting kFontSettings[] = {
    {"QtDefault", nullptr, 0},
    {"Cantarell11pt", "Cantarell", 11},
    {"NotoSans10pt", "Noto Sans", 10},
};

// Where a control draws its text, in its parent's coordinates.
QRect TextArea(const QWidget& w) {
    QRect inside = w.contentsRect();
    if (auto* b = qobject_cast<const QPushButton*>(&w)) {
        QStyleOptionButton o;
        o.initFrom(b);
        o.text = b->text();
        if (b->autoDefault()) o.features |= QStyleOptionButton::AutoDefaultButton;
        if (b->isDefault()) o.features |= QStyleOptionButton::DefaultButton;
        inside = b->style()->subElementRect(QStyle::SE_PushButtonContents, &o, b);
    } else if (auto* c = qobject_cast<const QCheckBox*>(&w)) {
        QStyleOptionButton o;
        o.initFrom(c);
        o.text = c->text();
        inside = c->style()->subElementRect(QStyle::SE_CheckBoxContents, &o, c);
    }
    return inside.translated(w.pos());
}

QString TextOf(const QWidget& w) {
    if (auto* l = qobject_cast<const QLabel*>(&w)) return l->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(&w)) return b->text();
    return {};
}

QRect TitleArea(const QGroupBox& box) {
    QStyleOptionGroupBox o;
    o.initFrom(&box);
    o.text = box.title();
    o.lineWidth = 1;
    o.textAlignment = box.alignment();
    o.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    return box.style()->subControlRect(QStyle::CC_GroupBox, &o, QStyle::SC_GroupBoxLabel, &box);
}

class TextsFit : public WindowTest, public ::testing::WithParamInterface<FontSetting> {
  protected:
    void SetUp() override {
        appFont_ = QApplication::font();
        if (const char* family = GetParam().family) {
            QApplication::setFont(QFont(QString::fromLatin1(family), GetParam().points));
            ASSERT_EQ(QFontInfo(QApplication::font()).family(), QString::fromLatin1(family))
                << "the font is not installed";
        }
        WindowTest::SetUp();
    }
    void TearDown() override {
        WindowTest::TearDown();
        QApplication::setFont(appFont_);
    }

    // The control's text fits where it draws it, inside its group box, below the box's
    // title, and no other control of the box covers any part of the control.
    void expectReadable(const QWidget& w) {
        SCOPED_TRACE(w.objectName().toStdString() + " \"" + TextOf(w).toStdString() + "\"");
        const QFontMetrics fm(w.font());
        const QRect area = TextArea(w);
        EXPECT_LE(fm.horizontalAdvance(TextOf(w)), area.width());
        EXPECT_LE(fm.height(), area.height());
        auto* box = qobject_cast<const QGroupBox*>(w.parentWidget());
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->contentsRect().contains(area)) << "text beyond the box's frame";
        EXPECT_TRUE(box->rect().contains(w.geometry()));
        EXPECT_FALSE(TitleArea(*box).intersects(w.geometry())) << "over the box's title";
        for (const QWidget* other : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (other == &w || !other->isVisible()) continue;
            EXPECT_FALSE(other->geometry().intersects(w.geometry()))
                << "overlaps " << other->objectName().toStdString();
        }
    }

    // Moves the mouse over the pixel whose readout is the widest the current view gives
    // and checks the label shows all of it.
    void expectWidestReadoutReadable() {
        const QFontMetrics fm(window->LabelMauspos->font());
        const char sep = platform::LocaleDecimalSeparator();
        auto widest = [&](int count, double (*toPlane)(const render::ViewState&, int32_t)) {
            int best = 0, bestWidth = -1;
            for (int i = 0; i < count; ++i) {
                const double v = input::RoundToPowerOfTen(toPlane(render::View, i), -8);
                const int width =
                    fm.horizontalAdvance(QString::fromStdString(input::RealToText(v, sep)));
                if (width > bestWidth) best = i, bestWidth = width;
            }
            return best;
        };
        const int col = widest(render::View.nx, render::PixelToX);
        const int row = widest(render::View.ny, render::PixelToY);
        // A move to where the mouse already is would bring no event.
        moveTo({col + 1, row + 1});
        moveTo({col, row});
        const auto shown = [&](double v) {
            return QString::fromStdString(input::RealToText(input::RoundToPowerOfTen(v, -8), sep));
        };
        ASSERT_EQ(window->LabelMauspos->text(),
                  "Maus: (" + shown(render::PixelToX(render::View, col)) + " | " +
                      shown(render::PixelToY(render::View, row)) + ")");
        expectReadable(*window->LabelMauspos);
    }

    ModalAnswerer boxes;  // a failing step must not hang the run on a message box
    QFont appFont_;
};

TEST_P(TextsFit, TheWindowKeepsItsOwnPixelFont) {
    for (const QWidget* w : window->findChildren<QWidget*>()) {
        // The size list brings its own font; hidden parts (the save dialog) draw nothing.
        if (w == window->CmbBoxAufloesung || window->CmbBoxAufloesung->isAncestorOf(w) ||
            !w->isVisible())
            continue;
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_EQ(QFontInfo(w->font()).pixelSize(), 11);
    }
    EXPECT_EQ(QFontInfo(window->CmbBoxAufloesung->font()).family(),
              QFontInfo(QFont(QStringLiteral("Arial"))).family());
    EXPECT_EQ(QFontInfo(window->CmbBoxAufloesung->font()).pixelSize(), 13);
}

TEST_P(TextsFit, LabelsCheckBoxAndButtonsShowTheirWholeText) {
    for (QWidget* w : std::initializer_list<QWidget*>{
             window->LabelMauspos, window->Labelxa, window->Labelxe, window->Labelya,
             window->Labelye, window->LabelMaxit, window->CheckBoxFarbe, window->btnStart,
             window->btnReset, window->btn1Zu1})
        expectReadable(*w);
}

TEST_P(TextsFit, GroupTitlesFitTheirBoxes) {
    for (const QGroupBox* box : window->findChildren<QGroupBox*>()) {
        SCOPED_TRACE(box->objectName().toStdString());
        const QFontMetrics fm(box->font());
        const QRect title = TitleArea(*box);
        EXPECT_LE(fm.horizontalAdvance(box->title()), title.width());
        EXPECT_LE(fm.height(), title.height());
        EXPECT_TRUE(box->rect().contains(title));
    }
}

TEST_P(TextsFit, TheReadoutShowsItsLongestTextOnTheDefaultView) {
    setView("-2,02", "0,7", "-1,2", "1,2", "20");
    start();
    expectWidestReadoutReadable();
    // The corners as well, where the readout shows the bounds.
    moveTo({0, 0});
    EXPECT_EQ(window->LabelMauspos->text(),
              "Maus: (" + local("-2,02") + " | " + local("1,2") + ")");
    expectReadable(*window->LabelMauspos);
}

TEST_P(TextsFit, TheReadoutShowsItsLongestTextWithEightDecimalsAndSigns) {
    setView("-1,98765432", "-0,12345678", "-1,87654321", "-0,00012345", "20");
    start();
    expectWidestReadoutReadable();
    // Both values negative and with eight decimals: the longest the rounding gives.
    EXPECT_EQ(window->LabelMauspos->text().size(),
              QString("Maus: (-0,12345678 | -1,23456789)").size());
    moveTo({458, 404});
    EXPECT_EQ(window->LabelMauspos->text(),
              "Maus: (" + local("-0,12345678") + " | " + local("-1,87654321") + ")");
    expectReadable(*window->LabelMauspos);
}

// A text the program writes into an edit is shown from its first character.
void ExpectShownFromTheStart(platform::Edit& edit) {
    SCOPED_TRACE(edit.objectName().toStdString() + " \"" + edit.text().toStdString() + "\"");
    EXPECT_EQ(edit.cursorPosition(), 0);
    EXPECT_FALSE(edit.hasSelectedText());
    edit.grab();  // a paint places the text in the field as the user would see it
    const QRect cursor = edit.inputMethodQuery(Qt::ImCursorRectangle).toRect();
    EXPECT_LT(cursor.left(), edit.contentsRect().left() + 8)
        << "the text does not start at the left of the field";
}

TEST_P(TextsFit, EditsShowWhatTheProgramWroteFromItsFirstCharacter) {
    const std::initializer_list<platform::Edit*> bounds = {window->Editxa, window->Editxe,
                                                           window->Editya, window->Editye};
    for (platform::Edit* e : bounds) ExpectShownFromTheStart(*e);
    ExpectShownFromTheStart(*window->EditMaxit);

    setView("-2,02", "0,7", "-1,2", "1,2", "20");
    start();
    // A zoom writes four numbers of fifteen digits.
    drag({37, 51}, {301, 283});
    ASSERT_GE(window->Editxa->text().size(), 15);
    for (platform::Edit* e : bounds) ExpectShownFromTheStart(*e);

    // "1 : 1" writes ye.
    start();
    QTest::mouseClick(window->btn1Zu1, Qt::LeftButton);
    ASSERT_GE(window->Editye->text().size(), 15);
    ExpectShownFromTheStart(*window->Editye);

    // Leaving an edit writes its text back; typing puts the cursor where the user types.
    const QString typed = QStringLiteral("-0.65406113537117912345");
    window->Editxe->setFocus();
    window->Editxe->selectAll();
    QTest::keyClicks(window->Editxe, typed);
    EXPECT_EQ(window->Editxe->cursorPosition(), typed.size());
    window->Editxe->home(false);
    QTest::keyClick(window->Editxe, Qt::Key_End);
    EXPECT_EQ(window->Editxe->cursorPosition(), typed.size()) << "the user's keys move it";
    const QString asTyped = window->Editxe->text();  // with the user's separator
    QTest::keyClick(window->Editxe, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), window->Editya);
    EXPECT_EQ(window->Editxe->text(), asTyped);
    ExpectShownFromTheStart(*window->Editxe);

    // Reset writes all five.
    QTest::keyClicks(window->Editya, "123456789");
    QTest::mouseClick(window->btnReset, Qt::LeftButton);
    for (platform::Edit* e : bounds) ExpectShownFromTheStart(*e);
    ExpectShownFromTheStart(*window->EditMaxit);
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join("|").toStdString();
}

TEST_P(TextsFit, TheInfoBoxShowsTheNewestReportAfterEveryStart) {
    QPlainTextEdit& memo = *window->Memo1;
    setView("-2,02", "0,7", "-1,2", "1,2", "20");
    const auto inView = [&](const QTextBlock& block) {
        return memo.viewport()->rect().contains(memo.cursorRect(QTextCursor(block)));
    };
    for (int run = 1; run <= 6; ++run) {
        SCOPED_TRACE("Start " + std::to_string(run));
        if (run == 5) memo.verticalScrollBar()->setValue(0);  // the user looked back
        start();
        const QTextBlock last = memo.document()->lastBlock();
        EXPECT_TRUE(inView(last));
        // The report's two lines above the empty line that ends it.
        EXPECT_TRUE(inView(last.previous()));
        EXPECT_TRUE(inView(last.previous().previous()));
        EXPECT_EQ(last.previous().text(), "xAchsenSymmetrie");
    }
    ASSERT_EQ(memoLines().size(), 18);
    // No line runs under the scroll bar.
    const QFontMetrics fm(memo.font());
    const int room = memo.viewport()->width() - 2 * int(memo.document()->documentMargin());
    for (const QString& line : memoLines())
        EXPECT_LE(fm.horizontalAdvance(line), room) << line.toStdString();
    // The scroll bar still reaches the first report.
    memo.verticalScrollBar()->setValue(memo.verticalScrollBar()->minimum());
    EXPECT_TRUE(inView(memo.document()->firstBlock()));
    EXPECT_FALSE(inView(memo.document()->lastBlock()));
}

// A report line wider than the Info box (a pass stopped after a long time) goes on in a
// second row instead of running out of sight.
TEST_P(TextsFit, ALineWiderThanTheInfoBoxWraps) {
    QPlainTextEdit& memo = *window->Memo1;
    const QString line = QStringLiteral("Abgebrochen nach 1234567ms");
    ASSERT_GT(QFontMetrics(memo.font()).horizontalAdvance(line), memo.viewport()->width());
    platform::MemoAddLine(memo, line);

    const QTextBlock block = memo.document()->lastBlock();
    ASSERT_EQ(block.text(), line);
    EXPECT_GE(block.layout()->lineCount(), 2);
    EXPECT_EQ(memo.horizontalScrollBar()->maximum(), 0) << "nothing to scroll sideways";
    QTextCursor end(block);
    end.movePosition(QTextCursor::EndOfBlock);
    EXPECT_TRUE(memo.viewport()->rect().contains(memo.cursorRect(end)));
}

// What is typed into the size list stays as typed, leaving it by Tab or Return.
TEST_P(TextsFit, TheSizeListKeepsWhatIsTypedAndPicksNothing) {
    platform::ComboBox& list = *window->CmbBoxAufloesung;
    setView("-2,02", "0,7", "-1,2", "1,2", "20");
    start();
    for (const char* typed : {"1", "17 x 15", "51 X 45"}) {
        for (Qt::Key leave : {Qt::Key_Tab, Qt::Key_Return}) {
            SCOPED_TRACE(std::string(typed) + (leave == Qt::Key_Tab ? " Tab" : " Return"));
            list.lineEdit()->setFocus();
            list.lineEdit()->selectAll();
            QTest::keyClicks(QApplication::focusWidget(), typed);
            EXPECT_EQ(list.currentText(), QString::fromLatin1(typed)) << "completed while typing";
            EXPECT_EQ(list.itemIndex(), -1);
            EXPECT_FALSE(list.view()->isVisible()) << "a list of completions opened";
            QTest::keyClick(QApplication::focusWidget(), leave);

            EXPECT_EQ(list.currentText(), QString::fromLatin1(typed));
            EXPECT_EQ(list.itemIndex(), -1);
            // The change event ran for the typed text: the window took the small size, the
            // picture kept its height and was cleared.
            EXPECT_EQ(render::View.ny, 405);
            EXPECT_EQ(render::View.nx, 459);
            EXPECT_EQ(window->PaintBox1->size(), QSize(459, 405));
            EXPECT_EQ(window->size(), QSize(635, 480));
            EXPECT_TRUE(allWhite(shown()));
        }
    }
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join("|").toStdString();
}

TEST_P(TextsFit, TheOpenSizeListShowsEntriesSixteenPixelsHigh) {
    platform::ComboBox& list = *window->CmbBoxAufloesung;
    list.setFocus();
    QTest::keyClick(&list, Qt::Key_F4);
    QAbstractItemView* view = list.view();
    ASSERT_TRUE(view->isVisible());
    const QFontMetrics fm(view->font());
    for (int i = 0; i < list.count(); ++i) {
        SCOPED_TRACE(list.itemText(i).toStdString());
        const QRect entry = view->visualRect(view->model()->index(i, 0));
        EXPECT_EQ(entry.height(), 16);
        EXPECT_LE(fm.height(), entry.height());
        EXPECT_LE(fm.horizontalAdvance(list.itemText(i)), entry.width());
    }
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_FALSE(view->isVisible());
    // Each entry also fits the text field once it is chosen (two pixels of margin a side).
    const QFontMetrics fieldFont(list.lineEdit()->font());
    for (int i = 0; i < list.count(); ++i)
        EXPECT_LE(fieldFont.horizontalAdvance(list.itemText(i)),
                  list.lineEdit()->contentsRect().width() - 4)
            << list.itemText(i).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Fonts, TextsFit, ::testing::ValuesIn(kFontSettings),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
