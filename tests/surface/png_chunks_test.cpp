// PNG compressed in chunks of rows on several threads: a plain PNG with one zlib stream,
// filter type 0 on every row, whose pixels are those of the one-stream writer; the
// window's sizes stay one stream, byte for byte; a failure half-way leaves no file.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/error.h"
#include "support/files.h"
#include "support/full_disk.h"
#include "surface/codec.h"
#include "surface/export.h"

namespace surface {
namespace {

using Bytes = std::vector<unsigned char>;

// An in-memory file for the encoders, written either at the end or at a given offset, so a test
// can look at the exact bytes without a disk.
class MemorySink : public ByteSink {
  public:
    // The old size is read as the offset before WriteAt grows the vector, so the data lands
    // directly behind what is there.
    void Write(const void* data, std::size_t size) override { WriteAt(data, size, bytes.size()); }
    void WriteAt(const void* data, std::size_t size, uint64_t offset) override {
        // Grows only when the write passes the end: with 10 bytes held, 4 bytes at offset 8 give
        // 12, while 4 at offset 2 leave the size alone. A gap before the offset is filled with
        // zeros.
        if (bytes.size() < offset + size) bytes.resize(offset + size);
        std::memcpy(bytes.data() + offset, data, size);
    }
    Bytes bytes;
};

// Rows of 8-bit R, G, B: flat stretches that compress well between noisy ones that do not,
// so that the chunks' streams differ in kind.
Bytes Pixels(int width, int height) {
    Bytes rgb(static_cast<std::size_t>(width) * height * 3);
    // The fixed start value gives the same pixels on every call with the same size, so failures
    // repeat.
    uint32_t noise = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width * 3; ++x) {
            // Unsigned arithmetic wraps modulo 2^32 by definition. The step is taken for flat
            // bytes too, so a noisy byte depends only on its position.
            noise = noise * 1103515245u + 12345u;
            // x counts bytes, not pixels. The result is a checkerboard of fields 3 rows high and
            // 40 bytes wide: in row 0 bytes 0 to 39 are flat and 40 to 79 noisy, in row 3 it is
            // the other way round.
            const bool flat = (y / 3 + x / 40) % 2 == 0;
            // The flat value wraps at 256, so row 52 gives 260 - 256 = 4. Noise takes the top byte
            // because the low bits of such a generator repeat after short periods.
            rgb[static_cast<std::size_t>(y) * width * 3 + x] =
                flat ? static_cast<unsigned char>(y * 5) : static_cast<unsigned char>(noise >> 24);
        }
    }
    return rgb;
}

// Owns the encoder, while the sink it writes to belongs to the caller and must outlive it. The
// pixels must be whole rows, since each step hands over a pointer to width * 3 bytes.
void Encode(std::unique_ptr<RowEncoder> encoder, const Bytes& rgb, int width) {
    for (std::size_t at = 0; at < rgb.size(); at += static_cast<std::size_t>(width) * 3) {
        encoder->Row(rgb.data() + at);
    }
    // The sink's bytes count as a file only after this call, so both callers read them once Encode
    // has returned.
    encoder->End();
}

Bytes OneStream(const Bytes& rgb, int width, int height) {
    MemorySink sink;
    Encode(MakePngEncoder(sink, width, height), rgb, width);
    return sink.bytes;
}

Bytes Chunked(const Bytes& rgb, int width, int height, int rowsPerChunk, unsigned threads) {
    MemorySink sink;
    Encode(MakeParallelPngEncoder(sink, width, height, rowsPerChunk, threads), rgb, width);
    return sink.bytes;
}

// The pixels as libpng reads them back (it checks every CRC and the Adler-32).
Bytes DecodeWithLibpng(const Bytes& file, int width, int height) {
    png_image image{};
    // The simplified libpng interface wants the version set and the rest zeroed before reading
    // begins.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
        // ASSERT macros cannot be used in a function that returns a value. The failure is recorded
        // here, and the empty result then also differs from the expected pixels.
        ADD_FAILURE() << "libpng: " << image.message;
        return {};
    }
    EXPECT_EQ(image.width, static_cast<png_uint_32>(width));
    EXPECT_EQ(image.height, static_cast<png_uint_32>(height));
    // Set after the header is read, which fills in the file's own format, and before
    // PNG_IMAGE_SIZE, which computes the buffer from it: width * height * 3 bytes here.
    image.format = PNG_FORMAT_RGB;
    Bytes pixels(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows packed without padding, the same layout as the vectors from
    // Pixels.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        ADD_FAILURE() << "libpng: " << image.message;
        return {};
    }
    return pixels;
}

uint32_t BigEndian(const unsigned char* p) {
    // The upper bytes are widened before the shift, because a byte promoted to int could run into
    // the sign bit at 24. The bytes 0, 0, 1, 0 give 256.
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The file's chunks read by hand: signature, IHDR, IDATs only, IEND last, every CRC right;
// the IDATs together one zlib stream that ends exactly at their end, whose rows each start
// with filter type 0 and hold the given pixels.
void ExpectPlainPng(const Bytes& file, const Bytes& rgb, int width, int height) {
    static constexpr unsigned char kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    ASSERT_GE(file.size(), 8u);
    ASSERT_EQ(std::memcmp(file.data(), kSignature, 8), 0);
    std::vector<std::string> types;
    Bytes idat;
    std::size_t at = 8;
    // A chunk takes 12 bytes besides its data: length, type and CRC, 4 each. An empty IEND is
    // exactly that long.
    while (at + 12 <= file.size()) {
        const uint32_t length = BigEndian(&file[at]);
        // The length comes from the file, so it is checked before the CRC and the slices below
        // rely on it.
        ASSERT_LE(at + 12 + length, file.size());
        const std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
        // The CRC covers type and data but not the length field, hence the start at offset 4 and
        // the 4 extra bytes.
        const uLong crc = crc32(0L, &file[at + 4], 4 + length);
        EXPECT_EQ(BigEndian(&file[at + 8 + length]), static_cast<uint32_t>(crc)) << type;
        // Neighbours of one type are noted once, so any number of IDATs in a row counts as one
        // entry. An IDAT after some other chunk would appear a second time and fail the comparison
        // below.
        if (types.empty() || types.back() != type) types.push_back(type);
        if (type == "IHDR") {
            ASSERT_EQ(length, 13u);
            EXPECT_EQ(BigEndian(&file[at + 8]), static_cast<uint32_t>(width));
            EXPECT_EQ(BigEndian(&file[at + 12]), static_cast<uint32_t>(height));
            // Bit depth 8, colour type 2 (RGB), then the standard compression and filter methods
            // and no interlacing.
            EXPECT_EQ(Bytes(&file[at + 16], &file[at + 21]), (Bytes{8, 2, 0, 0, 0}));
        }
        if (type == "IDAT") idat.insert(idat.end(), &file[at + 8], &file[at + 8 + length]);
        at += 12 + length;
    }
    // Fewer than 12 stray bytes at the end stop the loop unread and show up here.
    EXPECT_EQ(at, file.size());
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));

    const std::size_t rowBytes = 1 + static_cast<std::size_t>(width) * 3;
    Bytes raw(rowBytes * height + 1);  // one byte more: the stream must not hold more
    // Zeroed fields select zlib's default allocator and tell inflateInit that there is no input
    // yet.
    z_stream s{};
    ASSERT_EQ(inflateInit(&s), Z_OK);
    s.next_in = idat.data();
    s.avail_in = static_cast<uInt>(idat.size());
    s.next_out = raw.data();
    s.avail_out = static_cast<uInt>(raw.size());
    // One call with Z_FINISH must do it all: it returns Z_STREAM_END only if the output fits and
    // the checksum matches.
    const int result = inflate(&s, Z_FINISH);
    const uLong produced = s.total_out;
    const uInt left = s.avail_in;
    // Freed before the next ASSERT, which would leave the function and leak the state.
    inflateEnd(&s);
    ASSERT_EQ(result, Z_STREAM_END) << "one complete zlib stream, its Adler-32 right";
    EXPECT_EQ(left, 0u) << "nothing after the stream";
    ASSERT_EQ(produced, rowBytes * height);
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = &raw[y * rowBytes];
        ASSERT_EQ(row[0], 0) << "filter type of row " << y;
        // The decoded rows are one byte longer than those in rgb. At width 61 they are 184 and 183
        // bytes, so row 2 starts at 368 in one and at 366 in the other.
        ASSERT_EQ(std::memcmp(row + 1, &rgb[y * (rowBytes - 1)], rowBytes - 1), 0) << "row " << y;
    }
}

// One picture size and one way to split it. The name becomes part of the test's name, so it must
// be unique and made of letters and digits.
struct ChunkCase {
    const char* name;
    int width;
    int height;
    int rowsPerChunk;
    unsigned threads;
};

// googletest finds this by the argument's namespace and would otherwise print the struct's raw
// bytes.
void PrintTo(const ChunkCase& c, std::ostream* os) { *os << c.name; }

class PngInChunks : public testing::TestWithParam<ChunkCase> {};

TEST_P(PngInChunks, IsAPlainPngWithThePixelsOfTheOneStreamWriter) {
    const ChunkCase c = GetParam();
    const Bytes rgb = Pixels(c.width, c.height);
    const Bytes chunked = Chunked(rgb, c.width, c.height, c.rowsPerChunk, c.threads);

    ExpectPlainPng(chunked, rgb, c.width, c.height);
    const Bytes decoded = DecodeWithLibpng(chunked, c.width, c.height);
    // Compared inside EXPECT_TRUE so that a mismatch does not print the pixel vectors.
    EXPECT_TRUE(decoded == rgb);
    EXPECT_TRUE(decoded == DecodeWithLibpng(OneStream(rgb, c.width, c.height), c.width, c.height));
}

// The remainders matter: 101 rows in sevens leave 3, 43 in sixes leave 1, and 257 in threes make
// 85 full chunks and one of 2 rows.
INSTANTIATE_TEST_SUITE_P(Sizes, PngInChunks,
                         testing::Values(ChunkCase{"OneRowChunks", 61, 37, 1, 3},
                                         ChunkCase{"HeightNotAMultipleOfTheChunk", 200, 101, 7, 2},
                                         ChunkCase{"LastChunkOneRow", 50, 43, 6, 2},
                                         ChunkCase{"OneChunkForAll", 64, 50, 50, 4},
                                         ChunkCase{"ChunkTallerThanThePicture", 5, 3, 8, 2},
                                         ChunkCase{"OneRowPicture", 333, 1, 1, 2},
                                         ChunkCase{"OneThreadManyChunks", 31, 99, 2, 1},
                                         ChunkCase{"MoreChunksThanAreHeldAtOnce", 120, 257, 3, 2},
                                         ChunkCase{"ThreadsOfTheMachine", 1000, 79, 4, 0}),
                         [](const testing::TestParamInfo<ChunkCase>& info) {
                             return std::string(info.param.name);
                         });

QImage ToImage(const Bytes& rgb, int width, int height) {
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        // Copied row by row because QImage pads its lines to 4 bytes: at width 1378 a row has 4134
        // bytes of pixels and takes 4136.
        std::memcpy(image.scanLine(y), &rgb[static_cast<std::size_t>(y) * width * 3],
                    static_cast<std::size_t>(width) * 3);
    }
    return image;
}

Bytes FileBytes(const QString& path) {
    const QByteArray bytes = testing_support::ReadAll(path);
    return Bytes(bytes.begin(), bytes.end());
}

// Each test gets its own empty folder, removed with the fixture, so a listing shows only what that
// test left.
class PngFiles : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QTemporaryDir dir_;
};

// One stream gives libpng's bytes of a single deflate stream; chunks give a plain PNG of
// the same pixels in other bytes. The window's files are one stream.
TEST_F(PngFiles, OneStreamOrChunksAsTheCallerSays) {
    const int width = 1378;
    const int height = 1215;
    const Bytes rgb = Pixels(width, height);
    const Bytes oneStream = OneStream(rgb, width, height);
    for (const PngStreams png : {PngStreams::One, PngStreams::Chunks}) {
        const bool one = png == PngStreams::One;
        const QString path =
            dir_.filePath(one ? QStringLiteral("one.png") : QStringLiteral("chunks.png"));
        PictureWriter writer(PictureType::Png, FilePath(path), width, height, png);
        writer.WriteRows(rgb.data(), width, height);
        writer.Finish();
        const Bytes file = FileBytes(path);
        if (one) {
            EXPECT_TRUE(file == oneStream);
        } else {
            // Different bytes show that the setting took effect; the pixels are checked next.
            EXPECT_FALSE(file == oneStream);
            ExpectPlainPng(file, rgb, width, height);
        }
    }
    const QString window = dir_.filePath(QStringLiteral("fenster.png"));
    // No stream setting is passed here, so this pins down what WritePng does by itself.
    WritePng(ToImage(rgb, width, height), window);
    EXPECT_TRUE(FileBytes(window) == oneStream);
}

// A full disk while the chunks are being written: the reason reaches the caller, the old
// file stays, and no temporary file is left.
TEST_F(PngFiles, FullDiskWhileChunkedKeepsTheOldFileAndLeavesNoTemporary) {
    const QString target = dir_.filePath(QStringLiteral("bild.png"));
    testing_support::WriteAll(target, "old contents");
    const int width = 2000;
    const int height = 1500;
    const QImage picture = ToImage(Pixels(width, height), width, height);
    // Half of the 9,000,000 pixel bytes are noise that hardly compresses, so the file passes even
    // the largest limit before it is complete.
    for (const int64_t afterBytes : {int64_t{10}, int64_t{100000}, int64_t{4000000}}) {
        testing_support::FullDisk disk(ENOSPC, afterBytes);
        // The error may surface in a later band or only in Finish, so both are inside. Unwinding
        // destroys the writer before the checks on the folder run.
        try {
            PictureWriter writer(PictureType::Png, FilePath(target), width, height,
                                 PngStreams::Chunks);
            for (int top = 0; top < height; top += 64) {
                // 1500 rows make 23 bands of 64 and one of 28; without the minimum the last copy
                // would reach below the picture.
                WriteImageRows(writer, picture.copy(0, top, width, std::min(64, height - top)));
            }
            writer.Finish();
            ADD_FAILURE() << "the full disk went unnoticed after " << afterBytes << " bytes";
        } catch (const platform::FileError& e) {
            EXPECT_EQ(e.systemError(), ENOSPC);
            // The error must name the file the caller asked for, not a temporary one.
            EXPECT_EQ(e.path(), target.toStdString());
        }
        EXPECT_EQ(testing_support::ReadAll(target), QByteArray("old contents"));
        EXPECT_EQ(testing_support::Listing(dir_.path()), QStringList{QStringLiteral("bild.png")});
    }
}

// A writer abandoned with chunks still being compressed: its threads end, nothing stays.
TEST_F(PngFiles, AbandonedChunkedWriterLeavesNothing) {
    const int width = 3000;
    const int height = 2000;
    const QImage picture = ToImage(Pixels(width, 600), width, 600);
    {
        // The inner block destroys the writer, with 600 of 2000 rows given and no Finish, before
        // the folder is listed.
        PictureWriter writer(PictureType::Png, FilePath(dir_.filePath(QStringLiteral("neu.png"))),
                             width, height, PngStreams::Chunks);
        WriteImageRows(writer, picture);
    }
    EXPECT_TRUE(testing_support::Listing(dir_.path()).isEmpty());
}

}  // namespace
}  // namespace surface
