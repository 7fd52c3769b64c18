// Reset, "1 : 1" and the picture-size list, driven through the real controls.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <vector>

#include "input/numeric.h"
#include "platform/platform.h"
#include "window_fixture.h"

namespace {

using testing_support::ModalAnswerer;

struct SizeEntry {
    int index;
    const char* text;
    int nx, ny;
    QSize client;
};

// The size list as the user sees it, with the window each entry gives.
const SizeEntry kSizes[] = {
    {0, "17 x 15", 17, 15, {635, 480}},           {1, "51 x 45", 51, 45, {635, 480}},
    {2, "119 x 105", 119, 105, {635, 480}},       {3, "221 x 195", 221, 195, {635, 480}},
    {4, "323 x 285", 323, 285, {635, 480}},       {5, "459 x 405", 459, 405, {635, 480}},
    {6, "629 x 555", 629, 555, {804, 630}},       {7, "833 x 735", 833, 735, {1008, 810}},
    {8, "1173 x 1035", 1173, 1035, {1348, 1110}}, {9, "1377 x 1215", 1377, 1215, {1552, 1290}},
};

bool allBlack(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (rgbAt(image, x, y) != 0) return false;
    return true;
}

// Records the sizes the window and the picture area take, in the order they take them.
class ResizeLog : public QObject {
  public:
    ResizeLog(QWidget* window, QWidget* picture) : window_(window), picture_(picture) {
        window->installEventFilter(this);
        picture->installEventFilter(this);
    }
    struct Step {
        const QObject* who;
        QSize size;
        bool operator==(const Step&) const = default;
    };
    std::vector<Step> steps;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize && (watched == window_ || watched == picture_))
            steps.push_back({watched, static_cast<QResizeEvent*>(event)->size()});
        return false;
    }

  private:
    QWidget* window_;
    QWidget* picture_;
};

std::ostream& operator<<(std::ostream& os, const ResizeLog::Step& s) {
    return os << (s.who ? s.who->objectName().toStdString() : "?") << " " << s.size.width() << "x"
              << s.size.height();
}

void PrintTo(const SizeEntry& e, std::ostream* os) { *os << e.text; }

class CommandsTest : public WindowTest {
  protected:
    platform::ComboBox& list() { return *window->CmbBoxAufloesung; }

    // Opens the list with F4 and clicks the entry, as a user with the mouse would.
    void pickWithMouse(int index) {
        list().setFocus();
        QTest::keyClick(&list(), Qt::Key_F4);
        QAbstractItemView* view = list().view();
        ASSERT_TRUE(view->isVisible()) << "the drop-down did not open";
        const QRect item = view->visualRect(view->model()->index(index, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
        ASSERT_FALSE(view->isVisible());
    }

    // Steps through the closed list with the arrow keys.
    void stepWithKeys(Qt::Key key, int times = 1) {
        list().setFocus();
        for (int i = 0; i < times; ++i) QTest::keyClick(QApplication::focusWidget(), key);
    }

    // A picture that is not white: with maxit 1 every point counts as inside.
    void startBlackPicture() {
        setView("-2,02", "0,7", "-1,2", "1,2", "1");
        start();
        ASSERT_TRUE(allBlack(surface::BackBuffer));
    }

    void expectSize(const SizeEntry& e) {
        EXPECT_EQ(render::View.nx, e.nx);
        EXPECT_EQ(render::View.ny, e.ny);
        EXPECT_EQ(window->size(), e.client);
        EXPECT_EQ(window->PaintBox1->geometry(), QRect(170, 70, e.nx, e.ny));
        EXPECT_EQ(surface::BackBuffer.size(), QSize(e.nx, e.ny));
        EXPECT_EQ(shown().size(), QSize(e.nx, e.ny));
        EXPECT_TRUE(allWhite(surface::BackBuffer));
        EXPECT_TRUE(allWhite(shown()));
        EXPECT_EQ(list().itemIndex(), e.index);
        EXPECT_EQ(list().currentText(), QString::fromLatin1(e.text));
    }
};

// Reset

TEST_F(CommandsTest, ResetRightAfterStartUpOnlyChangesTheListAndTheCheckBox) {
    ModalAnswerer boxes;
    QTest::mouseClick(window->CheckBoxFarbe, Qt::LeftButton);
    ASSERT_TRUE(window->CheckBoxFarbe->isChecked());

    QTest::mouseClick(window->btnReset, Qt::LeftButton);

    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_EQ(window->Editxa->text(), local("-2,02"));
    EXPECT_EQ(window->Editxe->text(), local("0,7"));
    EXPECT_EQ(window->Editya->text(), local("-1,2"));
    EXPECT_EQ(window->Editye->text(), local("1,2"));
    EXPECT_EQ(window->EditMaxit->text(), "500");
    EXPECT_EQ(list().currentText(), "119 x 105");
    EXPECT_EQ(list().itemIndex(), 2);
    EXPECT_FALSE(window->CheckBoxFarbe->isChecked());
    // The size command did not run: no view size, the window and picture as they were.
    EXPECT_EQ(render::View.nx, 0);
    EXPECT_EQ(render::View.ny, 0);
    EXPECT_EQ(window->size(), QSize(635, 480));
    EXPECT_EQ(window->PaintBox1->geometry(), QRect(170, 70, 459, 405));
    EXPECT_EQ(surface::BackBuffer.size(), QSize(459, 405));
    EXPECT_TRUE(allWhite(surface::BackBuffer));
    EXPECT_TRUE(allWhite(shown()));
    EXPECT_TRUE(memoLines().isEmpty());
    EXPECT_EQ(window->LabelMauspos->text(), "xMaus  yMaus");
}

TEST_F(CommandsTest, ResetAfterALargerRenderKeepsTheSizeAndTheNextStartUsesTheDefaults) {
    ModalAnswerer boxes;
    pickWithMouse(6);
    setView("-1", "0,5", "-0,5", "0,75", "40");
    QTest::mouseClick(window->CheckBoxFarbe, Qt::LeftButton);
    start();
    ASSERT_FALSE(allWhite(surface::BackBuffer));
    // A readout, so that Reset can be seen to leave it alone.
    QTest::mouseMove(window->windowHandle(), window->PaintBox1->mapTo(window.get(), QPoint(3, 4)));
    const QString label = window->LabelMauspos->text();
    ASSERT_TRUE(label.startsWith("Maus: (")) << label.toStdString();
    const QStringList memo = memoLines();
    const render::ViewState before = render::View;

    QTest::mouseClick(window->btnReset, Qt::LeftButton);

    EXPECT_EQ(list().currentText(), "119 x 105");
    EXPECT_EQ(window->size(), QSize(804, 630));
    EXPECT_EQ(window->PaintBox1->geometry(), QRect(170, 70, 629, 555));
    EXPECT_EQ(surface::BackBuffer.size(), QSize(629, 555));
    EXPECT_TRUE(allWhite(surface::BackBuffer));
    EXPECT_TRUE(allWhite(shown())) << "the white picture is shown at once";
    EXPECT_FALSE(window->CheckBoxFarbe->isChecked());
    EXPECT_EQ(window->Editxa->text(), local("-2,02"));
    EXPECT_EQ(window->EditMaxit->text(), "500");
    // Writing the texts stores no view value.
    EXPECT_EQ(render::View.xa, before.xa);
    EXPECT_EQ(render::View.xe, before.xe);
    EXPECT_EQ(render::View.ya, before.ya);
    EXPECT_EQ(render::View.ye, before.ye);
    EXPECT_EQ(render::View.maxit, before.maxit);
    EXPECT_EQ(render::View.nx, 629);
    EXPECT_EQ(render::View.ny, 555);
    EXPECT_EQ(memoLines(), memo);
    EXPECT_EQ(window->LabelMauspos->text(), label);

    start();
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join("|").toStdString();
    EXPECT_EQ(render::View.xa, -2.02);
    EXPECT_EQ(render::View.xe, 0.7);
    EXPECT_EQ(render::View.ya, -1.2);
    EXPECT_EQ(render::View.ye, 1.2);
    EXPECT_EQ(render::View.maxit, 500);
    EXPECT_EQ(render::View.nx, 629);
    EXPECT_EQ(render::View.ny, 555);
    EXPECT_EQ(render::View.plotMode, 1) << "black and white again";
}

// "1 : 1"

class OneToOneOnEverySize : public CommandsTest, public ::testing::WithParamInterface<SizeEntry> {};

TEST_P(OneToOneOnEverySize, GivesOnePointTwoOnTheDefaultView) {
    const SizeEntry& e = GetParam();
    ModalAnswerer boxes;
    pickWithMouse(e.index);
    setView("-2,02", "0,7", "-1,2", "1,2", "20");
    start();
    window->Editye->setText(local("9"));  // shown as it is, never stored
    const QImage picture = surface::BackBuffer.copy();
    const QStringList memo = memoLines();

    QTest::mouseClick(window->btn1Zu1, Qt::LeftButton);

    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join("|").toStdString();
    // ye = ya + ny * (xe - xa) / nx, and 2.72 * 15 / 17 = 2.4.
    EXPECT_EQ(window->Editye->text(), local("1,2"));
    EXPECT_EQ(render::View.ye, 1.2);
    EXPECT_EQ(render::View.xa, -2.02);
    EXPECT_EQ(render::View.xe, 0.7);
    EXPECT_EQ(render::View.ya, -1.2);
    EXPECT_EQ(window->Editxa->text(), local("-2,02"));
    // Nothing is rendered or repainted.
    EXPECT_EQ(surface::BackBuffer, picture);
    EXPECT_EQ(shown(), picture);
    EXPECT_EQ(memoLines(), memo);
}

INSTANTIATE_TEST_SUITE_P(Sizes, OneToOneOnEverySize, ::testing::ValuesIn(kSizes),
                         [](const auto& info) {
                             return "Entry" + std::to_string(info.param.index);
                         });

TEST_F(CommandsTest, OneToOneAfterResetUsesTheViewOfTheLastStart) {
    ModalAnswerer boxes;
    setView("-2", "1", "-1", "1", "20");
    start();
    QTest::mouseClick(window->btnReset, Qt::LeftButton);
    ASSERT_EQ(window->Editye->text(), local("1,2"));

    QTest::mouseClick(window->btn1Zu1, Qt::LeftButton);

    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join("|").toStdString();
    // -1 + 405 * 3 / 459 = 28/17, with 15 significant digits.
    EXPECT_EQ(window->Editye->text(), local("1,64705882352941"));
    EXPECT_EQ(render::View.ye, -1.0 + 1215.0 / 459.0);
    EXPECT_EQ(window->Editxa->text(), local("-2,02")) << "the Reset texts stay";
    EXPECT_EQ(render::View.xa, -2.0);
}

// A value typed into a bound edit, the button clicked right after.
struct TypedBeforeOneToOne {
    const char* edit;
    const char* keys;
    double stored;
    double ye;
    const char* shown;
};

void PrintTo(const TypedBeforeOneToOne& t, std::ostream* os) {
    *os << t.edit << " '" << t.keys << "'";
}

class OneToOneAfterTyping : public CommandsTest,
                            public ::testing::WithParamInterface<TypedBeforeOneToOne> {};

TEST_P(OneToOneAfterTyping, UsesTheValueTypedJustBefore) {
    const TypedBeforeOneToOne& t = GetParam();
    ModalAnswerer boxes;
    setView("-2,02", "0,7", "-1,2", "1,2", "20");
    start();
    auto* edit = window->findChild<platform::Edit*>(QString::fromLatin1(t.edit));
    ASSERT_NE(edit, nullptr);
    QTest::mouseClick(edit, Qt::LeftButton);
    edit->selectAll();
    QTest::keyClicks(edit, t.keys);

    QTest::mouseClick(window->btn1Zu1, Qt::LeftButton);

    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join("|").toStdString();
    const double stored = QByteArray(t.edit) == "Editxa" ? render::View.xa : render::View.ya;
    EXPECT_EQ(stored, t.stored) << "the exit ran before the click";
    EXPECT_EQ(render::View.ye, t.ye);
    EXPECT_EQ(window->Editye->text(), local(t.shown));
    EXPECT_EQ(QApplication::focusWidget(), window->btn1Zu1);
}

// ye = ya + 405 * (xe - xa) / 459 with the typed value in place; a point typed into a
// real edit counts as the decimal separator.
INSTANTIATE_TEST_SUITE_P(
    Edits, OneToOneAfterTyping,
    ::testing::Values(TypedBeforeOneToOne{"Editxa", "-2", -2.0, 1.1823529411764706,
                                          "1,18235294117647"},
                      TypedBeforeOneToOne{"Editya", "-1.5", -1.5, 0.8999999999999999, "0,9"}),
    [](const auto& info) { return std::string(info.param.edit); });

TEST_F(CommandsTest, OneToOneBeforeAnyStartEndsInTheGeneralErrorDialog) {
    ModalAnswerer boxes;
    QTest::mouseClick(window->btn1Zu1, Qt::LeftButton);

    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_EQ(boxes.texts()[0],
              "Invalid floating point operation.\n\nPress OK to ignore and risk data "
              "corruption.\nPress Abort to kill the program.");
    EXPECT_EQ(render::View.ye, 0.0);
    EXPECT_EQ(window->Editye->text(), local("1,2"));
    // The window goes on working.
    start();
    EXPECT_EQ(boxes.texts().size(), 1);
    EXPECT_EQ(memoLines().size(), 3);
}

// The size list

class SizePickedWithTheMouse : public CommandsTest,
                               public ::testing::WithParamInterface<SizeEntry> {};

TEST_P(SizePickedWithTheMouse, SizesTheWindowThenThePictureAndClearsIt) {
    const SizeEntry& e = GetParam();
    ModalAnswerer boxes;
    pickWithMouse(9);  // from the largest size, so that every entry changes the window
    startBlackPicture();
    const render::ViewState view = render::View;
    const QStringList memo = memoLines();
    const QString editye = window->Editye->text();
    QImage old = surface::BackBuffer;  // shares the pixels until the program lets go

    ResizeLog log(window.get(), window->PaintBox1);
    pickWithMouse(e.index);

    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join("|").toStdString();
    expectSize(e);
    // Window first (height, then width), then the picture area (height, then width);
    // sizes that do not change send no resize.
    std::vector<ResizeLog::Step> expected;
    const QSize big(1552, 1290), bigPicture(1377, 1215);
    if (e.client.height() != big.height())
        expected.push_back({window.get(), QSize(big.width(), e.client.height())});
    if (e.client.width() != big.width()) expected.push_back({window.get(), e.client});
    if (e.ny != bigPicture.height())
        expected.push_back({window->PaintBox1, QSize(bigPicture.width(), e.ny)});
    if (e.nx != bigPicture.width()) expected.push_back({window->PaintBox1, QSize(e.nx, e.ny)});
    EXPECT_EQ(log.steps, expected);

    // Exactly one back buffer: the old pixels are held by nobody but this test, and drawing
    // goes to the new one, which the picture area shows.
    EXPECT_TRUE(old.isDetached());
    EXPECT_EQ(surface::DrawCanvas, &surface::BackBufferCanvas());
    EXPECT_EQ(surface::DrawCanvas->image(), &surface::BackBuffer);
    EXPECT_EQ(surface::ScreenCanvas, &window->PaintBox1->canvas());

    // The view, the edits and the report are left alone.
    EXPECT_EQ(render::View.xa, view.xa);
    EXPECT_EQ(render::View.ye, view.ye);
    EXPECT_EQ(render::View.maxit, view.maxit);
    EXPECT_EQ(render::View.dx, view.dx);
    EXPECT_EQ(window->Editye->text(), editye);
    EXPECT_EQ(memoLines(), memo);

    // Start then renders the unchanged view at the new size.
    start();
    EXPECT_EQ(render::View.nx, e.nx);
    EXPECT_EQ(render::View.ny, e.ny);
    EXPECT_TRUE(allBlack(surface::BackBuffer));
    EXPECT_EQ(shown(), surface::BackBuffer);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SizePickedWithTheMouse, ::testing::ValuesIn(kSizes),
                         [](const auto& info) {
                             return "Entry" + std::to_string(info.param.index);
                         });

TEST_F(CommandsTest, ArrowKeysStepThroughEveryEntry) {
    ModalAnswerer boxes;
    // Down from "459 x 405" to the last entry, then up to the first.
    for (int index = 6; index <= 9; ++index) {
        stepWithKeys(Qt::Key_Down);
        SCOPED_TRACE(index);
        expectSize(kSizes[index]);
    }
    for (int index = 8; index >= 0; --index) {
        stepWithKeys(Qt::Key_Up);
        SCOPED_TRACE(index);
        expectSize(kSizes[index]);
    }
    EXPECT_TRUE(boxes.texts().isEmpty());
}

TEST_F(CommandsTest, PickingTheShownSizeAgainStillClearsThePicture) {
    ModalAnswerer boxes;
    startBlackPicture();
    QImage old = surface::BackBuffer;
    pickWithMouse(5);
    expectSize(kSizes[5]);
    EXPECT_TRUE(old.isDetached());
}

TEST_F(CommandsTest, RepeatedSizeChangesKeepOneBackBuffer) {
    ModalAnswerer boxes;
    for (int round = 0; round < 6; ++round) {
        QImage old = surface::BackBuffer;
        stepWithKeys(round % 2 ? Qt::Key_Up : Qt::Key_Down);
        const int index = round % 2 ? 5 : 6;
        SCOPED_TRACE(round);
        expectSize(kSizes[index]);
        EXPECT_TRUE(old.isDetached()) << "the previous picture is still referenced";
        EXPECT_EQ(surface::BackBuffer.size(), window->PaintBox1->size());
    }
}

TEST_F(CommandsTest, EditingTheListTextKeepsTheHeightAndShrinksOnlyTheWindow) {
    ModalAnswerer boxes;
    pickWithMouse(8);
    startBlackPicture();

    // A pass long enough to run the event loop delivers the drop-down's late activation on
    // the offscreen platform; a user's window is the active one when they type.
    window->activateWindow();
    QTRY_VERIFY(window->isActiveWindow());
    list().lineEdit()->setFocus();
    list().lineEdit()->end(false);
    QTest::keyClicks(QApplication::focusWidget(), "7");

    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join("|").toStdString();
    EXPECT_EQ(list().itemIndex(), -1);
    EXPECT_EQ(list().currentText(), "1173 x 10357");
    EXPECT_EQ(render::View.ny, 1035);
    EXPECT_EQ(render::View.nx, 1173);
    EXPECT_EQ(window->size(), QSize(635, 480));
    // The picture area keeps its size, reaching beyond the window, and is white.
    EXPECT_EQ(window->PaintBox1->geometry(), QRect(170, 70, 1173, 1035));
    EXPECT_EQ(surface::BackBuffer.size(), QSize(1173, 1035));
    EXPECT_TRUE(allWhite(surface::BackBuffer));
    EXPECT_TRUE(allWhite(shown()));

    // Choosing the same entry afterwards selects it again and shows its text.
    pickWithMouse(8);
    expectSize(kSizes[8]);
}

TEST_F(CommandsTest, ResetShowsItsEntryAlsoAfterTheListTextWasEdited) {
    ModalAnswerer boxes;
    pickWithMouse(2);
    list().lineEdit()->setFocus();
    list().lineEdit()->end(false);
    QTest::keyClicks(QApplication::focusWidget(), "7");
    ASSERT_EQ(list().currentText(), "119 x 1057");

    QTest::mouseClick(window->btnReset, Qt::LeftButton);

    EXPECT_EQ(list().itemIndex(), 2);
    EXPECT_EQ(list().currentText(), "119 x 105");
    EXPECT_TRUE(boxes.texts().isEmpty());
}

TEST_F(CommandsTest, EditingTheListTextBeforeAnyChoiceShrinksThePictureToNothing) {
    ModalAnswerer boxes;
    list().lineEdit()->setFocus();
    list().lineEdit()->end(false);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);

    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join("|").toStdString();
    EXPECT_EQ(list().itemIndex(), -1);
    EXPECT_EQ(render::View.ny, 0);
    EXPECT_EQ(render::View.nx, 0);
    EXPECT_EQ(window->size(), QSize(635, 480));
    EXPECT_EQ(window->PaintBox1->geometry(), QRect(170, 70, 0, 0));
    EXPECT_EQ(surface::BackBuffer.size(), QSize(0, 0));

    // Mouse moves over where the picture was and a repaint must not fail.
    QTest::mouseMove(window->windowHandle(), QPoint(180, 80));
    window->repaint();
    EXPECT_TRUE(boxes.texts().isEmpty());

    stepWithKeys(Qt::Key_Down);
    expectSize(kSizes[6]);
}

TEST_F(CommandsTest, SettingTheIndexFromTheProgramRaisesNothing) {
    ModalAnswerer boxes;
    startBlackPicture();
    list().setItemIndex(8);

    EXPECT_EQ(list().itemIndex(), 8);
    EXPECT_EQ(list().currentText(), "1173 x 1035");
    EXPECT_EQ(render::View.nx, 459);
    EXPECT_EQ(render::View.ny, 405);
    EXPECT_EQ(window->size(), QSize(635, 480));
    EXPECT_EQ(window->PaintBox1->size(), QSize(459, 405));
    EXPECT_TRUE(allBlack(surface::BackBuffer));
    EXPECT_TRUE(allBlack(shown()));

    // Also after the user has edited the text, the program's choice selects the entry.
    list().lineEdit()->setFocus();
    QTest::keyClicks(QApplication::focusWidget(), "x");
    ASSERT_EQ(list().itemIndex(), -1);
    list().setItemIndex(3);
    EXPECT_EQ(list().itemIndex(), 3);
    EXPECT_EQ(render::View.ny, 405);
    EXPECT_TRUE(boxes.texts().isEmpty());
}

}  // namespace
