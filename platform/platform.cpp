#include "platform/platform.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <cstdlib>

namespace platform {

namespace {
char gDecimalSeparator = '.';
}

void InitLocaleDecimalSeparator() {
    const QString point = QLocale::system().decimalPoint();
    gDecimalSeparator = (point.size() == 1 && point[0].unicode() < 128 && point[0].unicode() > 32)
                            ? static_cast<char>(point[0].unicode())
                            : '.';
}

char LocaleDecimalSeparator() { return gDecimalSeparator; }

uint64_t TickCount64() {
    // CLOCK_MONOTONIC through Qt: never jumps with the wall clock.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return static_cast<uint64_t>(timer.elapsed());
}

namespace {
// Runs a box modally and hands the activation back to the window that had it, as a
// desktop would; some platforms leave no window active after a modal box.
int RunModal(QMessageBox& box) {
    const QPointer<QWidget> previous = QApplication::activeWindow();
    const int result = box.exec();
    if (previous && !previous->isActiveWindow()) previous->activateWindow();
    return result;
}

// The boxes' buttons keep their English texts under every locale; Qt's translation would
// otherwise rename them (German "&OK", "Abbrechen").
void SetButtonText(QMessageBox& box, QMessageBox::StandardButton which, const QString& text) {
    if (QAbstractButton* button = box.button(which)) button->setText(text);
}
}  // namespace

void ShowMessage(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), text,
                    QMessageBox::Ok, QApplication::activeWindow());
    SetButtonText(box, QMessageBox::Ok, QStringLiteral("OK"));
    RunModal(box);
}

QString GeneralErrorText(const QString& message) {
    QString text = message;
    if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
    return text + QStringLiteral(
                      "\n\nPress OK to ignore and risk data corruption.\n"
                      "Press Abort to kill the program.");
}

void ShowGeneralError(const QString& message) {
    QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(),
                    GeneralErrorText(message), QMessageBox::Ok | QMessageBox::Abort,
                    QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::Ok);
    SetButtonText(box, QMessageBox::Ok, QStringLiteral("OK"));
    SetButtonText(box, QMessageBox::Abort, QStringLiteral("Abort"));
    if (RunModal(box) == QMessageBox::Abort) std::_Exit(EXIT_FAILURE);
}

void Dispatch(const std::function<void()>& handler) {
    QString message;
    try {
        handler();
        return;
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("Unknown error");
    }
    ShowGeneralError(message);
}

void MemoAddLine(QPlainTextEdit& memo, const QString& line) {
    QString text = line;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    memo.appendPlainText(text);
    // The newest line comes into view, wherever the user had scrolled to.
    QScrollBar* bar = memo.verticalScrollBar();
    bar->setValue(bar->maximum());
}

}  // namespace platform
