// The window's save and clipboard commands.
#pragma once

#include <QString>

class QFileDialog;
class QImage;

namespace surface {

// The save command: sets the dialog's filter, runs it and saves under the chosen name.
void SavePictureViaDialog(QFileDialog& dialog);
// Copies what the screen shows into the back buffer, then writes it in the type the name
// asks for and confirms; a BMP failure is reported in a message box, PNG and JPEG
// failures leave as platform::Error. A name of no known type writes nothing.
void SavePictureToFile(const QString& fileName);
// Puts the picture on the clipboard; reports a failure in a message box and returns false.
bool CopyPictureToClipboard(const QImage& picture);

}  // namespace surface
