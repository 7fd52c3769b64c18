#include "surface/export.h"

#include <png.h>
#include <zlib.h>

#include <QImage>
#include <QSaveFile>
#include <array>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <new>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include "platform/fp.h"

namespace surface {

namespace {

[[noreturn]] void Fail(const QString& fileName, const QString& reason) {
    const QString message = QStringLiteral("Cannot write file \"%1\": %2").arg(fileName, reason);
    throw platform::Error(message.toStdString());
}

// The target is replaced only by a complete file: QSaveFile writes a temporary file next to
// it and renames it on commit, and removes the temporary file when it is not committed.
void SaveBytes(const QString& fileName, const std::vector<unsigned char>& bytes) {
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) Fail(fileName, file.errorString());
    const auto size = static_cast<qint64>(bytes.size());
    if (file.write(reinterpret_cast<const char*>(bytes.data()), size) != size) {
        const QString reason = file.errorString();
        file.cancelWriting();
        Fail(fileName, reason);
    }
    if (!file.commit()) Fail(fileName, file.errorString());
}

// Every writer reads rows of 8-bit R, G, B samples; whatever alpha the picture has is
// dropped.
QImage ToRgb888(const QImage& image) { return image.convertToFormat(QImage::Format_RGB888); }

void PutU16(std::vector<unsigned char>& out, std::size_t at, uint16_t v) {
    out[at] = static_cast<unsigned char>(v);
    out[at + 1] = static_cast<unsigned char>(v >> 8);
}

void PutU32(std::vector<unsigned char>& out, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

struct PngState {
    std::vector<unsigned char> bytes;
    char error[256] = {};
};

// libpng expects its error handler not to return.
[[noreturn]] void PngError(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngState*>(png_get_error_ptr(png));
    std::snprintf(state->error, sizeof state->error, "%s", message != nullptr ? message : "");
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* state = static_cast<PngState*>(png_get_io_ptr(png));
    bool stored = true;
    try {
        state->bytes.insert(state->bytes.end(), data, data + length);
    } catch (const std::bad_alloc&) {
        stored = false;
    }
    // Outside the handler: png_error leaves by longjmp.
    if (!stored) png_error(png, "Out of memory");
}

void PngFlush(png_structp) {}

class PngWriteGuard {
  public:
    explicit PngWriteGuard(png_structp png) : png_(png) {}
    ~PngWriteGuard() { png_destroy_write_struct(&png_, &info_); }
    PngWriteGuard(const PngWriteGuard&) = delete;
    PngWriteGuard& operator=(const PngWriteGuard&) = delete;

    png_infop info() const { return info_; }
    void set_info(png_infop info) { info_ = info; }

  private:
    png_structp png_;
    png_infop info_ = nullptr;
};

// setjmp lives here, with no locals that need destructors, so that a longjmp out of libpng
// skips nothing. Returns false when libpng reported an error.
bool EncodePng(png_structp png, png_infop info, const QImage* rgb, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, static_cast<png_uint_32>(rgb->width()),
                 static_cast<png_uint_32>(rgb->height()), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, Z_DEFAULT_COMPRESSION);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

struct JpegErrorManager {
    jpeg_error_mgr pub;  // first, so the library's pointer converts back
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings would go to stderr; the file is written all the same.
void JpegOutputMessage(j_common_ptr) {}

// A destination of our own rather than jpeg_mem_dest: that one cannot be freed reliably
// after an error in the middle of compression.
struct JpegDestination {
    jpeg_destination_mgr pub;  // first, so the library's pointer converts back
    std::vector<unsigned char>* bytes;
    std::array<JOCTET, 16384> chunk;
};

JpegDestination* DestinationOf(j_compress_ptr cinfo) {
    return reinterpret_cast<JpegDestination*>(cinfo->dest);
}

void JpegAppend(j_compress_ptr cinfo, std::size_t count) {
    JpegDestination* dest = DestinationOf(cinfo);
    bool stored = true;
    try {
        dest->bytes->insert(dest->bytes->end(), dest->chunk.data(), dest->chunk.data() + count);
    } catch (const std::bad_alloc&) {
        stored = false;
    }
    // Outside the handler: error_exit leaves by longjmp.
    if (!stored) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    dest->pub.next_output_byte = dest->chunk.data();
    dest->pub.free_in_buffer = dest->chunk.size();
}

void JpegInitDestination(j_compress_ptr cinfo) {
    JpegDestination* dest = DestinationOf(cinfo);
    dest->pub.next_output_byte = dest->chunk.data();
    dest->pub.free_in_buffer = dest->chunk.size();
}

// Called with the whole chunk full, whatever free_in_buffer says.
boolean JpegEmptyOutputBuffer(j_compress_ptr cinfo) {
    JpegAppend(cinfo, DestinationOf(cinfo)->chunk.size());
    return TRUE;
}

void JpegTermDestination(j_compress_ptr cinfo) {
    JpegDestination* dest = DestinationOf(cinfo);
    JpegAppend(cinfo, dest->chunk.size() - dest->pub.free_in_buffer);
}

// jpeg_create_compress reports its own failures through error_exit, so it too runs under
// setjmp.
bool CreateJpegCompress(jpeg_compress_struct* cinfo, JpegErrorManager* err) {
    if (setjmp(err->jump)) return false;
    jpeg_create_compress(cinfo);
    return true;
}

class JpegCompressGuard {
  public:
    explicit JpegCompressGuard(jpeg_compress_struct* cinfo) : cinfo_(cinfo) {}
    // Safe also on a struct whose creation failed half-way.
    ~JpegCompressGuard() { jpeg_destroy_compress(cinfo_); }
    JpegCompressGuard(const JpegCompressGuard&) = delete;
    JpegCompressGuard& operator=(const JpegCompressGuard&) = delete;

  private:
    jpeg_compress_struct* cinfo_;
};

// As EncodePng: setjmp with no locals that need destructors.
bool EncodeJpeg(jpeg_compress_struct* cinfo, JpegErrorManager* err, const QImage* rgb) {
    if (setjmp(err->jump)) return false;
    cinfo->image_width = static_cast<JDIMENSION>(rgb->width());
    cinfo->image_height = static_cast<JDIMENSION>(rgb->height());
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    // The defaults give a baseline JFIF file in YCbCr with 2x2 luma sampling and the
    // standard Huffman tables.
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, 75, TRUE);
    jpeg_start_compress(cinfo, TRUE);
    while (cinfo->next_scanline < cinfo->image_height) {
        auto row = const_cast<JSAMPROW>(rgb->constScanLine(static_cast<int>(cinfo->next_scanline)));
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

}  // namespace

PictureType PictureTypeFromName(const QString& fileName) {
    // Only a to z: no locale may change what counts as an extension.
    QString upper = fileName;
    for (QChar& c : upper) {
        if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - u'a' + u'A');
    }
    struct Rule {
        const char16_t* text;
        PictureType type;
    };
    static constexpr Rule kRules[] = {
        {u".JPG", PictureType::Jpeg}, {u".JPEG", PictureType::Jpeg}, {u".JFIF", PictureType::Jpeg},
        {u".PNG", PictureType::Png},  {u".BMP", PictureType::Bmp},
    };
    for (const Rule& rule : kRules) {
        if (upper.contains(QStringView(rule.text))) return rule.type;
    }
    return PictureType::None;
}

void WriteBmp(const QImage& image, const QString& fileName) {
    constexpr std::size_t kFileHeaderSize = 14;
    constexpr std::size_t kInfoHeaderSize = 40;
    constexpr std::size_t kPixelOffset = kFileHeaderSize + kInfoHeaderSize;
    constexpr uint32_t kPixelsPerMetre = 100;

    const QImage rgb = ToRgb888(image);
    const auto width = static_cast<std::size_t>(rgb.width());
    const auto height = static_cast<std::size_t>(rgb.height());
    const std::size_t rowSize = (width * 3 + 3) / 4 * 4;
    const std::size_t imageSize = rowSize * height;
    if (imageSize > std::numeric_limits<uint32_t>::max() - kPixelOffset) {
        Fail(fileName, QStringLiteral("the picture is too large for a BMP file"));
    }

    // Zero-filled, so the padding at the end of each row is already in place.
    std::vector<unsigned char> bytes(kPixelOffset + imageSize, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    PutU32(bytes, 2, static_cast<uint32_t>(bytes.size()));
    PutU32(bytes, 6, 0);  // reserved
    PutU32(bytes, 10, kPixelOffset);
    PutU32(bytes, 14, kInfoHeaderSize);
    PutU32(bytes, 18, static_cast<uint32_t>(width));
    PutU32(bytes, 22, static_cast<uint32_t>(height));  // positive: bottom-up
    PutU16(bytes, 26, 1);                              // planes
    PutU16(bytes, 28, 24);                             // bits per pixel
    PutU32(bytes, 30, 0);                              // BI_RGB, no compression
    PutU32(bytes, 34, static_cast<uint32_t>(imageSize));
    PutU32(bytes, 38, kPixelsPerMetre);
    PutU32(bytes, 42, kPixelsPerMetre);
    PutU32(bytes, 46, 0);  // colours used: no colour table
    PutU32(bytes, 50, 0);  // important colours

    for (std::size_t y = 0; y < height; ++y) {
        const uchar* src = rgb.constScanLine(static_cast<int>(y));
        unsigned char* dst = bytes.data() + kPixelOffset + (height - 1 - y) * rowSize;
        for (std::size_t x = 0; x < width; ++x) {
            dst[3 * x] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
        }
    }
    SaveBytes(fileName, bytes);
}

void WritePng(const QImage& image, const QString& fileName) {
    const QImage rgb = ToRgb888(image);
    // libpng only reads the rows; it wants them non-const.
    std::vector<png_bytep> rows(static_cast<std::size_t>(rgb.height()));
    for (int y = 0; y < rgb.height(); ++y) rows[y] = const_cast<png_bytep>(rgb.constScanLine(y));

    PngState state;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, PngError, PngWarning);
    if (png == nullptr) Fail(fileName, QStringLiteral("cannot set up the PNG encoder"));
    PngWriteGuard guard(png);
    guard.set_info(png_create_info_struct(png));
    if (guard.info() == nullptr) Fail(fileName, QStringLiteral("cannot set up the PNG encoder"));
    png_set_write_fn(png, &state, PngWrite, PngFlush);

    if (!EncodePng(png, guard.info(), &rgb, rows.data())) {
        Fail(fileName, QString::fromUtf8(state.error));
    }
    SaveBytes(fileName, state.bytes);
}

void WriteJpeg(const QImage& image, const QString& fileName) {
    const QImage rgb = ToRgb888(image);
    std::vector<unsigned char> bytes;
    JpegDestination dest{};
    dest.bytes = &bytes;
    dest.pub.init_destination = JpegInitDestination;
    dest.pub.empty_output_buffer = JpegEmptyOutputBuffer;
    dest.pub.term_destination = JpegTermDestination;

    jpeg_compress_struct cinfo{};
    JpegErrorManager err{};
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = JpegErrorExit;
    err.pub.output_message = JpegOutputMessage;

    const bool created = CreateJpegCompress(&cinfo, &err);
    JpegCompressGuard guard(&cinfo);
    if (!created) Fail(fileName, QString::fromUtf8(err.message));

    cinfo.dest = &dest.pub;

    if (!EncodeJpeg(&cinfo, &err, &rgb)) Fail(fileName, QString::fromUtf8(err.message));
    SaveBytes(fileName, bytes);
}

}  // namespace surface
