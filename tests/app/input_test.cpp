// The five edits on the real window: what typing lets through, and what leaving an edit
// stores, shows and reports.
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cmath>
#include <limits>

#include "input/numeric.h"
#include "platform/platform.h"
#include "window_fixture.h"

namespace {

using testing_support::ModalAnswerer;

// The test tables name an edit by this value instead of by pointer, since their parameters are
// built before a window exists. nameOf() leads from it to the widget, realOf() to the view
// variable.
enum class Field { maxit, xa, xe, ya, ye };

// The result serves as the object name edit() searches for and as the test name suffix in the
// EditingKeys suite. It must therefore match the widget's name exactly and hold nothing but
// letters, digits and underscores.
const char* nameOf(Field f) {
    switch (f) {
        case Field::maxit:
            return "EditMaxit";
        case Field::xa:
            return "Editxa";
        case Field::xe:
            return "Editxe";
        case Field::ya:
            return "Editya";
        case Field::ye:
            return "Editye";
    }
    return "";
}

// "|" stands for the user's decimal separator.
QString withSeparator(const char* text) {
    // With a comma as the separator, "1|5e-1/-0|5" becomes "1,5e-1/-0,5". Expected texts written
    // this way hold under any locale whose separator is a Latin-1 character.
    return QString::fromUtf8(text).replace(QLatin1Char('|'),
                                           QLatin1Char(platform::LocaleDecimalSeparator()));
}

// The five view variables the edits write, to see which of them an action changed.
struct Stored {
    int32_t maxit;
    double xa, xe, ya, ye;
    // The doubles are compared with ==, so a NaN would differ from itself and -0 would equal 0.
    // That is enough for FailOnExit, which sets finite values; ConvertOnExit compares the reals
    // with sameReal() instead.
    bool operator==(const Stored&) const = default;
};

// Returns a copy, so a snapshot taken before an action keeps its values when the action writes to
// render::View.
Stored stored() {
    const render::ViewState& v = render::View;
    return {v.maxit, v.xa, v.xe, v.ya, v.ye};
}

// Returns a reference into the live view, so a test can preset the variable as well as read it.
// Field::maxit would end up in the default branch and yield ye, so callers must handle maxit
// first.
double& realOf(Field f) {
    render::ViewState& v = render::View;
    switch (f) {
        case Field::xa:
            return v.xa;
        case Field::xe:
            return v.xe;
        case Field::ya:
            return v.ya;
        default:
            return v.ye;
    }
}

// Unlike ==, also equal for two NaNs and tells -0 from 0.
bool sameReal(double a, double b) {
    // If only b is NaN, a == b is already false. The sign check matters for zeros: the text
    // "1e-999" must store 0.0, and -0.0 would not pass. Infinities of the same sign compare equal.
    return std::isnan(a) ? std::isnan(b) : (a == b && std::signbit(a) == std::signbit(b));
}

class InputTest : public WindowTest {
  protected:
    // findChild() gives nullptr when no platform::Edit has that object name. The tests use the
    // pointer unchecked, so renaming a widget means changing nameOf() too.
    platform::Edit* edit(Field f) const {
        return window->findChild<platform::Edit*>(QString::fromLatin1(nameOf(f)));
    }

    // Puts the focus into the edit the way a user would reach it first: from a button.
    void focusFromButton(platform::Edit* e) {
        // Going through the button makes the next call a real focus change even if the edit
        // already had the focus. A failed ASSERT in here leaves this helper but not the calling
        // test.
        window->btnStart->setFocus(Qt::OtherFocusReason);
        e->setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), e);
    }

    // Types each character as its own key press, non-ASCII ones included.
    static void type(QWidget* w, const QString& text) {
        // The loop takes one UTF-16 unit at a time, which is a whole character for everything the
        // tables type, "ä" and "€" included.
        for (QChar c : text) {
            // An ASCII character can be given to keyClick() as a char. Any other has no key code
            // to go with it here, so it is sent as an unknown key that carries the character as
            // its text.
            if (c.unicode() < 128)
                QTest::keyClick(w, static_cast<char>(c.unicode()));
            else
                QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
};

// Key filters

struct Typing {
    // Shared by KeyFilter and ComposedText. In the latter, shown is what the keys add to the "7"
    // already in the edit, not the whole text.
    Field field;
    const char* keys;
    const char* shown;  // "|": the user's decimal separator
};

// GoogleTest finds this overload through the namespace of its argument and uses it to describe a
// parameter, so it has to stay in the same namespace as Typing.
void PrintTo(const Typing& t, std::ostream* os) { *os << nameOf(t.field) << " '" << t.keys << "'"; }

class KeyFilter : public InputTest, public ::testing::WithParamInterface<Typing> {};

// Rejected characters must vanish without stopping the ones after them: "1 a2" leaves "12". The
// cursor is checked as well, because a mapped character is put in by the edit itself, which must
// leave the cursor behind it.
TEST_P(KeyFilter, LetsOnlyTheNumbersCharactersThrough) {
    const Typing& t = GetParam();
    platform::Edit* e = edit(t.field);
    focusFromButton(e);
    e->clear();
    type(e, QString::fromUtf8(t.keys));
    EXPECT_EQ(e->text(), withSeparator(t.shown));
    EXPECT_EQ(e->cursorPosition(), e->text().size()) << "typing goes on at the end";
}

// Blanks, non-ASCII characters and letters with no part in a number are dropped in integer and
// real edits alike.
INSTANTIATE_TEST_SUITE_P(
    AnyEdit, KeyFilter,
    ::testing::Values(Typing{Field::maxit, "a", ""}, Typing{Field::maxit, " ", ""},
                      Typing{Field::xa, "a", ""}, Typing{Field::xa, " ", ""},
                      Typing{Field::xe, "a ", ""}, Typing{Field::ya, "1 a2", "12"},
                      Typing{Field::ye, "x y", ""}, Typing{Field::maxit, "ä€", ""},
                      Typing{Field::xa, "äé€", ""}));

// Point and comma both turn into the user's separator, and "+" is dropped even in an exponent, so
// "1e+5" becomes "1e5". The filter judges single characters, not the number: "#$" gets through
// here, although leaving the edit with "#1" is an error.
INSTANTIATE_TEST_SUITE_P(
    RealEdits, KeyFilter,
    ::testing::Values(Typing{Field::xa, ".", "|"}, Typing{Field::xa, ",", "|"},
                      Typing{Field::xe, "1.5", "1|5"}, Typing{Field::ya, "-2,02", "-2|02"},
                      Typing{Field::ye, "+", ""}, Typing{Field::xa, "1e5", "1e5"},
                      Typing{Field::xa, "1e+5", "1e5"}, Typing{Field::xe, "-1E-3", "-1E-3"},
                      Typing{Field::ya, "3/4", "3/4"}, Typing{Field::ye, "#$", "#$"},
                      Typing{Field::xa, "0123456789", "0123456789"}, Typing{Field::xe, "Inf", ""},
                      Typing{Field::ya, "1d5", "15"}));

// Signs, separators, "e" and "/" are dropped here, so "-5/2" turns into "52" and "+1e5" into "15".
// "#" and "$" stay; "$" introduces a hexadecimal number when the edit is left.
INSTANTIATE_TEST_SUITE_P(
    MaxitEdit, KeyFilter,
    ::testing::Values(Typing{Field::maxit, "-", ""}, Typing{Field::maxit, ".", ""},
                      Typing{Field::maxit, ",", ""}, Typing{Field::maxit, "#", "#"},
                      Typing{Field::maxit, "$", "$"}, Typing{Field::maxit, "+1e5", "15"},
                      Typing{Field::maxit, "0123456789", "0123456789"},
                      Typing{Field::maxit, "-5/2", "52"}));

// Dead keys and input methods hand over composed text at once, as one key press with
// several characters or as an input method's commit; it is typed all the same.
enum class Composed { inKeyPress, byInputMethod };

void PrintTo(Composed c, std::ostream* os) {
    *os << (c == Composed::inKeyPress ? "key press" : "input method");
}

class ComposedText : public InputTest,
                     public ::testing::WithParamInterface<std::tuple<Typing, Composed>> {};

// The edit starts with "7", so the test sees both that accepted characters are added at the cursor
// and that fully rejected text leaves the existing content alone.
TEST_P(ComposedText, IsFilteredLikeSingleKeys) {
    const auto& [t, how] = GetParam();
    platform::Edit* e = edit(t.field);
    focusFromButton(e);
    e->setText(QStringLiteral("7"));
    // The argument false moves the cursor without selecting. A selected "7" would be replaced by
    // the text that arrives next.
    e->end(false);
    const QString text = QString::fromUtf8(t.keys);
    if (how == Composed::inKeyPress) {
        QTest::sendKeyEvent(QTest::Click, e, Qt::Key_unknown, text, Qt::NoModifier);
    } else {
        // An input method's commit is no key event and reaches the widget by a separate path, so a
        // filter that looked at key presses alone would miss it. sendEvent() delivers it before
        // returning, and the text can be checked right away.
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(e, &commit);
    }
    EXPECT_EQ(e->text(), QStringLiteral("7") + withSeparator(t.shown));
}

// Eight texts, each delivered in both ways, make 16 cases. Mixed ones show that filtering goes
// character by character within one event: ",5e+3" loses just its "+" and has its comma mapped,
// and "1-2." in the integer edit leaves "12".
INSTANTIATE_TEST_SUITE_P(
    Edits, ComposedText,
    ::testing::Combine(
        ::testing::Values(Typing{Field::xa, "é", ""}, Typing{Field::xe, "^", ""},
                          Typing{Field::ya, "´e", "e"}, Typing{Field::ye, "1.5", "1|5"},
                          Typing{Field::xa, ",5e+3", "|5e3"}, Typing{Field::maxit, "1-2.", "12"},
                          Typing{Field::maxit, "^", ""}, Typing{Field::maxit, "#$9", "#$9"}),
        ::testing::Values(Composed::inKeyPress, Composed::byInputMethod)));

// Editing keys and shortcuts

class EditingKeys : public InputTest, public ::testing::WithParamInterface<Field> {};

// Guards against a filter that swallows keys which type nothing. From "1234" with the cursor at 2,
// Delete removes the "3" and Backspace the "2", which leaves "14" with the cursor at 1.
TEST_P(EditingKeys, MoveAndDeleteAsUsual) {
    platform::Edit* e = edit(GetParam());
    focusFromButton(e);
    e->setText(QStringLiteral("1234"));
    QTest::keyClick(e, Qt::Key_End);
    QTest::keyClick(e, Qt::Key_Left);
    QTest::keyClick(e, Qt::Key_Left);
    EXPECT_EQ(e->cursorPosition(), 2);
    QTest::keyClick(e, Qt::Key_Delete);
    EXPECT_EQ(e->text(), "124");
    QTest::keyClick(e, Qt::Key_Backspace);
    EXPECT_EQ(e->text(), "14");
    EXPECT_EQ(e->cursorPosition(), 1);
    QTest::keyClick(e, Qt::Key_Right);
    EXPECT_EQ(e->cursorPosition(), 2);
    QTest::keyClick(e, Qt::Key_Home);
    EXPECT_EQ(e->cursorPosition(), 0);
    QTest::keyClick(e, '9');
    EXPECT_EQ(e->text(), "914") << "typing inserts at the cursor";
    // The cursor stands behind the new "9", so Shift+Left selects exactly that character.
    QTest::keyClick(e, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(e, Qt::Key_Backspace);
    EXPECT_EQ(e->text(), "14") << "backspace removes the selection";
    EXPECT_EQ(QApplication::focusWidget(), e);
}

TEST_P(EditingKeys, SelectCopyPasteAndUndo) {
    platform::Edit* e = edit(GetParam());
    focusFromButton(e);
    QClipboard* clipboard = QGuiApplication::clipboard();

    // setText() bypasses the key filter, so the comma gets into the integer edit too. It also
    // clears the undo history, which leaves the paste as the one step for Ctrl+Z to take back.
    e->setText(QStringLiteral("12,5"));
    QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(e->selectedText(), "12,5");
    QTest::keyClick(e, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), "12,5");

    // Pasted text is not typed: nothing of it is filtered or mapped.
    clipboard->setText(QStringLiteral("a +1.5 x"));
    QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(e->text(), "a +1.5 x");
    QTest::keyClick(e, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(e->text(), "12,5") << "undo takes the paste back";

    // The cut has to put "12,5" on the clipboard again, where the text set for the paste has
    // replaced it since the copy.
    QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(e, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(e->text(), "");
    EXPECT_EQ(clipboard->text(), "12,5");
}

TEST_P(EditingKeys, UndoTakesBackATypedCharacter) {
    platform::Edit* e = edit(GetParam());
    focusFromButton(e);
    // A character that the filter changed is inserted by the edit itself; undo must
    // know about it just the same.
    const QString keys = GetParam() == Field::maxit ? QStringLiteral("5$") : QStringLiteral("5.,e");
    // The real edits try both separators, at least one of which the filter has to change, besides
    // "5" and "e", which pass as they are. The integer edit gets two characters it accepts.
    for (QChar key : keys) {
        // Starting each round with setText() empties the undo history, so Ctrl+Z can take back
        // this round's character and nothing older.
        e->setText(QStringLiteral("12"));
        QTest::keyClick(e, Qt::Key_End);
        QTest::keyClick(e, key.toLatin1());
        // The length is checked rather than the text, because "." and "," appear as whichever
        // separator the user has.
        EXPECT_EQ(e->text().size(), 3) << key.toLatin1();
        QTest::keyClick(e, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(e->text(), "12") << key.toLatin1();
    }
}

// The last argument names each case after its edit, as in "Editxa", instead of by a running
// number.
INSTANTIATE_TEST_SUITE_P(Edits, EditingKeys,
                         ::testing::Values(Field::maxit, Field::xa, Field::xe, Field::ya,
                                           Field::ye),
                         [](const auto& info) { return std::string(nameOf(info.param)); });

// Leaving an edit

enum class Leave { byTab, byClick };

void PrintTo(Leave how, std::ostream* os) { *os << (how == Leave::byTab ? "Tab" : "click"); }

// Here the text goes in through setText(), so it may hold what the key filter would drop, such as
// the leading blank in " 1E5" or the letters of "-inf".
struct Conversion {
    Field field;
    const char* text;   // as pasted; not filtered
    double value;       // for maxit: the integer
    const char* shown;  // afterwards; "|": the user's decimal separator
};

void PrintTo(const Conversion& c, std::ostream* os) {
    *os << nameOf(c.field) << " '" << c.text << "'";
}

class LeaveEdit : public InputTest {
  protected:
    // Leaves the edit the way the test case names: Tab, or a click into the memo.
    void leave(platform::Edit* e, Leave how) {
        // The two ways differ in their focus reason, and the exit must work with both. The click
        // goes to the memo's viewport, because that is the child widget which receives a scroll
        // area's mouse events.
        if (how == Leave::byTab)
            QTest::keyClick(e, Qt::Key_Tab);
        else
            QTest::mouseClick(window->Memo1->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    }
};

class ConvertOnExit : public LeaveEdit,
                      public ::testing::WithParamInterface<std::tuple<Conversion, Leave>> {};

// The expectation covers all five variables, so an exit that writes to a neighbouring one fails as
// well as one that stores the wrong number.
TEST_P(ConvertOnExit, StoresTheValueWithoutAMessage) {
    const auto& [c, how] = GetParam();
    platform::Edit* e = edit(c.field);
    focusFromButton(e);
    e->setText(QString::fromUtf8(c.text));
    Stored expected = stored();
    if (c.field == Field::maxit) {
        expected.maxit = static_cast<int32_t>(c.value);
    } else {
        realOf(c.field) = 123.0;  // the exit must overwrite what was there
        expected = stored();
        // Picks the member of the snapshot that matches the variable realOf() returned. The other
        // four keep the values they have in the view.
        double Stored::*member = c.field == Field::xa   ? &Stored::xa
                                 : c.field == Field::xe ? &Stored::xe
                                 : c.field == Field::ya ? &Stored::ya
                                                        : &Stored::ye;
        expected.*member = c.value;
    }

    // Has to exist before the edit is left, so that a message box opened by the exit is recorded.
    ModalAnswerer boxes;
    leave(e, how);
    testing_support::DrainEvents();

    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join("|").toStdString();
    const Stored now = stored();
    // Compared one by one, so that a failure tells which variable is off and the reals go through
    // sameReal().
    EXPECT_EQ(now.maxit, expected.maxit);
    EXPECT_TRUE(sameReal(now.xa, expected.xa)) << now.xa;
    EXPECT_TRUE(sameReal(now.xe, expected.xe)) << now.xe;
    EXPECT_TRUE(sameReal(now.ya, expected.ya)) << now.ya;
    EXPECT_TRUE(sameReal(now.ye, expected.ye)) << now.ye;
    // Apart from the separators the text stays as entered: "0500" keeps its leading zero and "1/4"
    // is not replaced by 0.25.
    EXPECT_EQ(e->text(), withSeparator(c.shown));
    EXPECT_NE(QApplication::focusWidget(), e) << "the focus went on";
}

constexpr double kInf = std::numeric_limits<double>::infinity();

// "1.5e-1/-0,5" is 0.15 / -0.5 = -0.3, and an empty divisor as in "5/" counts as none. Reals too
// large become infinite and reals too small become 0, without a message. "$100" is hexadecimal,
// 256, and "2147483648", one above the int32_t maximum, wraps to -2147483648.
INSTANTIATE_TEST_SUITE_P(
    Edits, ConvertOnExit,
    ::testing::Combine(::testing::Values(Conversion{Field::xa, "-2.02", -2.02, "-2|02"},
                                         Conversion{Field::xa, "-2,02", -2.02, "-2|02"},
                                         Conversion{Field::xe, "1/4", 0.25, "1/4"},
                                         Conversion{Field::xe, "1.5e-1/-0,5", -0.3, "1|5e-1/-0|5"},
                                         Conversion{Field::ya, "1e999", kInf, "1e999"},
                                         Conversion{Field::ya, "-1e999", -kInf, "-1e999"},
                                         Conversion{Field::ye, "1e-999", 0.0, "1e-999"},
                                         Conversion{Field::ye, " 1E5", 100000.0, " 1E5"},
                                         Conversion{Field::xe, "5/", 5.0, "5/"},
                                         Conversion{Field::xa, "-inf", -kInf, "-inf"},
                                         Conversion{Field::maxit, "500", 500, "500"},
                                         Conversion{Field::maxit, "0500", 500, "0500"},
                                         Conversion{Field::maxit, "$100", 256, "$100"},
                                         Conversion{Field::maxit, "2147483648", -2147483648.0,
                                                    "2147483648"},
                                         Conversion{Field::maxit, " -7", -7, " -7"}),
                       ::testing::Values(Leave::byTab, Leave::byClick)));

// Positions in the messages count from 1 and refer to the text as entered.
struct Failure {
    Field field;
    const char* text;
    const char* message;  // nullptr: the text has no position, any number will do
    const char* shown;    // afterwards; "|": the user's decimal separator
};

void PrintTo(const Failure& f, std::ostream* os) {
    *os << nameOf(f.field) << " '" << f.text << "'";
}

// What the platform does with the activation when a message box closes: hand it back to
// the window at once, as a desktop does, or leave no window active, as the offscreen
// platform does.
enum class Afterwards { ownerActivated, nothingActive };

void PrintTo(Afterwards a, std::ostream* os) {
    *os << (a == Afterwards::ownerActivated ? "window reactivated" : "nothing active");
}

class FailOnExit : public LeaveEdit,
                   public ::testing::WithParamInterface<std::tuple<Failure, Leave, Afterwards>> {};

// Follows one failed exit from the message to the returned focus, then a corrected one. Both a
// second report and a focus that stays away from the edit would fail it.
TEST_P(FailOnExit, ReportsOnceAndReturnsToTheEdit) {
    const auto& [f, how, afterwards] = GetParam();
    platform::Edit* e = edit(f.field);
    focusFromButton(e);
    // Five different non-zero values, so that a variable set to 0 or written in place of another
    // shows up in the comparison.
    render::View.maxit = 77;
    render::View.xa = 0.5;
    render::View.xe = 1.5;
    render::View.ya = 2.5;
    render::View.ye = 3.5;
    Stored expected = stored();
    // A failed integer text stores 0; an empty one and every failed real stores nothing.
    if (f.field == Field::maxit && *f.text) expected.maxit = 0;
    e->setText(QString::fromUtf8(f.text));

    ModalAnswerer boxes;
    // Starts as true so that the check further down also fails if the handler is never called.
    bool editHadFocusWhileOpen = true;
    boxes.onOpen = [&](QMessageBox& box) {
        // The text is written back before the message is shown.
        EXPECT_EQ(e->text(), withSeparator(f.shown));
        editHadFocusWhileOpen = QApplication::focusWidget() == e;
        // Reactivated, the window first focuses the control the user went to; moving on
        // from there back to the edit must not count as leaving that control.
        if (afterwards == Afterwards::ownerActivated)
            QObject::connect(&box, &QDialog::finished,
                             [this] { QApplication::setActiveWindow(window.get()); });
    };
    leave(e, how);
    // Any late focus change would fire a second exit.
    testing_support::DrainEvents();

    // Must be an ASSERT, because the lines below index the first entry. Two entries would mean
    // that the way back to the edit counted as another exit.
    ASSERT_EQ(boxes.texts().size(), 1) << boxes.texts().join("|").toStdString();
    // The integer edit's message is worded differently from that of the real edits. The prefix is
    // needed for texts such as "" and "/4", where the table leaves the position open.
    const QString prefix = QString::fromUtf8(f.field == Field::maxit ? "Fehler an der Position "
                                                                     : "Fehler an Position ");
    if (f.message) {
        EXPECT_EQ(boxes.texts()[0], QString::fromUtf8(f.message));
    } else {
        ASSERT_TRUE(boxes.texts()[0].startsWith(prefix)) << boxes.texts()[0].toStdString();
        bool number = false;
        // toInt() succeeds only if all that follows the prefix is a number, so trailing words
        // would fail too.
        boxes.texts()[0].mid(prefix.size()).toInt(&number);
        EXPECT_TRUE(number) << boxes.texts()[0].toStdString();
    }
    EXPECT_EQ(boxes.buttons()[0], QMessageBox::Ok);
    EXPECT_FALSE(editHadFocusWhileOpen) << "the box has the focus while it is open";
    EXPECT_TRUE(stored() == expected);
    // The comparison before this one reports just true or false; this one prints both numbers when
    // maxit is the culprit.
    EXPECT_EQ(render::View.maxit, expected.maxit);
    EXPECT_EQ(e->text(), withSeparator(f.shown));
    EXPECT_EQ(QApplication::focusWidget(), e) << "the focus is back in the edit";
    EXPECT_TRUE(window->isActiveWindow());

    // The user corrects the text and goes on; this time the exit converts quietly.
    e->setText(QStringLiteral("7"));
    // Leaves the edit in the same way as before. The list of texts keeps growing over the whole
    // test, so a size that is still 1 means no new message.
    leave(e, how);
    testing_support::DrainEvents();
    EXPECT_EQ(boxes.texts().size(), 1) << boxes.texts().join("|").toStdString();
    if (f.field == Field::maxit) {
        EXPECT_EQ(render::View.maxit, 7);
    } else {
        EXPECT_EQ(realOf(f.field), 7.0);
    }
    EXPECT_NE(QApplication::focusWidget(), e);
}

// A position points at the first character that does not fit: the second separator in "1,5,3" is
// 4, the zero divisor in "1/0" is 3. Text that ends too soon reports one past its end, so "$"
// gives 2 and "1e" gives 3. With 17 texts, two ways to leave and two activation outcomes there are
// 68 cases.
INSTANTIATE_TEST_SUITE_P(
    Edits, FailOnExit,
    ::testing::Combine(
        ::testing::Values(Failure{Field::maxit, "#5", "Fehler an der Position 1", "#5"},
                          Failure{Field::maxit, "5#", "Fehler an der Position 2", "5#"},
                          Failure{Field::maxit, "$", "Fehler an der Position 2", "$"},
                          Failure{Field::maxit, "$$5", "Fehler an der Position 2", "$$5"},
                          Failure{Field::maxit, "1.5", "Fehler an der Position 2", "1.5"},
                          Failure{Field::maxit, "", nullptr, ""},
                          Failure{Field::xa, "1/0", "Fehler an Position 3", "1/0"},
                          Failure{Field::xa, "1.5/0", "Fehler an Position 5", "1|5/0"},
                          Failure{Field::xe, "1,5,3", "Fehler an Position 4", "1|5|3"},
                          Failure{Field::xe, "1.5.3", "Fehler an Position 4", "1|5|3"},
                          Failure{Field::ya, "1 ", "Fehler an Position 2", "1 "},
                          Failure{Field::ya, "1/2/3", "Fehler an Position 4", "1/2/3"},
                          Failure{Field::ye, "#1", "Fehler an Position 1", "#1"},
                          Failure{Field::ye, "1e", "Fehler an Position 3", "1e"},
                          Failure{Field::xa, "12/3x", "Fehler an Position 5", "12/3x"},
                          Failure{Field::xe, "", nullptr, ""},
                          Failure{Field::ya, "/4", nullptr, "/4"}),
        ::testing::Values(Leave::byTab, Leave::byClick),
        ::testing::Values(Afterwards::ownerActivated, Afterwards::nothingActive)));

// Joins the steps the other tests take separately: the keys pass the filter, the point is mapped
// to the user's separator, and Tab converts what the edit then shows.
TEST_F(InputTest, TypedTextConvertsWhenTabbingOn) {
    platform::Edit* xa = edit(Field::xa);
    focusFromButton(xa);
    xa->clear();
    QTest::keyClicks(xa, QStringLiteral("-2.5e-1"));
    QTest::keyClick(xa, Qt::Key_Tab);
    EXPECT_EQ(render::View.xa, -0.25);
    EXPECT_EQ(xa->text(), withSeparator("-2|5e-1"));
    EXPECT_EQ(QApplication::focusWidget(), edit(Field::xe));
    EXPECT_EQ(render::View.xe, 0.0) << "entering the next edit converts nothing";
}

// Switching windows takes the focus from the edit too, but must not convert its text. "1/0" makes
// an unwanted exit visible, because converting it opens a message box.
TEST_F(InputTest, NoExitWhenAnotherWindowIsActivated) {
    platform::Edit* xa = edit(Field::xa);
    focusFromButton(xa);
    xa->setText(QStringLiteral("1/0"));  // would report if it were converted
    ModalAnswerer boxes;

    QWidget other;
    auto* line = new QLineEdit(&other);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    other.activateWindow();
    QApplication::setActiveWindow(&other);
    line->setFocus();
    // Activation may arrive with some delay, so the test runs the event loop until the focus has
    // moved instead of checking at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == line; }));
    testing_support::DrainEvents();
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join("|").toStdString();

    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == xa; }));
    testing_support::DrainEvents();
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join("|").toStdString();
    EXPECT_EQ(xa->text(), "1/0") << "not written back: no exit ran";

    // Coming back is no exit either; a later move inside the window is.
    xa->setText(QStringLiteral("3"));
    QTest::keyClick(xa, Qt::Key_Tab);
    EXPECT_EQ(render::View.xa, 3.0);
    EXPECT_TRUE(boxes.texts().isEmpty());
}

// A message box takes the focus away just as another window does. Were that treated as an exit,
// "#5" would add an error message of its own to the list.
TEST_F(InputTest, NoExitWhenAMessageBoxOpens) {
    platform::Edit* maxit = edit(Field::maxit);
    focusFromButton(maxit);
    maxit->setText(QStringLiteral("#5"));
    ModalAnswerer boxes;
    platform::ShowMessage(QStringLiteral("Grafik im Clipboard"));
    testing_support::DrainEvents();
    // Joining the texts checks the number of boxes and their wording at once: a second message
    // would appear after a "|".
    EXPECT_EQ(boxes.texts().join("|").toStdString(), "Grafik im Clipboard");
    EXPECT_EQ(render::View.maxit, 0);
    // Where the platform leaves the window inactive, do what a window manager would.
    if (!window->isActiveWindow()) QApplication::setActiveWindow(window.get());
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == maxit; }));
    testing_support::DrainEvents();
    EXPECT_EQ(boxes.texts().size(), 1) << "getting the focus back is no exit";
    EXPECT_EQ(maxit->text(), "#5");
}

}  // namespace
