// The services the window relies on: the locale's decimal separator, the tick counter,
// message boxes, and the one dispatch point that turns escaping errors into the general
// error dialog.
#pragma once

#include <QString>
#include <cstdint>
#include <exception>
#include <functional>

#include "platform/fp.h"

class QPlainTextEdit;

namespace platform {

// Read once at start-up from QLocale::system(); "." when the locale gives none.
void InitLocaleDecimalSeparator();
char LocaleDecimalSeparator();

// Monotonic milliseconds.
uint64_t TickCount64();

// Modal box with the text and an OK button; returns when it is closed.
void ShowMessage(const QString& text);

// The general error dialog's text: the message with a full stop added when it has none,
// an empty line, then the two lines that explain OK and Abort.
QString GeneralErrorText(const QString& message);
// Shows it with OK (default) and Abort; Abort ends the program at once.
void ShowGeneralError(const QString& message);

// Runs one event handler; any error that escapes it ends in the general error dialog.
void Dispatch(const std::function<void()>& handler);

// Appends one line to a memo and scrolls it into view; "\r\n" inside the text starts a
// new line.
void MemoAddLine(QPlainTextEdit& memo, const QString& line);

}  // namespace platform
