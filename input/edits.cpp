/*
 * Both conversions pass the edit's UTF-8 text to scanners that ignore the locale, and show a
 * message when these return false; the real one also rewrites the edit's text.
 */
#include "input/edits.h"

#include "input/numeric.h"
#include "platform/controls.h"
#include "platform/platform.h"

namespace input {

QString LocalizedDecimalText(const QString& text, char sep) {
    QString result = text;
    if (sep == ',') return result.replace(QLatin1Char('.'), QLatin1Char(','));
    return result.replace(QLatin1Char('.'), QLatin1Char(sep))
        .replace(QLatin1Char(','), QLatin1Char(sep));
}

void EditToInteger(platform::Edit& edit, int32_t& variable) {
    const QByteArray text = edit.text().toUtf8();
    // An empty text determines no position; it is reported at the first character.
    int32_t position = 1;
    // A refused non-empty text sets variable to 0; an empty one leaves it unchanged.
    if (!TextToInteger(std::string_view(text.constData(), text.size()), variable, position)) {
        platform::ShowMessage(QStringLiteral("Fehler an der Position ") +
                              QString::number(position));
        edit.setFocusQuietly();
    }
}

void EditToReal(platform::Edit& edit, double& variable) {
    const QString typed = edit.text();
    const QByteArray text = typed.toUtf8();
    int32_t position = 1;
    // Stores only on success: "3/4" gives 0.75, while "3/0" keeps the old value and sets position
    // 3.
    const bool ok =
        TextToRealOrFraction(std::string_view(text.constData(), text.size()), variable, position);
    // Done on failure too; one character replaces one, so position still fits the shown text.
    edit.setText(LocalizedDecimalText(typed, platform::LocaleDecimalSeparator()));
    if (!ok) {
        platform::ShowMessage(QStringLiteral("Fehler an Position ") + QString::number(position));
        edit.setFocusQuietly();
    }
}

}  // namespace input
