// The controls the window is built from, with the events its handlers expect: a paint
// box that keeps what it shows, an edit with a key filter and an exit event, a combo box
// whose change event comes from the user only, and a label and a check box that take the
// size of their text.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>
#include <functional>

#include "platform/canvas.h"

namespace platform {

// Held modifier keys and mouse buttons at a mouse event.
enum ShiftFlag : unsigned {
    ssShift = 1u << 0,
    ssAlt = 1u << 1,
    ssCtrl = 1u << 2,
    ssLeft = 1u << 3,
    ssRight = 1u << 4,
    ssMiddle = 1u << 5,
    ssDouble = 1u << 6,
    ssMeta = 1u << 7,
    ssExtra1 = 1u << 8,
    ssExtra2 = 1u << 9,
};
using ShiftState = unsigned;
ShiftState ShiftStateOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers,
                        bool doubleClick);

// The picture area. It keeps an image of what it shows: painting calls OnPaint (which
// copies into screen()), then puts screen() on the widget. While a button is held, moves
// and the release keep arriving here with positions outside the area.
class PaintBox : public QWidget {
    Q_OBJECT
  public:
    explicit PaintBox(QWidget* parent = nullptr);

    std::function<void()> OnPaint;
    std::function<void(ShiftState, int, int)> OnMouseDown, OnMouseMove, OnMouseUp;

    // What the area shows, one pixel per device-independent pixel, RGB32.
    QImage& screen() { return screen_; }
    const QImage& screen() const { return screen_; }
    // A canvas over screen(); block copies into it refresh the widget.
    Canvas& canvas() { return canvas_; }
    // Call after writing screen() outside OnPaint, so the widget follows.
    void screenChanged();
    // Invalidate and paint at once; nothing while the window is not shown yet.
    void repaintNow();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QImage screen_;
    Canvas canvas_{&screen_};
    bool painting_ = false;
};

// One-line edit. OnKeyPress sees each typed character first, composed ones included, and
// may change it (0: not inserted); shortcuts, navigation and pasted text are not typed
// characters. OnExit fires when the focus moves from the edit to another control of the
// same window.
class Edit : public QLineEdit {
    Q_OBJECT
  public:
    explicit Edit(QWidget* parent = nullptr);

    std::function<void(char&)> OnKeyPress;
    std::function<void()> OnExit;

    // Gives the edit the focus without firing any exit event on the way.
    void setFocusQuietly();

    // A text the program writes is shown from its first character, wherever the cursor
    // was; what the user types keeps the cursor where typing puts it. (Hides
    // QLineEdit::setText: the program writes through Edit.)
    void setText(const QString& text);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    // Each character through OnKeyPress: what it keeps, changed or not.
    QString filterTyped(const QString& text);
};

// Drop-down list with an editable text field. OnChange fires when the user picks an entry
// or edits the text, never when the program sets the index or the text. After the user
// has edited the text no entry is selected: itemIndex() is -1, also when the text spells
// an entry; the text is never completed. Entries are kEntryHeight pixels high.
class ComboBox : public QComboBox {
    Q_OBJECT
  public:
    static constexpr int kEntryHeight = 16;

    explicit ComboBox(QWidget* parent = nullptr);

    std::function<void()> OnChange;

    int itemIndex() const { return edited_ ? -1 : currentIndex(); }
    void setItemIndex(int index);

  private:
    bool edited_ = false;
    bool settingFromProgram_ = false;
};

// A label that takes the size of its text whenever the text or the font changes, keeping
// its top-left corner. (Hides QLabel::setText: the program writes through Label.)
class Label : public QLabel {
    Q_OBJECT
  public:
    explicit Label(QWidget* parent = nullptr);

    void setText(const QString& text);

  protected:
    void changeEvent(QEvent* event) override;
};

// A check box that takes the size of its box and text, keeping its top-left corner.
// (Hides QAbstractButton::setText: the program writes through CheckBox.)
class CheckBox : public QCheckBox {
    Q_OBJECT
  public:
    explicit CheckBox(QWidget* parent = nullptr);

    void setText(const QString& text);

  protected:
    void changeEvent(QEvent* event) override;
};

}  // namespace platform
