// Picture files, written row by row so that a picture of any size needs only one band of
// rows in memory. No Qt here (zaz_surface_core): rows are 8-bit R, G, B samples, top row
// first, and a file is named by its path as the system takes it. A failure throws
// platform::FileError with a message that names the file and gives the reason (the system's
// own text for a failed file operation); the target is replaced only when the whole file
// has been written, so a failed write leaves an existing file as it was and no partial
// file behind.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace surface {

// Exr: counts and linear colours, written by surface::ExrWriter (surface/exr_file.h), not by
// PictureWriter; only the command line writes it.
enum class PictureType { None, Jpeg, Png, Bmp, Exr };

// What the program knows of a picture type's names. The save's rule and its dialog's
// filter and confirmation, and the command line's rule, messages and help are all written
// from kPictureTypes.
struct PictureTypeInfo {
    PictureType type;
    std::string_view name;        // in the command line's texts
    std::string_view windowName;  // in the save's confirmation, "Grafik in JPG-Datei ..."
    // Lower case, without the dot; the first one is in the save dialog's filter. The rest
    // of the array stays empty.
    std::array<std::string_view, 3> endings;
    // A name may hold the endings of several types: the save looks for them type by type
    // in this order, 0 first.
    int saveOrder;
    // A failed save of this type is reported in a message box of the save's own ("Speicherung
    // fehlgeschlagen !") instead of the general error dialog.
    bool saveReportsFailure;
    bool window;       // the save writes it
    bool commandLine;  // the command line writes it
};

// In the order the texts list them.
inline constexpr PictureTypeInfo kPictureTypes[] = {
    {PictureType::Bmp, "BMP", "BMP", {"bmp"}, 2, true, true, true},
    {PictureType::Png, "PNG", "PNG", {"png"}, 1, false, true, true},
    {PictureType::Jpeg, "JPEG", "JPG", {"jpg", "jpeg", "jfif"}, 0, false, true, true},
    {PictureType::Exr, "OpenEXR", "EXR", {"exr"}, 3, false, false, true},
};

// The row of a type; nullptr for None.
const PictureTypeInfo* PictureTypeInfoOf(PictureType type);

// The save's rule: the type of the first ending, in the types' save order, whose text
// with its dot is found anywhere in the whole path, letters compared in ASCII without
// case (UTF-8 or any encoding that keeps ASCII as it is).
PictureType PictureTypeFromName(std::string_view fileName);

// The longest side a picture file may have (the JPEG library's limit, taken for all types).
inline constexpr int32_t kMaxPictureSide = 65500;
// Whether every type's header can hold a picture of this size: sides 1 .. kMaxPictureSide,
// and for BMP a file size that fits in 32 bits.
bool PictureSizeFits(PictureType type, int64_t width, int64_t height);

// How a PNG is compressed: one deflate stream, or chunks of rows compressed on all cores
// (the same pixels in other bytes, quicker for large pictures).
enum class PngStreams { One, Chunks };

// A text a picture carries beside its pixels, for the program that reads it back: in a PNG
// a tEXt chunk (keyword 1 to 79 printable Latin-1 characters, the text without NUL bytes;
// newlines as "\n") before the pixel data. The other types carry none. Empty keyword: no
// text.
struct PictureText {
    std::string keyword;
    std::string text;
};

// The text of the first tEXt, zTXt or iTXt chunk of that keyword that stands before the
// pixel data of the PNG file at path; nothing when there is none. Throws
// platform::FileError (the system's error, or 0 and libpng's reason) when the file cannot be
// read or is no PNG.
std::optional<std::string> ReadPngText(const std::string& path, std::string_view keyword);

// One picture file being written. Formats, as the window's saves write them:
// BMP: 24 bits per pixel, bottom-up, rows padded to 4 bytes, 100 pixels per metre, no
//      palette (the rows are placed from the bottom of the file upwards as they arrive);
// PNG: colour type 2, 8 bits, no interlace, filter none on every row, zlib default level,
//      one zlib stream or chunks as the caller says;
// JPEG: baseline JFIF, quality 75, the library's defaults (4:2:0).
// A text, if given, goes into a PNG as PictureText says; the window's saves give none.
class PictureWriter {
  public:
    // Creates the temporary file next to path and writes the header.
    PictureWriter(PictureType type, std::string path, int32_t width, int32_t height,
                  PngStreams png, const PictureText& text = {});
    // Without Finish, removes the temporary file: the target stays as it was.
    ~PictureWriter();
    PictureWriter(const PictureWriter&) = delete;
    PictureWriter& operator=(const PictureWriter&) = delete;

    // The next `rows` rows of `width` R, G, B triples each, `stride` bytes apart (0: width
    // * 3, one after the other). A width other than the picture's, or rows past its
    // height, are refused before anything is written.
    void WriteRows(const unsigned char* rgb, int32_t width, int32_t rows,
                   std::ptrdiff_t stride = 0);
    // After the last row: completes the file and puts it in place of the target. When
    // `cancel` is set before the file is in place, the target stays as it was, nothing is
    // left behind, and the answer is false.
    bool Finish(const std::atomic<bool>* cancel = nullptr);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace surface
