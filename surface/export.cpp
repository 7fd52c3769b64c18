#include "surface/export.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <array>
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include "platform/error.h"
#include "surface/export_testing.h"

namespace surface {

namespace {

std::atomic<int> faultError{0};
std::atomic<int64_t> faultAfterBytes{0};

[[noreturn]] void Fail(const QString& fileName, const QString& reason, int systemError = 0) {
    throw platform::FileError(fileName.toStdString(), reason.toStdString(), systemError);
}

// The system's own text for a failed call, in the user's language.
[[noreturn]] void FailWith(const QString& fileName, int error) {
    Fail(fileName, QString::fromLocal8Bit(std::strerror(error)), error);
}

// The target is replaced only by a complete file: the bytes go to a temporary file beside
// it, which Commit renames over the target; on every other path it is removed. Every
// failure reports the system's own reason, taken from errno at the failing call.
class ReplacingFile {
  public:
    explicit ReplacingFile(const QString& fileName)
        : fileName_(fileName), target_(QFile::encodeName(fileName)) {
        // A link stays a link: the file it points to is the one replaced.
        if (char* resolved = ::realpath(target_.constData(), nullptr)) {
            target_ = resolved;
            std::free(resolved);
        }
        struct stat old {};
        const bool exists = ::stat(target_.constData(), &old) == 0;
        // Refused before anything is written: rename would refuse it at the very end.
        if (exists && S_ISDIR(old.st_mode)) FailWith(fileName_, EISDIR);
        for (int attempt = 0; fd_ < 0; ++attempt) {
            temp_ = target_ + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
            fd_ = ::open(temp_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ < 0 && (errno != EEXIST || attempt == 100)) FailWith(fileName_, errno);
        }
        // A replaced file keeps its permissions.
        if (exists && S_ISREG(old.st_mode)) ::fchmod(fd_, old.st_mode & 07777);
    }

    ~ReplacingFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!committed_) ::unlink(temp_.constData());
    }

    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    const QString& name() const { return fileName_; }

    // Appends at the end of what has been written.
    void Write(const void* data, std::size_t size) {
        WriteAt(data, size, end_);
        end_ += size;
    }

    void WriteAt(const void* data, std::size_t size, uint64_t offset) {
        const int fault = faultError.load();
        if (fault != 0 && offset + size > static_cast<uint64_t>(faultAfterBytes.load())) {
            FailWith(fileName_, fault);
        }
        const char* p = static_cast<const char*>(data);
        while (size > 0) {
            const ssize_t n = ::pwrite(fd_, p, size, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) FailWith(fileName_, errno);
            p += n;
            size -= static_cast<std::size_t>(n);
            offset += static_cast<uint64_t>(n);
        }
    }

    void Commit() {
        if (::fdatasync(fd_) != 0) FailWith(fileName_, errno);
        const int closed = ::close(fd_);
        fd_ = -1;
        if (closed != 0) FailWith(fileName_, errno);
        if (::rename(temp_.constData(), target_.constData()) != 0) {
            FailWith(fileName_, errno);
        }
        committed_ = true;
    }

  private:
    QString fileName_;
    QByteArray target_;
    QByteArray temp_;
    int fd_ = -1;
    uint64_t end_ = 0;
    bool committed_ = false;
};

// An encoder of one format: the header when it is made, then the rows top first.
class Encoder {
  public:
    virtual ~Encoder() = default;
    virtual void Row(const unsigned char* rgb) = 0;
    virtual void End() = 0;
};

constexpr uint64_t kBmpHeaderSize = 14 + 40;

uint64_t BmpRowSize(int64_t width) { return (static_cast<uint64_t>(width) * 3 + 3) / 4 * 4; }

bool BmpFits(int64_t width, int64_t height) {
    return BmpRowSize(width) * static_cast<uint64_t>(height) <=
           std::numeric_limits<uint32_t>::max() - kBmpHeaderSize;
}

void PutU16(unsigned char* out, uint16_t v) {
    out[0] = static_cast<unsigned char>(v);
    out[1] = static_cast<unsigned char>(v >> 8);
}

void PutU32(unsigned char* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Each row goes straight to its place counted from the end of the file, so the rows can
// arrive top first although the file stores them bottom-up.
class BmpEncoder : public Encoder {
  public:
    BmpEncoder(ReplacingFile& file, int32_t width, int32_t height)
        : file_(file), width_(width), height_(height), row_(BmpRowSize(width), 0) {
        constexpr uint32_t kPixelsPerMetre = 100;
        if (!BmpFits(width, height)) {
            Fail(file.name(), QStringLiteral("the picture is too large for a BMP file"));
        }
        const auto imageSize = static_cast<uint32_t>(row_.size() * static_cast<uint64_t>(height));
        std::array<unsigned char, kBmpHeaderSize> h{};
        h[0] = 'B';
        h[1] = 'M';
        PutU32(&h[2], static_cast<uint32_t>(kBmpHeaderSize + imageSize));
        PutU32(&h[6], 0);  // reserved
        PutU32(&h[10], kBmpHeaderSize);
        PutU32(&h[14], 40);  // information header size
        PutU32(&h[18], static_cast<uint32_t>(width));
        PutU32(&h[22], static_cast<uint32_t>(height));  // positive: bottom-up
        PutU16(&h[26], 1);                              // planes
        PutU16(&h[28], 24);                             // bits per pixel
        PutU32(&h[30], 0);                              // BI_RGB, no compression
        PutU32(&h[34], imageSize);
        PutU32(&h[38], kPixelsPerMetre);
        PutU32(&h[42], kPixelsPerMetre);
        PutU32(&h[46], 0);  // colours used: no colour table
        PutU32(&h[50], 0);  // important colours
        file_.Write(h.data(), h.size());
    }

    void Row(const unsigned char* rgb) override {
        // The padding at the end of row_ stays zero.
        for (int32_t x = 0; x < width_; ++x) {
            row_[3 * x] = rgb[3 * x + 2];
            row_[3 * x + 1] = rgb[3 * x + 1];
            row_[3 * x + 2] = rgb[3 * x];
        }
        const uint64_t fromBottom = static_cast<uint64_t>(height_ - 1 - y_);
        file_.WriteAt(row_.data(), row_.size(), kBmpHeaderSize + fromBottom * row_.size());
        ++y_;
    }

    void End() override {}

  private:
    ReplacingFile& file_;
    int32_t width_;
    int32_t height_;
    int32_t y_ = 0;
    std::vector<unsigned char> row_;
};

// What libpng hands out between two of our calls, and its error text.
struct PngSink {
    std::vector<unsigned char> pending;
    char error[256] = {};
};

// libpng expects its error handler not to return.
[[noreturn]] void PngError(png_structp png, png_const_charp message) {
    auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
    std::snprintf(sink->error, sizeof sink->error, "%s", message != nullptr ? message : "");
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    bool stored = true;
    try {
        sink->pending.insert(sink->pending.end(), data, data + length);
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

    png_structp png() const { return png_; }
    png_infop info() const { return info_; }
    void set_info(png_infop info) { info_ = info; }

  private:
    png_structp png_;
    png_infop info_ = nullptr;
};

// The setjmp calls live in these small functions, with no locals that need destructors,
// so that a longjmp out of libpng skips nothing. They return false when libpng reported
// an error.
bool PngStart(png_structp png, png_infop info, int32_t width, int32_t height) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, Z_DEFAULT_COMPRESSION);
    png_write_info(png, info);
    return true;
}

bool PngRow(png_structp png, const unsigned char* rgb) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_row(png, rgb);
    return true;
}

bool PngEnd(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_end(png, info);
    return true;
}

// The file is written between the library's calls, so a failed write is an ordinary
// exception and never crosses libpng.
class PngEncoder : public Encoder {
  public:
    PngEncoder(ReplacingFile& file, int32_t width, int32_t height)
        : file_(file),
          guard_(png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink_, PngError, PngWarning)) {
        if (guard_.png() == nullptr)
            Fail(file.name(), QStringLiteral("cannot set up the PNG encoder"));
        guard_.set_info(png_create_info_struct(guard_.png()));
        if (guard_.info() == nullptr) {
            Fail(file.name(), QStringLiteral("cannot set up the PNG encoder"));
        }
        png_set_write_fn(guard_.png(), &sink_, PngWrite, PngFlush);
        Check(PngStart(guard_.png(), guard_.info(), width, height));
    }

    void Row(const unsigned char* rgb) override { Check(PngRow(guard_.png(), rgb)); }
    void End() override { Check(PngEnd(guard_.png(), guard_.info())); }

  private:
    void Check(bool ok) {
        if (!ok) Fail(file_.name(), QString::fromUtf8(sink_.error));
        file_.Write(sink_.pending.data(), sink_.pending.size());
        sink_.pending.clear();
    }

    ReplacingFile& file_;
    PngSink sink_;
    PngWriteGuard guard_;
};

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

// A destination of our own: full chunks collect in `pending` until our next call writes
// them to the file.
struct JpegDestination {
    jpeg_destination_mgr pub;  // first, so the library's pointer converts back
    std::vector<unsigned char> pending;
    std::array<JOCTET, 16384> chunk;
};

JpegDestination* DestinationOf(j_compress_ptr cinfo) {
    return reinterpret_cast<JpegDestination*>(cinfo->dest);
}

void JpegAppend(j_compress_ptr cinfo, std::size_t count) {
    JpegDestination* dest = DestinationOf(cinfo);
    bool stored = true;
    try {
        dest->pending.insert(dest->pending.end(), dest->chunk.data(), dest->chunk.data() + count);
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

class JpegCompressGuard {
  public:
    explicit JpegCompressGuard(jpeg_compress_struct* cinfo) : cinfo_(cinfo) {}
    // Safe also on a struct whose creation failed half-way or never ran.
    ~JpegCompressGuard() { jpeg_destroy_compress(cinfo_); }
    JpegCompressGuard(const JpegCompressGuard&) = delete;
    JpegCompressGuard& operator=(const JpegCompressGuard&) = delete;

  private:
    jpeg_compress_struct* cinfo_;
};

// As for PNG: setjmp with no locals that need destructors. jpeg_create_compress reports
// its own failures through error_exit, so it too runs under setjmp.
bool JpegCreate(jpeg_compress_struct* cinfo, JpegErrorManager* err) {
    if (setjmp(err->jump)) return false;
    jpeg_create_compress(cinfo);
    return true;
}

bool JpegStart(jpeg_compress_struct* cinfo, JpegErrorManager* err, int32_t width, int32_t height) {
    if (setjmp(err->jump)) return false;
    cinfo->image_width = static_cast<JDIMENSION>(width);
    cinfo->image_height = static_cast<JDIMENSION>(height);
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    // The defaults give a baseline JFIF file in YCbCr with 2x2 luma sampling and the
    // standard Huffman tables.
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, 75, TRUE);
    jpeg_start_compress(cinfo, TRUE);
    return true;
}

bool JpegRow(jpeg_compress_struct* cinfo, JpegErrorManager* err, const unsigned char* rgb) {
    if (setjmp(err->jump)) return false;
    // The library only reads the row; it wants it non-const.
    auto row = const_cast<JSAMPROW>(rgb);
    jpeg_write_scanlines(cinfo, &row, 1);
    return true;
}

bool JpegEnd(jpeg_compress_struct* cinfo, JpegErrorManager* err) {
    if (setjmp(err->jump)) return false;
    jpeg_finish_compress(cinfo);
    return true;
}

class JpegEncoder : public Encoder {
  public:
    JpegEncoder(ReplacingFile& file, int32_t width, int32_t height) : file_(file) {
        cinfo_.err = jpeg_std_error(&err_.pub);
        err_.pub.error_exit = JpegErrorExit;
        err_.pub.output_message = JpegOutputMessage;
        dest_.pub.init_destination = JpegInitDestination;
        dest_.pub.empty_output_buffer = JpegEmptyOutputBuffer;
        dest_.pub.term_destination = JpegTermDestination;
        if (!JpegCreate(&cinfo_, &err_)) Fail(file.name(), QString::fromUtf8(err_.message));
        cinfo_.dest = &dest_.pub;
        Check(JpegStart(&cinfo_, &err_, width, height));
    }

    void Row(const unsigned char* rgb) override { Check(JpegRow(&cinfo_, &err_, rgb)); }
    void End() override { Check(JpegEnd(&cinfo_, &err_)); }

  private:
    void Check(bool ok) {
        if (!ok) Fail(file_.name(), QString::fromUtf8(err_.message));
        file_.Write(dest_.pending.data(), dest_.pending.size());
        dest_.pending.clear();
    }

    ReplacingFile& file_;
    JpegErrorManager err_{};
    JpegDestination dest_{};
    jpeg_compress_struct cinfo_{};
    JpegCompressGuard guard_{&cinfo_};
};

}  // namespace

void FailPictureWritesForTest(int error, int64_t afterBytes) {
    faultAfterBytes.store(afterBytes);
    faultError.store(error);
}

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

bool PictureSizeFits(PictureType type, int64_t width, int64_t height) {
    if (width < 1 || height < 1 || width > kMaxPictureSide || height > kMaxPictureSide) {
        return false;
    }
    return type != PictureType::Bmp || BmpFits(width, height);
}

struct PictureWriter::Impl {
    Impl(PictureType type, const QString& fileName, int32_t w, int32_t h)
        : file(fileName), width(w), height(h) {
        switch (type) {
            case PictureType::Bmp:
                encoder = std::make_unique<BmpEncoder>(file, w, h);
                break;
            case PictureType::Png:
                encoder = std::make_unique<PngEncoder>(file, w, h);
                break;
            case PictureType::Jpeg:
                encoder = std::make_unique<JpegEncoder>(file, w, h);
                break;
            case PictureType::None:
                Fail(fileName, QStringLiteral("the name asks for no known picture type"));
        }
    }

    ReplacingFile file;
    std::unique_ptr<Encoder> encoder;  // after file: gone before the file is closed
    int32_t width;
    int32_t height;
    int32_t rowsWritten = 0;
};

PictureWriter::PictureWriter(PictureType type, const QString& fileName, int32_t width,
                             int32_t height)
    : impl_(std::make_unique<Impl>(type, fileName, width, height)) {}

PictureWriter::~PictureWriter() = default;

void PictureWriter::WriteRows(const QImage& rows) {
    if (rows.isNull()) return;
    if (rows.width() != impl_->width || rows.height() > impl_->height - impl_->rowsWritten) {
        Fail(impl_->file.name(), QStringLiteral("rows that do not fit the picture"));
    }
    // Every encoder reads 8-bit R, G, B samples; whatever alpha the picture has is dropped.
    const QImage rgb = rows.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < rgb.height(); ++y) {
        impl_->encoder->Row(rgb.constScanLine(y));
        ++impl_->rowsWritten;
    }
}

void PictureWriter::Finish() {
    if (impl_->rowsWritten != impl_->height) {
        Fail(impl_->file.name(), QStringLiteral("the picture is incomplete"));
    }
    impl_->encoder->End();
    impl_->file.Commit();
}

void WritePicture(PictureType type, const QImage& image, const QString& fileName) {
    PictureWriter writer(type, fileName, image.width(), image.height());
    writer.WriteRows(image);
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
