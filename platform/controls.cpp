#include "platform/controls.h"

#include <QApplication>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QItemDelegate>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>

namespace platform {

namespace {
// While set, focus changes fire no exit event (the refocus after an error message).
bool gExitsSuppressed = false;

// Draws the list's entries as the list does, at a height that does not follow the font.
class FixedHeightEntries : public QItemDelegate {
  public:
    using QItemDelegate::QItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QItemDelegate::sizeHint(option, index).width(), ComboBox::kEntryHeight};
    }
};

bool ChangesTextSize(const QEvent* event) {
    return event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange;
}
}  // namespace

ShiftState ShiftStateOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers,
                        bool doubleClick) {
    ShiftState s = 0;
    if (modifiers & Qt::ShiftModifier) s |= ssShift;
    if (modifiers & Qt::AltModifier) s |= ssAlt;
    if (modifiers & Qt::ControlModifier) s |= ssCtrl;
    if (modifiers & Qt::MetaModifier) s |= ssMeta;
    if (buttons & Qt::LeftButton) s |= ssLeft;
    if (buttons & Qt::RightButton) s |= ssRight;
    if (buttons & Qt::MiddleButton) s |= ssMiddle;
    if (buttons & Qt::BackButton) s |= ssExtra1;
    if (buttons & Qt::ForwardButton) s |= ssExtra2;
    if (doubleClick) s |= ssDouble;
    return s;
}

PaintBox::PaintBox(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);  // moves without a button update the readout
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    canvas_.onChanged = [this] { screenChanged(); };
}

void PaintBox::screenChanged() {
    if (!painting_) update();
}

void PaintBox::repaintNow() {
    if (isVisible()) repaint();
}

void PaintBox::paintEvent(QPaintEvent*) {
    {
        QScopedValueRollback<bool> guard(painting_, true);
        if (OnPaint) OnPaint();
    }
    // One image pixel per device-independent pixel; on a dense screen it is enlarged
    // without smoothing, so the picture stays sharp.
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(0, 0, screen_);
}

void PaintBox::resizeEvent(QResizeEvent*) {
    // The area keeps what it showed at the top left; new parts start white.
    QImage grown(size().expandedTo(QSize(0, 0)), QImage::Format_RGB32);
    grown.fill(Qt::white);
    if (!screen_.isNull() && !grown.isNull()) {
        QPainter painter(&grown);
        painter.drawImage(0, 0, screen_);
    }
    screen_ = grown;
}

void PaintBox::mousePressEvent(QMouseEvent* event) {
    if (OnMouseDown)
        OnMouseDown(ShiftStateOf(event->buttons(), event->modifiers(), false),
                    event->position().toPoint().x(), event->position().toPoint().y());
}

void PaintBox::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click carries the double-click flag.
    if (OnMouseDown)
        OnMouseDown(ShiftStateOf(event->buttons(), event->modifiers(), true),
                    event->position().toPoint().x(), event->position().toPoint().y());
}

void PaintBox::mouseMoveEvent(QMouseEvent* event) {
    if (OnMouseMove)
        OnMouseMove(ShiftStateOf(event->buttons(), event->modifiers(), false),
                    event->position().toPoint().x(), event->position().toPoint().y());
}

void PaintBox::mouseReleaseEvent(QMouseEvent* event) {
    if (OnMouseUp)
        OnMouseUp(ShiftStateOf(event->buttons(), event->modifiers(), false),
                  event->position().toPoint().x(), event->position().toPoint().y());
}

Edit::Edit(QWidget* parent) : QLineEdit(parent) {}

void Edit::setText(const QString& text) {
    QLineEdit::setText(text);
    // A number is read from the left: a long one must show its sign and leading digits.
    setCursorPosition(0);
}

void Edit::setFocusQuietly() {
    QScopedValueRollback<bool> guard(gExitsSuppressed, true);
    // Right after a message box nothing may be active yet (not every platform hands the
    // activation back to the owner); the focus only counts in the active window.
    if (!window()->isActiveWindow()) window()->activateWindow();
    setFocus(Qt::OtherFocusReason);
}

void Edit::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    const bool shortcut = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    if (!OnKeyPress || shortcut || text.isEmpty() || event->key() == Qt::Key_Delete) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    const char16_t code = text[0].unicode();
    // Control characters other than backspace, return and escape are keys, not text.
    if (text.size() == 1 && code < 32 && code != 8 && code != 13 && code != 27) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    const QString kept = filterTyped(text);
    if (kept == text) {
        QLineEdit::keyPressEvent(event);
    } else {
        if (!kept.isEmpty()) insert(kept);
        event->accept();
    }
}

void Edit::inputMethodEvent(QInputMethodEvent* event) {
    // Dead keys and input methods deliver typed characters here, not as key presses.
    if (!OnKeyPress || event->commitString().isEmpty()) {
        QLineEdit::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent filtered(event->preeditString(), event->attributes());
    filtered.setCommitString(filterTyped(event->commitString()), event->replacementStart(),
                             event->replacementLength());
    QLineEdit::inputMethodEvent(&filtered);
    event->accept();
}

QString Edit::filterTyped(const QString& text) {
    QString kept;
    for (const QChar c : text) {
        // Characters outside Latin-1 are never part of a number: hand the filter one
        // that no filter lets through.
        char key = c.unicode() < 256 ? static_cast<char>(c.unicode()) : '\x7f';
        OnKeyPress(key);
        if (key != 0) kept += QChar(static_cast<unsigned char>(key));
    }
    return kept;
}

void Edit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (gExitsSuppressed || !OnExit) return;
    // Only a move to another control of this window is an exit; losing activation (to a
    // message box or another program) is not.
    QWidget* next = QApplication::focusWidget();
    if (next && next != this && next->window() == window()) OnExit();
}

ComboBox::ComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // The text stays as typed: no completion, and finishing the edit (leaving the field,
    // Return) does not pick an entry that the text happens to spell.
    setCompleter(nullptr);
    disconnect(lineEdit(), &QLineEdit::editingFinished, this, nullptr);
    setItemDelegate(new FixedHeightEntries(this));
    connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString&) {
        edited_ = true;
        if (OnChange) OnChange();
    });
    connect(this, &QComboBox::activated, this, [this](int) {
        edited_ = false;
        if (OnChange) OnChange();
    });
    connect(this, &QComboBox::currentIndexChanged, this, [this](int) {
        // Keyboard steps on the closed list change the index without "activated".
        if (settingFromProgram_) return;
        edited_ = false;
    });
}

void ComboBox::setItemIndex(int index) {
    QScopedValueRollback<bool> guard(settingFromProgram_, true);
    const QSignalBlocker blocker(this);
    edited_ = false;
    setCurrentIndex(index);
}

Label::Label(QWidget* parent) : QLabel(parent) {}

void Label::setText(const QString& text) {
    QLabel::setText(text);
    resize(sizeHint());
}

void Label::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (ChangesTextSize(event)) resize(sizeHint());
}

CheckBox::CheckBox(QWidget* parent) : QCheckBox(parent) {}

void CheckBox::setText(const QString& text) {
    QCheckBox::setText(text);
    resize(sizeHint());
}

void CheckBox::changeEvent(QEvent* event) {
    QCheckBox::changeEvent(event);
    if (ChangesTextSize(event)) resize(sizeHint());
}

}  // namespace platform
