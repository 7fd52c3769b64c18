/*
 * Hands a QImage to PictureWriter: the name becomes a system path, the pixels become RGB888 rows,
 * and Finish puts the file in place once all rows are written.
 */
#include "surface/export.h"

#include <QFile>
#include <QImage>

namespace surface {

std::string FilePath(const QString& fileName) { return QFile::encodeName(fileName).toStdString(); }

void WriteImageRows(PictureWriter& writer, const QImage& rows) {
    if (rows.isNull()) return;
    // The writer reads 8-bit R, G, B samples; whatever alpha the picture has is dropped.
    const QImage rgb = rows.convertToFormat(QImage::Format_RGB888);
    // QImage pads its lines to multiples of 4 bytes, so the stride must go along: 5 pixels are 15
    // bytes of samples in a line of 16.
    writer.WriteRows(rgb.constBits(), rgb.width(), rgb.height(), rgb.bytesPerLine());
}

void WritePicture(PictureType type, const QImage& image, const QString& fileName) {
    PictureWriter writer(type, FilePath(fileName), image.width(), image.height(), PngStreams::One);
    WriteImageRows(writer, image);
    writer.Finish();
}

void WriteBmp(const QImage& image, const QString& fileName) {
    WritePicture(PictureType::Bmp, image, fileName);
}

void WritePng(const QImage& image, const QString& fileName) {
    WritePicture(PictureType::Png, image, fileName);
}

void WriteJpeg(const QImage& image, const QString& fileName) {
    WritePicture(PictureType::Jpeg, image, fileName);
}

}  // namespace surface
