// Conversion of an edit's text when the user leaves it: the value goes into the variable,
// or the error position is shown and the focus goes back to the edit.
#pragma once

#include <QString>
#include <cstdint>

namespace platform {
class Edit;
}

namespace input {

void EditToInteger(platform::Edit& edit, int32_t& variable);
void EditToReal(platform::Edit& edit, double& variable);

// A text with decimal commas as the user's separator shows it: unchanged where the
// separator is the comma, otherwise every "," and "." becomes the separator.
QString LocalizedDecimalText(const QString& text, char decimalSeparator);

}  // namespace input
