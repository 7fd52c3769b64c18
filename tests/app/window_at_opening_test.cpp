// The window as it opens: geometry, controls, texts, tab order and the white picture.
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtEndian>

#include "window_fixture.h"

namespace {

// geometry() leaves out the window frame, so 635 x 480 is the client area. The caption must start
// with the fixed name and a blank and have at least one more character, whose content is left
// open.
TEST_F(WindowTest, OpensAtItsPlaceWithItsSizeAndCaption) {
    EXPECT_EQ(window->geometry(), QRect(278, 35, 635, 480));
    EXPECT_TRUE(window->windowTitle().startsWith(QStringLiteral("Zazudezizuzazir ")));
    EXPECT_GT(window->windowTitle().size(), QStringLiteral("Zazudezizuzazir ").size());
}

// The name has two uses: it is the object name to search for and the name of the generated test. A
// new row therefore needs a control whose object name is unique and made of letters, digits or
// underscores.
struct Placement {
    const char* name;
    const char* parent;        // nullptr: the window itself
    QRect clientRect;          // relative to the parent's client area
    bool sizedByText = false;  // labels and the check box keep only the top-left corner
};

// WindowTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class ControlPlacement : public WindowTest, public ::testing::WithParamInterface<Placement> {};

TEST_P(ControlPlacement, SitsWhereTheLayoutPutsIt) {
    const Placement& p = GetParam();
    // findChild searches all levels below the window, so a control inside the wrong group box is
    // found too. The parent check below catches that.
    QWidget* w = window->findChild<QWidget*>(QString::fromLatin1(p.name));
    ASSERT_NE(w, nullptr) << p.name;
    const QString parentName = p.parent ? QString::fromLatin1(p.parent) : QStringLiteral("Form1");
    // Positions in Qt are relative to the parent widget, so the rectangle means nothing under
    // another parent and the test ends here.
    ASSERT_EQ(w->parentWidget()->objectName(), parentName);
    // A group box's client area starts below its caption, inside its frame.
    const QPoint client = p.parent ? QPoint(2, 18) : QPoint(0, 0);
    // For these controls the width and height in the table are not compared, since the size of a
    // text depends on the font. LabelMauspos at {432, 8} must stand at (434, 26), with whatever
    // size its hint gives.
    if (p.sizedByText) {
        EXPECT_EQ(w->pos(), p.clientRect.translated(client).topLeft()) << p.name;
        EXPECT_EQ(w->size(), w->sizeHint()) << p.name << " has the size of its text";
    } else {
        // Example: btnStart has {37, 8, 75, 25} in the table and must report {39, 26, 75, 25}. A
        // direct child of the window, such as PaintBox1, is compared without an offset.
        EXPECT_EQ(w->geometry(), p.clientRect.translated(client)) << p.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layout, ControlPlacement,
    ::testing::Values(Placement{"GrBoxSteuerung", nullptr, {4, 2, 628, 62}},
                      Placement{"btnStart", "GrBoxSteuerung", {37, 8, 75, 25}},
                      Placement{"btnReset", "GrBoxSteuerung", {208, 8, 75, 25}},
                      Placement{"CheckBoxFarbe", "GrBoxSteuerung", {128, 11, 51, 19}, true},
                      Placement{"LabelMauspos", "GrBoxSteuerung", {432, 8, 76, 15}, true},
                      Placement{"SpeedButtonSave", "GrBoxSteuerung", {320, 11, 23, 22}},
                      Placement{"SpeedButtonGrfInsClipboard", "GrBoxSteuerung", {360, 11, 23, 22}},
                      Placement{"GrBoxAufloesung", nullptr, {4, 70, 160, 56}},
                      Placement{"CmbBoxAufloesung", "GrBoxAufloesung", {32, 4, 112, 24}},
                      Placement{"PaintBox1", nullptr, {170, 70, 459, 405}},
                      Placement{"GrBoxBildbereich", nullptr, {4, 126, 160, 160}},
                      Placement{"Editxa", "GrBoxBildbereich", {32, 2, 115, 23}},
                      Placement{"Editxe", "GrBoxBildbereich", {32, 28, 115, 23}},
                      Placement{"Editya", "GrBoxBildbereich", {32, 54, 115, 23}},
                      Placement{"Editye", "GrBoxBildbereich", {32, 80, 115, 23}},
                      Placement{"btn1Zu1", "GrBoxBildbereich", {80, 112, 43, 20}},
                      Placement{"Labelxa", "GrBoxBildbereich", {4, 8, 26, 15}, true},
                      Placement{"Labelxe", "GrBoxBildbereich", {4, 32, 26, 15}, true},
                      Placement{"Labelya", "GrBoxBildbereich", {4, 56, 26, 15}, true},
                      Placement{"Labelye", "GrBoxBildbereich", {4, 84, 26, 15}, true},
                      Placement{"GrBoxIterationstiefe", nullptr, {4, 290, 160, 54}},
                      Placement{"EditMaxit", "GrBoxIterationstiefe", {83, 5, 37, 23}},
                      Placement{"LabelMaxit", "GrBoxIterationstiefe", {30, 8, 44, 15}, true},
                      Placement{"GrBoxInfo", nullptr, {4, 349, 160, 126}},
                      Placement{"Memo1", "GrBoxInfo", {2, 0, 154, 100}}),
    [](const auto& info) { return std::string(info.param.name); });

// Numbers with a decimal comma pass through local(), because the window shows them with the
// separator of the user's locale. Whole numbers and captions are compared as written.
TEST_F(WindowTest, ShowsTheTextsOfTheLayout) {
    EXPECT_EQ(window->GrBoxSteuerung->title(), "Steuerung");
    // The umlaut takes two bytes in UTF-8, so the literal must be decoded as such to become one
    // character.
    EXPECT_EQ(window->GrBoxAufloesung->title(), QString::fromUtf8("Auflösung"));
    EXPECT_EQ(window->GrBoxBildbereich->title(), "Bildbereich");
    EXPECT_EQ(window->GrBoxIterationstiefe->title(), "Iterationstiefe");
    EXPECT_EQ(window->GrBoxInfo->title(), "Info");
    EXPECT_EQ(window->btnStart->text(), "Start");
    EXPECT_EQ(window->btnReset->text(), "Reset");
    EXPECT_EQ(window->btn1Zu1->text(), "1 : 1");
    EXPECT_EQ(window->CheckBoxFarbe->text(), "farbig");
    EXPECT_FALSE(window->CheckBoxFarbe->isChecked());
    EXPECT_EQ(window->LabelMauspos->text(), "xMaus  yMaus");
    EXPECT_EQ(window->Labelxa->text(), "xa = ");
    EXPECT_EQ(window->LabelMaxit->text(), "Maxit = ");
    EXPECT_EQ(window->Editxa->text(), local("-2,02"));
    EXPECT_EQ(window->Editxe->text(), local("0,7"));
    EXPECT_EQ(window->Editya->text(), local("-1,2"));
    EXPECT_EQ(window->Editye->text(), local("1,2"));
    EXPECT_EQ(window->EditMaxit->text(), "500");
    EXPECT_TRUE(window->Memo1->toPlainText().isEmpty());
    EXPECT_EQ(window->Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // Compared character for character, including the two blanks at the end.
    EXPECT_EQ(window->btn1Zu1->toolTip(), "setzt ye so, dass die Grafik 1:1 ist  ");
    EXPECT_EQ(window->SpeedButtonGrfInsClipboard->toolTip(), "ins Clipboard");
    EXPECT_TRUE(window->SpeedButtonSave->toolTip().isEmpty());
    EXPECT_TRUE(window->PaintBox1->toolTip().isEmpty());
}

// Each entry is 17 x 15 times the same factor in both directions, which keeps the proportions:
// factor 27 gives 17 * 27 = 459 and 15 * 27 = 405.
TEST_F(WindowTest, SizeListHoldsTheTenSizesWithTheDefaultSelected) {
    const QStringList expected = {"17 x 15",     "51 x 45",    "119 x 105", "221 x 195",
                                  "323 x 285",   "459 x 405",  "629 x 555", "833 x 735",
                                  "1173 x 1035", "1377 x 1215"};
    QStringList entries;
    for (int i = 0; i < window->CmbBoxAufloesung->count(); ++i)
        entries << window->CmbBoxAufloesung->itemText(i);
    // Comparing whole lists checks number, order and spelling at once.
    EXPECT_EQ(entries, expected);
    // The index counts from 0, so 5 is the sixth entry, 459 x 405. The picture area in the layout
    // table and the first back buffer have the same size; a new default has to change all of them.
    EXPECT_EQ(window->CmbBoxAufloesung->itemIndex(), 5);
    EXPECT_EQ(window->CmbBoxAufloesung->currentText(), "459 x 405");
}

TEST_F(WindowTest, GlyphsAre24By24BitmapsOnIconOnlyButtons) {
    for (const char* name : {":/glyphs/save.bmp", ":/glyphs/clipboard.bmp"}) {
        QFile file(QString::fromLatin1(name));
        // A path that begins with ":/" names a resource built into the program, so this fails if
        // the glyph was not linked in.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        const QByteArray bmp = file.readAll();
        // BMP fields are little-endian and not all aligned to their size. qFromLittleEndian reads
        // from such addresses on any host. The offset is not checked, which is why the size is
        // asserted before the first read.
        auto u32 = [&](int at) { return qFromLittleEndian<quint32>(bmp.constData() + at); };
        auto u16 = [&](int at) { return qFromLittleEndian<quint16>(bmp.constData() + at); };
        // 14 bytes of file header, 40 of information header and 24 * 24 pixels of 4 bytes: 54 +
        // 2304 = 2358.
        ASSERT_EQ(bmp.size(), 2358) << name;
        EXPECT_TRUE(bmp.startsWith("BM"));
        // The header repeats the length of the file.
        EXPECT_EQ(u32(2), 2358u);
        EXPECT_EQ(u32(14), 40u);   // information header
        EXPECT_EQ(u32(18), 24u);   // width
        EXPECT_EQ(u32(22), 24u);   // height, positive: bottom-up
        EXPECT_EQ(u16(28), 32u);   // bits per pixel
        EXPECT_EQ(u32(30), 0u);    // uncompressed
        EXPECT_EQ(u32(38), 100u);  // pixels per metre
        EXPECT_EQ(u32(42), 100u);
        // The pixels start at byte 54, and the fourth byte of each is its alpha, which must be
        // opaque. The last round has i = 2354 and reads byte 2357, the end of the file. The cast
        // is needed because a signed char would hold 255 as -1.
        for (int i = 54; i < bmp.size(); i += 4) ASSERT_EQ(quint8(bmp[i + 3]), 255) << i;
    }
    for (QToolButton* b : {window->SpeedButtonSave, window->SpeedButtonGrfInsClipboard}) {
        EXPECT_TRUE(b->text().isEmpty());
        EXPECT_EQ(b->iconSize(), QSize(24, 24));
        // QIcon may return a smaller pixmap than requested but does not enlarge one, so the full
        // size shows that the glyph was loaded unshrunk.
        EXPECT_EQ(b->icon().pixmap(24, 24).size(), QSize(24, 24));
        // This is also why neither button appears in the tab order tested below.
        EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
    }
}

TEST_F(WindowTest, TabVisitsTheControlsInOrderAndWrapsAround) {
    // btnStart stands at both ends: 11 Tab presses visit the other ten controls and come back. The
    // last step has to leave Memo1; a text box that took Tab as input would keep the focus and
    // fail it.
    const std::vector<QWidget*> order = {
        window->btnStart, window->btnReset,  window->CheckBoxFarbe, window->CmbBoxAufloesung,
        window->Editxa,   window->Editxe,    window->Editya,        window->Editye,
        window->btn1Zu1,  window->EditMaxit, window->Memo1,         window->btnStart};
    window->btnStart->setFocus();
    // Without this start every later step would be compared with the wrong control.
    ASSERT_TRUE(window->btnStart->hasFocus());
    for (size_t i = 1; i < order.size(); ++i) {
        // The key goes to whichever widget has the focus now, as from a real keyboard. After a
        // wrong step the walk goes on from there, so one misplaced control can fail several steps.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        // The size list's text field holds the focus on behalf of the list.
        if (focus && focus->parentWidget() == window->CmbBoxAufloesung)
            focus = focus->parentWidget();
        EXPECT_EQ(focus, order[i])
            << "step " << i << " got " << (focus ? focus->objectName().toStdString() : "none");
    }
}

// Relies on the resets in SetUp, since the back buffer and the view outlive a window. The zeros
// show that opening the window does not read the edits into the view, although they already hold
// texts.
TEST_F(WindowTest, StartsWithAWhitePictureAndNoViewValues) {
    EXPECT_EQ(surface::BackBuffer.size(), QSize(459, 405));
    EXPECT_TRUE(allWhite(surface::BackBuffer));
    EXPECT_EQ(shown().size(), QSize(459, 405));
    EXPECT_TRUE(allWhite(shown()));
    EXPECT_EQ(render::View.maxit, 0);
    EXPECT_EQ(render::View.nx, 0);
    EXPECT_EQ(render::View.xa, 0.0);
}

TEST_F(WindowTest, RepaintShowsTheBackBufferWithoutRendering) {
    // The value carries an opaque alpha, which rgbAt masks off in the comparisons below.
    surface::BackBuffer.setPixel(10, 20, 0xFF123456);
    // Writing to the back buffer alone must not reach the screen, otherwise the repaint would
    // prove nothing.
    EXPECT_EQ(rgbAt(shown(), 10, 20), 0xFFFFFFu);
    // repaint() paints before it returns. update() would only queue the painting, and the next
    // check could come too early.
    window->PaintBox1->repaint();
    EXPECT_EQ(rgbAt(shown(), 10, 20), 0x123456u);
    EXPECT_TRUE(memoLines().isEmpty());
}

}  // namespace
