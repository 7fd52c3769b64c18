// Helpers for tests on real widgets: answering the modal boxes that a handler opens.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <functional>

namespace testing_support {

// Delivers every event already queued and those that their handlers queue in turn, window
// system events included, without waiting for any timer: whatever the events of an action
// would still do (a late focus change, a second exit) has happened when this returns. A
// message box they open is answered inside, by a ModalAnswerer.
inline void DrainEvents() {
    for (int round = 0; round < 8; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// Watches for modal message boxes while it lives; records each one's text and answers it
// with the given button (OK unless told otherwise).
class ModalAnswerer {
  public:
    explicit ModalAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok) : answer_(answer) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }

    const QStringList& texts() const { return texts_; }
    // Standard buttons of each box seen, and which one was the default.
    const QList<QMessageBox::StandardButtons>& buttons() const { return buttons_; }
    const QList<QMessageBox::StandardButton>& defaults() const { return defaults_; }

    // Called while a box is open, before it is answered.
    std::function<void(QMessageBox&)> onOpen;

  private:
    void poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box == current_) return;
        current_ = box;
        texts_ << box->text();
        buttons_ << box->standardButtons();
        defaults_ << (box->defaultButton() ? box->standardButton(box->defaultButton())
                                           : QMessageBox::NoButton);
        if (onOpen) onOpen(*box);
        if (QAbstractButton* b = box->button(answer_))
            b->click();
        else
            box->reject();
    }

    QMessageBox::StandardButton answer_;
    QTimer timer_;
    QStringList texts_;
    QList<QMessageBox::StandardButtons> buttons_;
    QList<QMessageBox::StandardButton> defaults_;
    QPointer<QMessageBox> current_;  // the box being answered; null once it is gone
};

}  // namespace testing_support
