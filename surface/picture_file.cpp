#include <QFile>
#include <QImage>
#include <cerrno>
#include <new>
#include <string>
#include <system_error>

#include "platform/error.h"
#include "platform/replace_file.h"
#include "surface/codec.h"
#include "surface/export.h"

namespace surface {

namespace {

// The largest picture the window makes (1377 x 1215 pixels) and anything smaller is one
// deflate stream through libpng, so that the window's file and the command line's are the
// same bytes; beyond it the rows are compressed on all cores.
constexpr int64_t kOneStreamPngPixels = int64_t{1377} * 1215;

class FileSink : public ByteSink {
  public:
    explicit FileSink(platform::ReplacingFile& file) : file_(file) {}
    void Write(const void* data, std::size_t size) override { file_.Write(data, size); }
    void WriteAt(const void* data, std::size_t size, uint64_t offset) override {
        file_.WriteAt(data, size, offset);
    }

  private:
    platform::ReplacingFile& file_;
};

[[noreturn]] void Fail(const std::string& fileName, const std::string& reason, int error = 0) {
    throw platform::FileError(fileName, reason, error);
}

// Every failure of an encoder, also one of its worker threads, becomes a FileError that
// names the file.
template <class Step>
void Guarded(const std::string& fileName, Step step) {
    try {
        step();
    } catch (const platform::Error&) {
        throw;
    } catch (const CodecError& e) {
        Fail(fileName, e.what());
    } catch (const std::bad_alloc&) {
        Fail(fileName, std::generic_category().message(ENOMEM), ENOMEM);
    } catch (const std::system_error& e) {
        Fail(fileName, e.code().message(),
             e.code().category() == std::generic_category() ||
                     e.code().category() == std::system_category()
                 ? e.code().value()
                 : 0);
    } catch (const std::exception& e) {
        Fail(fileName, e.what());
    }
}

std::unique_ptr<RowEncoder> MakeEncoder(PictureType type, ByteSink& sink, int32_t w, int32_t h,
                                        const std::string& fileName) {
    switch (type) {
        case PictureType::Bmp:
            return MakeBmpEncoder(sink, w, h);
        case PictureType::Png:
            if (int64_t{w} * h <= kOneStreamPngPixels) return MakePngEncoder(sink, w, h);
            return MakeParallelPngEncoder(sink, w, h, PngRowsPerChunk(w));
        case PictureType::Jpeg:
            return MakeJpegEncoder(sink, w, h);
        case PictureType::None:
            break;
    }
    Fail(fileName, "the name asks for no known picture type");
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

bool PictureSizeFits(PictureType type, int64_t width, int64_t height) {
    if (width < 1 || height < 1 || width > kMaxPictureSide || height > kMaxPictureSide) {
        return false;
    }
    return type != PictureType::Bmp || BmpFits(width, height);
}

struct PictureWriter::Impl {
    Impl(PictureType type, const QString& name, int32_t w, int32_t h)
        : fileName(name.toStdString()),
          file(QFile::encodeName(name).toStdString()),
          width(w),
          height(h) {
        Guarded(fileName, [&] { encoder = MakeEncoder(type, sink, w, h, fileName); });
    }

    std::string fileName;
    platform::ReplacingFile file;
    FileSink sink{file};
    std::unique_ptr<RowEncoder> encoder;  // after the file: gone before the file is closed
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
        Fail(impl_->fileName, "rows that do not fit the picture");
    }
    Guarded(impl_->fileName, [&] {
        // Every encoder reads 8-bit R, G, B samples; whatever alpha the picture has is
        // dropped. Converted a row at a time where the format allows, so that a large band
        // needs no second copy of itself.
        const bool byRow = rows.format() != QImage::Format_RGB888 && rows.colorCount() == 0;
        const QImage rgb = byRow ? rows : rows.convertToFormat(QImage::Format_RGB888);
        for (int y = 0; y < rgb.height(); ++y) {
            if (byRow) {
                const QImage row(rgb.constScanLine(y), rgb.width(), 1, rgb.bytesPerLine(),
                                 rgb.format());
                impl_->encoder->Row(row.convertToFormat(QImage::Format_RGB888).constScanLine(0));
            } else {
                impl_->encoder->Row(rgb.constScanLine(y));
            }
            ++impl_->rowsWritten;
        }
    });
}

void PictureWriter::Finish() {
    if (impl_->rowsWritten != impl_->height) Fail(impl_->fileName, "the picture is incomplete");
    Guarded(impl_->fileName, [&] { impl_->encoder->End(); });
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
