// Picture files: the type a name asks for, the BMP, PNG and JPEG encoders' bytes checked
// against the formats and their libraries, and the writer's replacement of the target.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/fp.h"
#include "support/files.h"
#include "surface/export.h"

namespace surface {
namespace {

using testing_support::Listing;
using testing_support::ReadAll;
using testing_support::WriteAll;

// QByteArray yields plain char, which may be signed, so the cast comes first: byte 0xff reads as
// 255 and not as -1. The four readers below build on this and do no range check, so callers make
// sure that the bytes are there.
unsigned U8(const QByteArray& b, qsizetype at) { return static_cast<unsigned char>(b[at]); }
uint32_t Le16(const QByteArray& b, qsizetype at) { return U8(b, at) | U8(b, at + 1) << 8; }
// Le16 already returns uint32_t, so the shift by 16 is unsigned and a high byte of 0x80 or more
// cannot overflow an int. Bytes 78 56 34 12 give 0x12345678.
uint32_t Le32(const QByteArray& b, qsizetype at) { return Le16(b, at) | Le16(b, at + 2) << 16; }
uint32_t Be16(const QByteArray& b, qsizetype at) { return U8(b, at) << 8 | U8(b, at + 1); }
uint32_t Be32(const QByteArray& b, qsizetype at) { return Be16(b, at) << 16 | Be16(b, at + 2); }

// A picture whose three channels differ from each other and from pixel to pixel, so that
// swapped channels, mirrored rows or shifted columns show.
QImage Pattern(int width, int height, QImage::Format format) {
    // Painted with an alpha that varies too, so that the ARGB32 case shows whether a writer lets
    // transparency change the colours. Pixel (1,0) gets red 11, green 45, blue 7 and alpha 13.
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.setPixel(x, y,
                           qRgba((x * 11 + y * 3) % 256, (x * 5 + y * 17 + 40) % 256,
                                 (x * y + 7) % 256, (x * 13 + y * 29) % 256));
        }
    }
    // The conversion may change colours, as for Grayscale8, so the tests compare against the
    // converted image and not against the formulas above.
    return image.convertToFormat(format);
}

// A gentle gradient that JPEG reproduces closely.
QImage Smooth(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Red runs from 60 up to below 180, green from 200 down to above 100, blue from 90 up
            // to below 150. No channel comes near 0 or 255, where JPEG's rounding would be
            // clipped.
            image.setPixel(x, y,
                           qRgb(60 + 120 * x / width, 200 - 100 * y / height,
                                90 + 60 * (x + y) / (width + height)));
        }
    }
    return image;
}

// Holds ints instead of bytes, so that the JPEG test can subtract two colours and get a negative
// difference.
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

// GoogleTest finds this overload by argument type and uses it in failure messages; without it a
// mismatch would print as raw bytes.
void PrintTo(const Rgb& c, std::ostream* os) {
    *os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

// QImage::pixel converts from whatever format the image has, so a grey pixel comes back with three
// equal channels. The alpha it also returns is dropped, as the files carry none.
Rgb Expected(const QImage& source, int x, int y) {
    const QRgb p = source.pixel(x, y);
    return {qRed(p), qGreen(p), qBlue(p)};
}

const char* FormatName(QImage::Format format) {
    switch (format) {
        case QImage::Format_RGB32:
            return "RGB32";
        case QImage::Format_ARGB32:
            return "ARGB32";
        case QImage::Format_RGB888:
            return "RGB888";
        case QImage::Format_Grayscale8:
            return "Grayscale8";
        default:
            return "Other";
    }
}

// Names are UTF-16 literals, so the cases with non-ASCII letters don't depend on the encoding the
// compiler assumes for narrow strings; the test turns them into UTF-8 before the call.
struct NameCase {
    const char16_t* name;
    PictureType type;
};

class PictureTypeFromNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(PictureTypeFromNameTest, FirstMatchingTextDecides) {
    EXPECT_EQ(PictureTypeFromName(QString::fromUtf16(GetParam().name).toStdString()), GetParam().type)
        << QString::fromUtf16(GetParam().name).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Names, PictureTypeFromNameTest,
    ::testing::Values(
        NameCase{u"/home/u/bild.png", PictureType::Png}, NameCase{u"x.Png", PictureType::Png},
        NameCase{u"x.PNG", PictureType::Png}, NameCase{u"x.jpg", PictureType::Jpeg},
        NameCase{u"X.JPG", PictureType::Jpeg}, NameCase{u"foto.jpeg", PictureType::Jpeg},
        NameCase{u"foto.jfif", PictureType::Jpeg}, NameCase{u"foto.JfIf", PictureType::Jpeg},
        NameCase{u"bild.bmp", PictureType::Bmp}, NameCase{u"bild.bmpx", PictureType::Bmp},
        // .JPG is tested before .PNG, wherever it stands in the name.
        NameCase{u"bild.jpg.png", PictureType::Jpeg}, NameCase{u"bild.png.jpeg", PictureType::Jpeg},
        NameCase{u"bild.bmp.png", PictureType::Png},
        // The whole path counts, folders included.
        NameCase{u"/home/u/a.bmp/bild", PictureType::Bmp},
        NameCase{u"/home/u/a.bmp/bild.gif", PictureType::Bmp},
        NameCase{u"/home/u/a.bmp/bild.png", PictureType::Png},
        NameCase{u"/home/u/a.png/bild.bmp", PictureType::Png},
        NameCase{u"/home/u/a.jfif/bild.png", PictureType::Jpeg},
        NameCase{u"bild.gif", PictureType::None}, NameCase{u"bild", PictureType::None},
        NameCase{u"", PictureType::None}, NameCase{u"bild.jpe", PictureType::None},
        NameCase{u"bildpng", PictureType::None}, NameCase{u"bild. png", PictureType::None},
        // Only a to z are upper-cased: a dotless i does not become I.
        NameCase{u"bild.jf\u0131f", PictureType::None},
        NameCase{u"b\u00e4ld.png", PictureType::Png}));

// Shared by the BMP and the PNG tests, both of which demand the exact source pixels back.
struct LosslessCase {
    int width;
    int height;
    QImage::Format format;
};

void PrintTo(const LosslessCase& c, std::ostream* os) {
    *os << c.width << "x" << c.height << " " << FormatName(c.format);
}

// Widths 4, 17 (and 1), 2 and 459 give BMP rows 0, 1, 2 and 3 bytes of padding.
const LosslessCase kLosslessCases[] = {
    {17, 15, QImage::Format_RGB32},  {459, 405, QImage::Format_RGB32},
    {1, 1, QImage::Format_RGB32},    {2, 3, QImage::Format_RGB32},
    {4, 2, QImage::Format_RGB32},    {17, 15, QImage::Format_RGB888},
    {17, 15, QImage::Format_ARGB32}, {17, 15, QImage::Format_Grayscale8},
};

class BmpTest : public ::testing::TestWithParam<LosslessCase> {};

// Writes a picture, then checks each header field at its fixed offset and each pixel directly in
// the bytes, with no BMP reader in between that could hide an error.
TEST_P(BmpTest, HeadersAndPixelsAreExact) {
    const auto [width, height, format] = GetParam();
    const QImage source = Pattern(width, height, format);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("bild.bmp");
    WriteBmp(source, path);
    const QByteArray b = ReadAll(path);

    // Rounds the row up to a multiple of 4 bytes. Width 17 needs 51 bytes: (51 + 3) / 4 * 4 = 52,
    // one byte of padding; width 4 needs 12 and stays at 12.
    const uint32_t stride = (width * 3 + 3) / 4 * 4;
    const uint32_t imageSize = stride * height;
    // Must stop the test on a mismatch: everything below indexes into the file without checking,
    // and ReadAll returns an empty array when the file cannot be opened. The 54 bytes are a
    // 14-byte file header and a 40-byte info header.
    ASSERT_EQ(b.size(), qsizetype{54 + imageSize});
    EXPECT_EQ(b.left(2), QByteArray("BM"));
    EXPECT_EQ(Le32(b, 2), 54 + imageSize);  // file size
    EXPECT_EQ(Le32(b, 6), 0u);              // reserved
    EXPECT_EQ(Le32(b, 10), 54u);            // pixel data offset
    EXPECT_EQ(Le32(b, 14), 40u);            // BITMAPINFOHEADER
    EXPECT_EQ(Le32(b, 18), uint32_t(width));
    EXPECT_EQ(Le32(b, 22), uint32_t(height));  // positive: bottom-up
    EXPECT_EQ(Le16(b, 26), 1u);                // planes
    EXPECT_EQ(Le16(b, 28), 24u);               // bits per pixel
    EXPECT_EQ(Le32(b, 30), 0u);                // BI_RGB
    EXPECT_EQ(Le32(b, 34), imageSize);
    EXPECT_EQ(Le32(b, 38), 100u);  // pixels per metre
    EXPECT_EQ(Le32(b, 42), 100u);
    EXPECT_EQ(Le32(b, 46), 0u);  // colours used
    EXPECT_EQ(Le32(b, 50), 0u);  // important colours

    // Mismatches are counted and not asserted one by one, as a 459x405 picture has 185,895 pixels
    // and a swapped channel would flood the output.
    int wrongPixels = 0;
    int wrongPadding = 0;
    for (int row = 0; row < height; ++row) {
        const qsizetype start = 54 + qsizetype{row} * stride;
        // The file starts with the bottom row: at height 15, row 0 in the file is y = 14 in the
        // picture.
        const int y = height - 1 - row;
        for (int x = 0; x < width; ++x) {
            const qsizetype at = start + 3 * x;
            // BMP stores blue, green, red, so red is the third byte of the pixel.
            const Rgb got{int(U8(b, at + 2)), int(U8(b, at + 1)), int(U8(b, at))};
            // The increment runs only for a wrong pixel because && stops early. The first three
            // are reported in detail, while later ones still raise the count checked at the end.
            if (got != Expected(source, x, y) && ++wrongPixels <= 3) {
                EXPECT_EQ(got, Expected(source, x, y)) << "pixel " << x << "," << y;
            }
        }
        // Covers the bytes between the last pixel and the next row; for width 4 the loop has
        // nothing to do.
        for (qsizetype at = start + 3 * width; at < start + stride; ++at) {
            if (U8(b, at) != 0) ++wrongPadding;
        }
    }
    EXPECT_EQ(wrongPixels, 0);
    EXPECT_EQ(wrongPadding, 0);
}

INSTANTIATE_TEST_SUITE_P(Pictures, BmpTest, ::testing::ValuesIn(kLosslessCases));

struct PngChunks {
    std::vector<std::string> types;
    QByteArray ihdr;
    QByteArray idat;  // all IDAT chunks joined: one zlib stream
    bool crcsOk = true;
};

// Walks the chunks without libpng, so that the test sees the file's structure itself. It stops at
// the first incomplete chunk, and a file cut short then shows by its last type not being IEND.
PngChunks SplitPng(const QByteArray& b) {
    PngChunks chunks;
    qsizetype at = 8;
    // A chunk takes 12 bytes besides its data: length, type and CRC, 4 each. IEND has no data, so
    // exactly 12 remaining bytes still count as a chunk.
    while (at + 12 <= b.size()) {
        const qsizetype length = Be32(b, at);
        if (at + 12 + length > b.size()) break;
        // The CRC covers the type and the data but not the length, hence the slice of both. For
        // IHDR with 13 data bytes it is 17 bytes long, and the stored CRC follows at offset 21 of
        // the chunk.
        const QByteArray typeAndData = b.mid(at + 4, 4 + length);
        const std::string type = typeAndData.left(4).toStdString();
        const uint32_t crc =
            crc32(0, reinterpret_cast<const Bytef*>(typeAndData.constData()), 4 + length);
        if (crc != Be32(b, at + 8 + length)) chunks.crcsOk = false;
        chunks.types.push_back(type);
        if (type == "IHDR") chunks.ihdr = typeAndData.mid(4);
        // An encoder may cut the compressed stream at any byte, so the pieces only make sense to
        // zlib once they are joined in file order.
        if (type == "IDAT") chunks.idat += typeAndData.mid(4);
        at += 12 + length;
    }
    return chunks;
}

class PngTest : public ::testing::TestWithParam<LosslessCase> {};

// Takes the file apart by hand and inflates the pixel data with zlib alone, so a mistake that
// libpng would make alike in writing and reading still shows.
TEST_P(PngTest, HeaderFiltersAndPixelsAreExact) {
    const auto [width, height, format] = GetParam();
    const QImage source = Pattern(width, height, format);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("bild.png");
    WritePng(source, path);
    const QByteArray b = ReadAll(path);

    ASSERT_GT(b.size(), 8);
    EXPECT_EQ(b.left(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
    const PngChunks chunks = SplitPng(b);
    EXPECT_TRUE(chunks.crcsOk);
    ASSERT_FALSE(chunks.types.empty());
    EXPECT_EQ(chunks.types.front(), "IHDR");
    EXPECT_EQ(chunks.types.back(), "IEND");
    // The output is plain RGB whatever the source format: a grey source gets no palette and an
    // ARGB32 source no transparency.
    for (const std::string& type : chunks.types) {
        EXPECT_NE(type, "PLTE");
        EXPECT_NE(type, "tRNS");
    }

    // Guards the fixed offsets below, the last of which is 12.
    ASSERT_EQ(chunks.ihdr.size(), 13);
    EXPECT_EQ(Be32(chunks.ihdr, 0), uint32_t(width));
    EXPECT_EQ(Be32(chunks.ihdr, 4), uint32_t(height));
    EXPECT_EQ(U8(chunks.ihdr, 8), 8u);   // bit depth
    EXPECT_EQ(U8(chunks.ihdr, 9), 2u);   // colour type RGB
    EXPECT_EQ(U8(chunks.ihdr, 10), 0u);  // deflate
    EXPECT_EQ(U8(chunks.ihdr, 11), 0u);  // filter method
    EXPECT_EQ(U8(chunks.ihdr, 12), 0u);  // no interlace

    // zlib records its level in the header: FLEVEL 2 is level 6, the default.
    ASSERT_GE(chunks.idat.size(), 2);
    EXPECT_EQ(U8(chunks.idat, 0) & 0x0f, 8u);  // deflate
    EXPECT_EQ(U8(chunks.idat, 1) >> 6, 2u);

    // Each row is its filter byte and the raw samples; with filter none the samples are
    // the pixels themselves.
    const std::size_t rowBytes = 1 + 3 * std::size_t(width);
    // The spare byte lets a stream that is one byte too long still inflate, so that the size check
    // below reports it. For 17x15 a row is 52 bytes and the picture 780.
    std::vector<unsigned char> raw(rowBytes * height + 1);
    // In and out: the buffer's capacity before the call, the number of bytes produced after it.
    uLongf rawSize = raw.size();
    ASSERT_EQ(uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef*>(chunks.idat.data()),
                         chunks.idat.size()),
              Z_OK);
    ASSERT_EQ(rawSize, rowBytes * height);
    int wrongFilters = 0;
    int wrongPixels = 0;
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = raw.data() + y * rowBytes;
        if (row[0] != 0) ++wrongFilters;
        for (int x = 0; x < width; ++x) {
            // The samples are in R, G, B order behind the filter byte, so pixel 0 is at 1 to 3 and
            // pixel 1 at 4 to 6.
            const Rgb got{row[1 + 3 * x], row[2 + 3 * x], row[3 + 3 * x]};
            if (got != Expected(source, x, y) && ++wrongPixels <= 3) {
                EXPECT_EQ(got, Expected(source, x, y)) << "pixel " << x << "," << y;
            }
        }
    }
    EXPECT_EQ(wrongFilters, 0);
    EXPECT_EQ(wrongPixels, 0);
}

// libpng itself must accept the file and read back the same picture.
TEST_P(PngTest, LibpngReadsBackThePicture) {
    const auto [width, height, format] = GetParam();
    const QImage source = Pattern(width, height, format);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("bild.png");
    WritePng(source, path);
    const QByteArray b = ReadAll(path);

    png_image image{};
    // The simplified reader rejects a structure whose version is not set, and expects the
    // remaining fields to be zero at the start.
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, b.constData(), b.size())) << image.message;
    EXPECT_EQ(image.width, uint32_t(width));
    EXPECT_EQ(image.height, uint32_t(height));
    // Has to be read before the next line overwrites it: up to here the field describes the file,
    // afterwards the layout asked for.
    EXPECT_EQ(image.format, uint32_t(PNG_FORMAT_RGB));  // no alpha, no colour map
    image.format = PNG_FORMAT_RGB;
    // The size macro computes from image.format, so the buffer can be sized only after the format
    // has been chosen.
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << image.message;
    int wrongPixels = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = pixels.data() + (std::size_t(y) * width + x) * 3;
            if (Rgb{p[0], p[1], p[2]} != Expected(source, x, y)) ++wrongPixels;
        }
    }
    EXPECT_EQ(wrongPixels, 0);
}

INSTANTIATE_TEST_SUITE_P(Pictures, PngTest, ::testing::ValuesIn(kLosslessCases));

// libjpeg knows only `pub`, and the error handler casts that pointer back to the whole structure.
// `pub` must therefore stay the first member.
struct JpegReadError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg's own handler ends the process, and the library does not expect error_exit to return.
// This one keeps the message and jumps back to the setjmp that was set last.
[[noreturn]] void JpegReadErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegReadError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// What the tests need from a decoded file: how it was coded, taken from the header, and its pixels
// as packed RGB rows. hSamp, vSamp and quantTable are indexed by component, but quant by table
// number.
struct DecodedJpeg {
    int width = 0;
    int height = 0;
    bool jfif = false;
    bool progressive = false;
    bool arithmetic = false;
    J_COLOR_SPACE colorSpace = JCS_UNKNOWN;
    int components = 0;
    std::array<int, 3> hSamp{}, vSamp{}, quantTable{};
    std::array<std::array<unsigned, 64>, 2> quant{};  // natural order
    std::vector<unsigned char> rgb;
};

// Kept out of DecodeInto so that the frame holding the setjmp does no vector work itself. The
// vector belongs to the caller and survives a jump out of the decoder.
void AllocateRows(DecodedJpeg* out) {
    out->rgb.assign(std::size_t(out->width) * out->height * 3, 0);
}

// setjmp with locals that need no destructors.
bool DecodeInto(jpeg_decompress_struct* cinfo, JpegReadError* err, const QByteArray* file,
                DecodedJpeg* out) {
    // Returns 0 when set and 1 when the handler jumps here. It must be set anew in this function,
    // because the jump point from CreateDecompress became invalid when that function returned.
    if (setjmp(err->jump)) return false;
    // The library reads straight from this memory, so the byte array has to stay alive and
    // unchanged until decoding ends.
    jpeg_mem_src(cinfo, reinterpret_cast<const unsigned char*>(file->constData()),
                 static_cast<unsigned long>(file->size()));
    jpeg_read_header(cinfo, TRUE);
    out->jfif = cinfo->saw_JFIF_marker;
    out->progressive = cinfo->progressive_mode;
    out->arithmetic = cinfo->arith_code;
    out->colorSpace = cinfo->jpeg_color_space;
    out->components = cinfo->num_components;
    // The arrays hold three entries while a JPEG may have four components; the extra ones are
    // ignored here and show in `components`.
    for (int c = 0; c < cinfo->num_components && c < 3; ++c) {
        out->hSamp[c] = cinfo->comp_info[c].h_samp_factor;
        out->vSamp[c] = cinfo->comp_info[c].v_samp_factor;
        out->quantTable[c] = cinfo->comp_info[c].quant_tbl_no;
    }
    for (int t = 0; t < 2; ++t) {
        // A table the file does not define stays all zero. The comparison then fails, since
        // ScaledTable never yields an entry below 1.
        if (cinfo->quant_tbl_ptrs[t] == nullptr) continue;
        for (int i = 0; i < 64; ++i) out->quant[t][i] = cinfo->quant_tbl_ptrs[t]->quantval[i];
    }
    // Reading the header sets a default output colour space, so the choice has to come after it,
    // and before decompression starts. The size used below is the one libjpeg fixes at that start.
    cinfo->out_color_space = JCS_RGB;
    jpeg_start_decompress(cinfo);
    out->width = int(cinfo->output_width);
    out->height = int(cinfo->output_height);
    AllocateRows(out);
    while (cinfo->output_scanline < cinfo->output_height) {
        // jpeg_read_scanlines advances output_scanline by the rows it delivers, so the row pointer
        // is worked out again on each pass.
        JSAMPROW row = out->rgb.data() + std::size_t(cinfo->output_scanline) * out->width * 3;
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

// Creating the decompressor can itself raise an error, so it needs a jump point of its own. Being
// separate, it lets DecodeJpeg place the guard between creation and decoding.
bool CreateDecompress(jpeg_decompress_struct* cinfo, JpegReadError* err) {
    if (setjmp(err->jump)) return false;
    jpeg_create_decompress(cinfo);
    return true;
}

// Lives in DecodeJpeg, outside the frames that a longjmp leaves, as jumping over a destructor is
// undefined behaviour. After a failed creation it still runs; libjpeg's destroy does nothing when
// there is no memory manager.
struct DecompressGuard {
    jpeg_decompress_struct* cinfo;
    ~DecompressGuard() { jpeg_destroy_decompress(cinfo); }
};

// Decodes with libjpeg; an empty string means success, anything else is the library's error.
std::string DecodeJpeg(const QByteArray& file, DecodedJpeg* out) {
    jpeg_decompress_struct cinfo{};
    JpegReadError err{};
    cinfo.err = jpeg_std_error(&err.pub);
    // Must follow jpeg_std_error, which fills in all the handlers and would overwrite this one.
    err.pub.error_exit = JpegReadErrorExit;
    const bool created = CreateDecompress(&cinfo, &err);
    DecompressGuard guard{&cinfo};
    if (!created || !DecodeInto(&cinfo, &err, &file, out))
        return std::string("error: ") + err.message;
    return {};
}

struct Marker {
    int code;
    QByteArray data;
};

// The markers up to the start of the scan, with their segment contents.
std::vector<Marker> Markers(const QByteArray& b) {
    // Without the start marker ff d8 the list stays empty, which IsBaselineJfifInYCbCr420 asserts
    // against before it looks at the first entry.
    std::vector<Marker> markers;
    if (b.size() < 2 || U8(b, 0) != 0xff || U8(b, 1) != 0xd8) return markers;
    qsizetype at = 2;
    while (at + 4 <= b.size() && U8(b, at) == 0xff) {
        const int code = int(U8(b, at + 1));
        // The length counts its own two bytes but not the marker's. A length of 16 means 14 bytes
        // of contents, and the next marker stands 18 bytes after this one.
        const qsizetype length = Be16(b, at + 2);
        markers.push_back({code, b.mid(at + 4, length - 2)});
        // Behind the start-of-scan segment comes entropy-coded data, which has no segment lengths
        // to walk by.
        if (code == 0xda) break;
        at += 2 + length;
    }
    return markers;
}

// ITU T.81 Annex K.1, natural order.
constexpr std::array<unsigned, 64> kAnnexKLuma = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<unsigned, 64> kAnnexKChroma = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// The IJG quality scale: quality q below 50 scales by 5000/q percent, from 50 up by
// 200 - 2q percent; baseline limits entries to 1..255.
std::array<unsigned, 64> ScaledTable(const std::array<unsigned, 64>& base, int quality) {
    // Quality 75 gives 200 - 150 = 50 percent. The quality must lie between 1 and 100: 0 would
    // divide by zero.
    const unsigned scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    std::array<unsigned, 64> table{};
    for (int i = 0; i < 64; ++i) {
        // Adding 50 rounds to the nearest integer: at 50 percent a base of 11 gives (550 + 50) /
        // 100 = 6. The largest luma entry, 121, becomes 61, so the limits below do not act at this
        // quality.
        unsigned q = (base[i] * scale + 50) / 100;
        table[i] = q < 1 ? 1 : q > 255 ? 255 : q;
    }
    return table;
}

struct JpegCase {
    int width;
    int height;
    QImage::Format format;
};

void PrintTo(const JpegCase& c, std::ostream* os) {
    *os << c.width << "x" << c.height << " " << FormatName(c.format);
}

// SetUp writes the picture, reads the file back and decodes it, so each test checks one aspect of
// the same result. When an assertion in SetUp fails, GoogleTest skips the test body, which can
// thus rely on decoded_ being filled.
class JpegTest : public ::testing::TestWithParam<JpegCase> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        source_ = Smooth(GetParam().width, GetParam().height).convertToFormat(GetParam().format);
        const QString path = dir_.filePath("bild.jpg");
        WriteJpeg(source_, path);
        file_ = ReadAll(path);
        ASSERT_EQ(DecodeJpeg(file_, &decoded_), "");
    }

    QTemporaryDir dir_;
    QImage source_;
    QByteArray file_;
    DecodedJpeg decoded_;
};

TEST_P(JpegTest, PixelsAreCloseToThePicture) {
    // The loops run over the decoded size but also read source_, so the sizes must agree before
    // any pixel is compared.
    ASSERT_EQ(decoded_.width, source_.width());
    ASSERT_EQ(decoded_.height, source_.height());
    int worst = 0;
    long long sum = 0;
    for (int y = 0; y < decoded_.height; ++y) {
        for (int x = 0; x < decoded_.width; ++x) {
            const unsigned char* p =
                decoded_.rgb.data() + (std::size_t(y) * decoded_.width + x) * 3;
            const Rgb want = Expected(source_, x, y);
            for (int d : {p[0] - want.r, p[1] - want.g, p[2] - want.b}) {
                worst = std::max(worst, std::abs(d));
                sum += std::abs(d);
            }
        }
    }
    // Two limits, as JPEG is lossy: no single channel value may be off by more than 12, and the
    // mean error over all channel values must stay below 2. The mean catches a slight shift of the
    // whole picture that the first limit would let through.
    EXPECT_LE(worst, 12);
    EXPECT_LT(double(sum) / (3.0 * decoded_.width * decoded_.height), 2.0);
}

TEST_P(JpegTest, IsBaselineJfifInYCbCr420) {
    EXPECT_TRUE(decoded_.jfif);
    EXPECT_FALSE(decoded_.progressive);
    EXPECT_FALSE(decoded_.arithmetic);
    EXPECT_EQ(decoded_.colorSpace, JCS_YCbCr);
    ASSERT_EQ(decoded_.components, 3);
    // Luma is sampled 2x2 against 1x1 for both chroma components, so a block of 2x2 pixels shares
    // one Cb and one Cr value: 4:2:0.
    EXPECT_EQ(decoded_.hSamp, (std::array<int, 3>{2, 1, 1}));
    EXPECT_EQ(decoded_.vSamp, (std::array<int, 3>{2, 1, 1}));

    const std::vector<Marker> markers = Markers(file_);
    ASSERT_FALSE(markers.empty());
    EXPECT_EQ(markers.front().code, 0xe0);  // APP0 first
    // The identifier ends in a zero byte, so the length is given; otherwise the array would end
    // before it.
    EXPECT_EQ(markers.front().data.left(5), QByteArray("JFIF\0", 5));
    int baselineFrames = 0;
    for (const Marker& m : markers) {
        if (m.code == 0xc0) ++baselineFrames;
        // Any other start-of-frame marker means extended, progressive, lossless or
        // arithmetic coding.
        const bool otherFrame =
            m.code >= 0xc1 && m.code <= 0xcf && m.code != 0xc4 && m.code != 0xc8 && m.code != 0xcc;
        EXPECT_FALSE(otherFrame) << std::hex << m.code;
    }
    EXPECT_EQ(baselineFrames, 1);
}

TEST_P(JpegTest, QuantisationTablesAreAnnexKAtQuality75) {
    // Luma uses table 0 and both chroma components share table 1, which is why two tables are
    // compared below.
    EXPECT_EQ(decoded_.quantTable, (std::array<int, 3>{0, 1, 1}));
    EXPECT_EQ(decoded_.quant[0], ScaledTable(kAnnexKLuma, 75));
    EXPECT_EQ(decoded_.quant[1], ScaledTable(kAnnexKChroma, 75));
}

// Annex K.3: the code length counts of the four standard tables, and the DC symbols.
TEST_P(JpegTest, HuffmanTablesAreTheStandardOnes) {
    std::map<int, QByteArray> tables;  // class << 4 | id -> counts and symbols
    for (const Marker& m : Markers(file_)) {
        if (m.code != 0xc4) continue;
        qsizetype at = 0;
        // One segment may carry several tables in a row. Each has a key byte, 16 counts of codes
        // by length, and as many symbols as the counts add up to.
        while (at + 17 <= m.data.size()) {
            const int key = int(U8(m.data, at));
            int symbols = 0;
            for (int i = 1; i <= 16; ++i) symbols += int(U8(m.data, at + i));
            // Leaves out the key byte. For the luma DC table the counts add up to 12, so 16 + 12 =
            // 28 bytes are kept, the length of dcLuma below.
            tables[key] = m.data.mid(at + 1, 16 + symbols);
            at += 17 + symbols;
        }
    }
    // The literals use octal escapes, so \10 is 8 and \13 is 11. They contain zero bytes, hence
    // the explicit lengths.
    const QByteArray dcLuma(
        "\0\1\5\1\1\1\1\1\1\0\0\0\0\0\0\0"
        "\0\1\2\3\4\5\6\7\10\11\12\13",
        28);
    const QByteArray dcChroma(
        "\0\3\1\1\1\1\1\1\1\1\1\0\0\0\0\0"
        "\0\1\2\3\4\5\6\7\10\11\12\13",
        28);
    const QByteArray acLumaCounts("\0\2\1\3\3\2\4\3\5\5\4\4\0\0\1\x7d", 16);
    const QByteArray acChromaCounts("\0\2\1\2\4\4\3\4\7\5\4\4\0\1\2\x77", 16);
    // Checked before the lookups, because operator[] on a map would insert an empty table for a
    // missing key.
    ASSERT_EQ(tables.size(), 4u);
    EXPECT_EQ(tables[0x00], dcLuma);
    EXPECT_EQ(tables[0x01], dcChroma);
    EXPECT_EQ(tables[0x10].left(16), acLumaCounts);
    EXPECT_EQ(tables[0x10].size(), 16 + 162);
    EXPECT_EQ(tables[0x11].left(16), acChromaCounts);
    EXPECT_EQ(tables[0x11].size(), 16 + 162);
}

// None of these sizes is a multiple of 16, the block size of 4:2:0 coding, so the encoder must
// fill up partial blocks at the right and bottom edges.
INSTANTIATE_TEST_SUITE_P(Pictures, JpegTest,
                         ::testing::Values(JpegCase{459, 405, QImage::Format_RGB32},
                                           JpegCase{17, 15, QImage::Format_RGB32},
                                           JpegCase{100, 37, QImage::Format_RGB888}));

// Bundles a writer with its file suffix so that the same tests run for each format. The name
// becomes part of the test's name, where GoogleTest accepts only letters, digits and underscores.
struct WriterCase {
    const char* name;
    void (*write)(const QImage&, const QString&);
    const char* suffix;
};

void PrintTo(const WriterCase& c, std::ostream* os) { *os << c.name; }

const WriterCase kBmp{"Bmp", WriteBmp, ".bmp"};
const WriterCase kPng{"Png", WritePng, ".png"};
const WriterCase kJpeg{"Jpeg", WriteJpeg, ".jpg"};

std::string WriterName(const ::testing::TestParamInfo<WriterCase>& info) { return info.param.name; }

// Expects the write to fail with a message naming the file.
void ExpectFailure(const WriterCase& writer, const QImage& image, const QString& path) {
    // Catches platform::Error alone; an exception of another type leaves the function and
    // GoogleTest reports it as a failure.
    try {
        writer.write(image, path);
        ADD_FAILURE() << "no error for " << path.toStdString();
    } catch (const platform::Error& e) {
        EXPECT_NE(std::string(e.what()).find(path.toStdString()), std::string::npos) << e.what();
    }
}

class WriterTest : public ::testing::TestWithParam<WriterCase> {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString Path(const QString& stem) const { return dir_.filePath(stem + GetParam().suffix); }

    QTemporaryDir dir_;
    QImage picture_ = Pattern(17, 15, QImage::Format_RGB32);
};

TEST_P(WriterTest, ReplacesAnExistingFile) {
    const QString fresh = Path("fresh");
    const QString existing = Path("existing");
    GetParam().write(picture_, fresh);
    // Longer than any of the files written, so leftovers at the end would show.
    WriteAll(existing, QByteArray(200000, 'x'));
    GetParam().write(picture_, existing);
    // Also requires the writers to be deterministic: the same picture written twice must give
    // identical bytes.
    EXPECT_EQ(ReadAll(existing), ReadAll(fresh));
    // ReadAll returns an empty array for a file it cannot open, so without this line two
    // unreadable files would pass as equal.
    EXPECT_FALSE(ReadAll(fresh).isEmpty());
    // Listing sorts by name, so "existing" comes before "fresh". The exact list also proves that
    // no temporary file stays behind.
    EXPECT_EQ(Listing(dir_.path()),
              QStringList({QFileInfo(existing).fileName(), QFileInfo(fresh).fileName()}));
}

TEST_P(WriterTest, FolderThatIsARegularFileFails) {
    const QString blocker = dir_.filePath("blocker");
    WriteAll(blocker, "keep");
    // The path goes through a regular file as if it were a folder, so nothing can be created
    // there. The checks below make sure that the file in the way keeps its contents.
    ExpectFailure(GetParam(), picture_, blocker + "/bild" + GetParam().suffix);
    EXPECT_EQ(ReadAll(blocker), QByteArray("keep"));
    EXPECT_EQ(Listing(dir_.path()), QStringList{"blocker"});
}

TEST_P(WriterTest, MissingFolderFails) {
    ExpectFailure(GetParam(), picture_, dir_.filePath("missing/bild") + GetParam().suffix);
    // The writer must not create the missing folder, nor leave anything in its parent.
    EXPECT_EQ(Listing(dir_.path()), QStringList{});
}

TEST_P(WriterTest, TargetThatIsAFolderIsLeftAlone) {
    const QString target = Path("bild");
    ASSERT_TRUE(QDir().mkpath(target));
    // A file inside shows whether the writer cleared or replaced the folder on its way to failing.
    WriteAll(target + "/inside", "keep");
    ExpectFailure(GetParam(), picture_, target);
    EXPECT_EQ(ReadAll(target + "/inside"), QByteArray("keep"));
    EXPECT_EQ(Listing(target), QStringList{"inside"});
    EXPECT_EQ(Listing(dir_.path()), QStringList{QFileInfo(target).fileName()});
}

INSTANTIATE_TEST_SUITE_P(Writers, WriterTest, ::testing::Values(kBmp, kPng, kJpeg), WriterName);

// An encoder error comes before anything reaches the disk: the old file stays as it was and
// the message carries the library's reason after the file name.
class EncoderErrorTest : public ::testing::TestWithParam<WriterCase> {};

TEST_P(EncoderErrorTest, EmptyPictureLeavesTheOldFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QString("bild") + GetParam().suffix);
    WriteAll(path, "old contents");
    try {
        // A default-constructed QImage is null, with width and height 0, which the encoder has to
        // refuse.
        GetParam().write(QImage(), path);
        ADD_FAILURE() << "no error";
    } catch (const platform::Error& e) {
        const std::string message = e.what();
        const std::string quoted = "\"" + path.toStdString() + "\": ";
        const auto at = message.find(quoted);
        ASSERT_NE(at, std::string::npos) << message;
        // The message must go on after the quoted path and the colon; ending right there would
        // mean that the reason got lost.
        EXPECT_GT(message.size(), at + quoted.size()) << "no reason given: " << message;
    }
    EXPECT_EQ(ReadAll(path), QByteArray("old contents"));
    EXPECT_EQ(Listing(dir.path()), QStringList{QFileInfo(path).fileName()});
}

INSTANTIATE_TEST_SUITE_P(Writers, EncoderErrorTest, ::testing::Values(kPng, kJpeg), WriterName);

}  // namespace
}  // namespace surface
