// Picture files, written row by row so that a picture of any size needs only one band of
// rows in memory. Rows are 8-bit R, G, B samples, top row first. A failure throws
// platform::FileError with a message that names the file and gives the reason (the system's
// own text for a failed file operation); the target is replaced only when the whole file
// has been written, so a failed write leaves an existing file as it was and no partial
// file behind.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>

class QImage;

namespace surface {

enum class PictureType { None, Jpeg, Png, Bmp };

// The type chosen by the name: ASCII upper-casing, then the first of ".JPG", ".JPEG",
// ".JFIF", ".PNG", ".BMP" found anywhere in the whole path.
PictureType PictureTypeFromName(const QString& fileName);

// The longest side a picture file may have (the JPEG library's limit, taken for all types).
inline constexpr int32_t kMaxPictureSide = 65500;
// Whether every type's header can hold a picture of this size: sides 1 .. kMaxPictureSide,
// and for BMP a file size that fits in 32 bits.
bool PictureSizeFits(PictureType type, int64_t width, int64_t height);

// One picture file being written. Formats, as the window's saves write them:
// BMP: 24 bits per pixel, bottom-up, rows padded to 4 bytes, 100 pixels per metre, no
//      palette (the rows are placed from the bottom of the file upwards as they arrive);
// PNG: colour type 2, 8 bits, no interlace, filter none on every row, zlib default level,
//      one zlib stream; pictures larger than the window makes are compressed in chunks of
//      rows on all cores (the same pixels, other bytes);
// JPEG: baseline JFIF, quality 75, the library's defaults (4:2:0).
class PictureWriter {
  public:
    // Creates the temporary file next to fileName and writes the header.
    PictureWriter(PictureType type, const QString& fileName, int32_t width, int32_t height);
    // Without Finish, removes the temporary file: the target stays as it was.
    ~PictureWriter();
    PictureWriter(const PictureWriter&) = delete;
    PictureWriter& operator=(const PictureWriter&) = delete;

    // The next rows of the picture, as many as the image has (any QImage of the picture's
    // width; alpha is ignored).
    void WriteRows(const QImage& rows);
    // After the last row: completes the file and puts it in place of the target.
    void Finish();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A whole picture through PictureWriter.
void WritePicture(PictureType type, const QImage& image, const QString& fileName);
void WriteBmp(const QImage& image, const QString& fileName);
void WritePng(const QImage& image, const QString& fileName);
void WriteJpeg(const QImage& image, const QString& fileName);

}  // namespace surface
