/*
 * Runs one picture file from its first row to its replacement of the target: an encoder chosen by
 * type turns rows into bytes, a sink passes them on, and a replacing file holds them until they
 * are committed. Rows are counted as they are encoded, and the commit is refused until the count
 * equals the height. Encoder steps run inside a wrapper that turns their exceptions into errors
 * naming the file. The type lookups read the shared table of picture types and need no writer.
 */
#include "surface/picture_file.h"

#include <cerrno>
#include <iterator>
#include <new>
#include <string>
#include <system_error>
#include <utility>

#include "platform/error.h"
#include "platform/replace_file.h"
#include "surface/codec.h"

namespace surface {

namespace {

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
    // The order of the handlers matters: platform errors pass through unchanged, and the specific
    // types must stand before std::exception, their base, which would otherwise catch them and
    // lose the error number.
    try {
        step();
    } catch (const platform::Error&) {
        throw;
    } catch (const CodecError& e) {
        Fail(fileName, e.what());
    } catch (const std::bad_alloc&) {
        Fail(fileName, std::generic_category().message(ENOMEM), ENOMEM);
    } catch (const std::system_error& e) {
        // Only these two categories hold system error numbers. The iostream category's value 1,
        // for instance, would otherwise read as EPERM, so other categories give 0.
        Fail(fileName, e.code().message(),
             e.code().category() == std::generic_category() ||
                     e.code().category() == std::system_category()
                 ? e.code().value()
                 : 0);
    } catch (const std::exception& e) {
        Fail(fileName, e.what());
    }
}

std::unique_ptr<RowEncoder> MakeEncoder(PictureType type, PngStreams png, ByteSink& sink, int32_t w,
                                        int32_t h, const std::string& fileName,
                                        const PictureText& text) {
    switch (type) {
        case PictureType::Bmp:
            return MakeBmpEncoder(sink, w, h);
        case PictureType::Png:
            if (png == PngStreams::One) return MakePngEncoder(sink, w, h, text);
            return MakeParallelPngEncoder(sink, w, h, PngRowsPerChunk(w), 0, text);
        case PictureType::Jpeg:
            return MakeJpegEncoder(sink, w, h);
        case PictureType::Exr:  // surface::ExrWriter's
        case PictureType::None:
            break;
    }
    Fail(fileName, "the name asks for no known picture type");
}

}  // namespace

const PictureTypeInfo* PictureTypeInfoOf(PictureType type) {
    for (const PictureTypeInfo& info : kPictureTypes) {
        if (info.type == type) return &info;
    }
    return nullptr;
}

PictureType PictureTypeFromName(std::string_view fileName) {
    // Only A to Z: no locale may change what counts as an ending.
    std::string lower(fileName);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    // The table stands in the order of the texts, so each pass picks out one save order:
    // "a.png.jpg" is Jpeg, because Jpeg has order 0 and Png 1. An .exr ending alone gives None,
    // since that row has window false.
    for (int order = 0; order < static_cast<int>(std::size(kPictureTypes)); ++order) {
        for (const PictureTypeInfo& info : kPictureTypes) {
            if (info.saveOrder != order || !info.window) continue;
            for (const std::string_view ending : info.endings) {
                // Unused places in the array are empty; without the first test they would search
                // for a bare dot and match almost any name.
                if (!ending.empty() && lower.find("." + std::string(ending)) != std::string::npos)
                    return info.type;
            }
        }
    }
    return PictureType::None;
}

bool PictureSizeFits(PictureType type, int64_t width, int64_t height) {
    if (width < 1 || height < 1 || width > kMaxPictureSide || height > kMaxPictureSide) {
        return false;
    }
    // BmpFits is reached only with both sides already in 1 .. kMaxPictureSide.
    return type != PictureType::Bmp || BmpFits(width, height);
}

struct PictureWriter::Impl {
    Impl(PictureType type, std::string path, int32_t w, int32_t h, PngStreams png,
         const PictureText& text)
        : fileName(std::move(path)), file(fileName), width(w), height(h) {
        // Runs in the body, when file and sink exist, because an encoder may write its header
        // while being made.
        Guarded(fileName, [&] { encoder = MakeEncoder(type, png, sink, w, h, fileName, text); });
    }

    std::string fileName;
    // Must stay between fileName, which it is built from (path has been moved away by then), and
    // sink, which refers to it.
    platform::ReplacingFile file;
    FileSink sink{file};
    std::unique_ptr<RowEncoder> encoder;  // after the file: gone before the file is closed
    int32_t width;
    int32_t height;
    int32_t rowsWritten = 0;
};

PictureWriter::PictureWriter(PictureType type, std::string path, int32_t width, int32_t height,
                             PngStreams png, const PictureText& text)
    : impl_(std::make_unique<Impl>(type, std::move(path), width, height, png, text)) {}

// Defined here because unique_ptr needs the complete Impl to delete it.
PictureWriter::~PictureWriter() = default;

void PictureWriter::WriteRows(const unsigned char* rgb, int32_t width, int32_t rows,
                              std::ptrdiff_t stride) {
    if (rows <= 0) return;
    // Subtracting cannot overflow, as rowsWritten never exceeds height: with 90 of 100 rows
    // written, 10 more pass and 11 are refused.
    if (width != impl_->width || rows > impl_->height - impl_->rowsWritten) {
        Fail(impl_->fileName, "rows that do not fit the picture");
    }
    if (stride == 0) stride = std::ptrdiff_t{width} * 3;
    Guarded(impl_->fileName, [&] {
        for (int32_t y = 0; y < rows; ++y) {
            impl_->encoder->Row(rgb + y * stride);
            // Counted only once Row has returned, so a row that threw leaves the picture
            // incomplete for Finish.
            ++impl_->rowsWritten;
        }
    });
}

bool PictureWriter::Finish(const std::atomic<bool>* cancel) {
    if (impl_->rowsWritten != impl_->height) Fail(impl_->fileName, "the picture is incomplete");
    Guarded(impl_->fileName, [&] { impl_->encoder->End(); });
    // Saves starting a commit already cancelled; Commit gets the flag too, for a cancel that comes
    // later.
    if (cancel != nullptr && cancel->load()) return false;
    return impl_->file.Commit(cancel);
}

}  // namespace surface
