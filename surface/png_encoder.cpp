#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "surface/codec.h"

namespace surface {

namespace {

// What libpng hands out between two of our calls, and its error text.
struct PngOutput {
    std::vector<unsigned char> pending;
    char error[256] = {};
};

// libpng expects its error handler not to return.
[[noreturn]] void PngError(png_structp png, png_const_charp message) {
    auto* out = static_cast<PngOutput*>(png_get_error_ptr(png));
    std::snprintf(out->error, sizeof out->error, "%s", message != nullptr ? message : "");
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<PngOutput*>(png_get_io_ptr(png));
    bool stored = true;
    try {
        out->pending.insert(out->pending.end(), data, data + length);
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
bool PngStart(png_structp png, png_infop info, int32_t width, int32_t height,
              png_text* text) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, Z_DEFAULT_COMPRESSION);
    // Before png_write_info, which writes it ahead of the pixel data.
    if (text != nullptr) png_set_text(png, info, text, 1);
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

// The sink is written between the library's calls, so its exceptions never cross libpng.
class PngEncoder : public RowEncoder {
  public:
    PngEncoder(ByteSink& sink, int32_t width, int32_t height, const PictureText& text)
        : sink_(sink),
          keyword_(text.keyword),
          text_(text.text),
          guard_(png_create_write_struct(PNG_LIBPNG_VER_STRING, &out_, PngError, PngWarning)) {
        if (guard_.png() == nullptr) throw CodecError("cannot set up the PNG encoder");
        guard_.set_info(png_create_info_struct(guard_.png()));
        if (guard_.info() == nullptr) throw CodecError("cannot set up the PNG encoder");
        png_set_write_fn(guard_.png(), &out_, PngWrite, PngFlush);
        png_text chunk{};
        chunk.compression = PNG_TEXT_COMPRESSION_NONE;
        chunk.key = keyword_.data();
        chunk.text = text_.data();
        chunk.text_length = text_.size();
        Check(PngStart(guard_.png(), guard_.info(), width, height,
                       keyword_.empty() ? nullptr : &chunk));
    }

    void Row(const unsigned char* rgb) override { Check(PngRow(guard_.png(), rgb)); }
    void End() override { Check(PngEnd(guard_.png(), guard_.info())); }

  private:
    void Check(bool ok) {
        if (!ok) throw CodecError(out_.error);
        sink_.Write(out_.pending.data(), out_.pending.size());
        out_.pending.clear();
    }

    ByteSink& sink_;
    std::string keyword_;  // copies that libpng may point into until the header is written
    std::string text_;
    PngOutput out_;
    PngWriteGuard guard_;
};

}  // namespace

std::unique_ptr<RowEncoder> MakePngEncoder(ByteSink& sink, int32_t width, int32_t height,
                                           const PictureText& text) {
    return std::make_unique<PngEncoder>(sink, width, height, text);
}

}  // namespace surface
