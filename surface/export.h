// The window's pictures as files: a QImage through the picture writer of picture_file.h.
#pragma once

#include <QString>
#include <string>

#include "surface/picture_file.h"

class QImage;

namespace surface {

// The path the system takes for a file name the window was given.
std::string FilePath(const QString& fileName);

// The next rows of the picture, as many as the image has (any QImage of the picture's
// width; alpha is ignored); a null image writes nothing. The image is converted whole:
// meant for the window's pictures, not for bands of any size.
void WriteImageRows(PictureWriter& writer, const QImage& rows);

// A whole picture through PictureWriter, a PNG as one stream: the window's files.
void WritePicture(PictureType type, const QImage& image, const QString& fileName);
void WriteBmp(const QImage& image, const QString& fileName);
void WritePng(const QImage& image, const QString& fileName);
void WriteJpeg(const QImage& image, const QString& fileName);

}  // namespace surface
