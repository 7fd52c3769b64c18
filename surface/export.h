// Picture files. Each writer takes the picture (any QImage; written as 8-bit RGB, alpha
// ignored) and a path. A failure throws platform::Error with a message that names the
// file; the target is replaced only when the whole file has been written, so a failed
// save leaves an existing file as it was and no partial file behind.
#pragma once

#include <QString>

class QFileDialog;
class QImage;

namespace surface {

enum class PictureType { None, Jpeg, Png, Bmp };

// The type chosen by the name: ASCII upper-casing, then the first of ".JPG", ".JPEG",
// ".JFIF", ".PNG", ".BMP" found anywhere in the whole path.
PictureType PictureTypeFromName(const QString& fileName);

// 24 bits per pixel, bottom-up, rows padded to 4 bytes, 100 pixels per metre, no palette.
void WriteBmp(const QImage& image, const QString& fileName);
// Colour type 2, 8 bits, no interlace, filter none on every row, zlib default level.
void WritePng(const QImage& image, const QString& fileName);
// Baseline JFIF, quality 75, the library's defaults (4:2:0).
void WriteJpeg(const QImage& image, const QString& fileName);

// The save command: sets the dialog's filter, runs it and saves under the chosen name.
void SavePictureViaDialog(QFileDialog& dialog);
// Copies what the screen shows into the back buffer, then writes it in the type the name
// asks for and confirms; a BMP failure is reported in a message box, PNG and JPEG
// failures leave as platform::Error. A name of no known type writes nothing.
void SavePictureToFile(const QString& fileName);
// Puts the picture on the clipboard; reports a failure in a message box and returns false.
bool CopyPictureToClipboard(const QImage& picture);

}  // namespace surface
