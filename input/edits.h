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

// A decimal text as the user's separator shows it: every "," and "." becomes the
// separator (so where it is the comma, points become commas). The texts written back on
// leaving an edit go through here, so Start can read them.
QString LocalizedDecimalText(const QString& text, char decimalSeparator);

}  // namespace input
