// A text chunk read back from a PNG file: only the chunks before the pixel data are read.
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "surface/picture_file.h"

namespace surface {

namespace {

// A text chunk longer than this is refused by libpng (a long deep view's middle takes a
// few megabytes).
constexpr png_alloc_size_t kMaxChunkBytes = png_alloc_size_t{256} << 20;

// Its address goes to libpng as the error pointer: PngReadError writes the message here, and
// ReadPngText puts it into the FileError it throws.
struct PngInput {
    char error[256] = {};
};

// libpng requires that an error handler does not return. The message is cut to 255 characters and
// a closing zero, then the jump lands at the setjmp in PngReadInfo.
[[noreturn]] void PngReadError(png_structp png, png_const_charp message) {
    auto* in = static_cast<PngInput*>(png_get_error_ptr(png));
    std::snprintf(in->error, sizeof in->error, "%s", message != nullptr ? message : "");
    png_longjmp(png, 1);
}

// Warnings are dropped, so a file that libpng only warns about is still read.
void PngReadWarning(png_structp, png_const_charp) {}

// Frees both libpng structures on every way out of ReadPngText, also when creating one of them
// failed: png_destroy_read_struct accepts null for either.
class PngReadGuard {
  public:
    explicit PngReadGuard(png_structp png) : png_(png) {}
    ~PngReadGuard() { png_destroy_read_struct(&png_, &info_, nullptr); }
    PngReadGuard(const PngReadGuard&) = delete;
    PngReadGuard& operator=(const PngReadGuard&) = delete;

    png_structp png() const { return png_; }
    png_infop info() const { return info_; }
    void set_info(png_infop info) { info_ = info; }

  private:
    png_structp png_;
    png_infop info_ = nullptr;
};

// No locals with destructors: a longjmp out of libpng skips nothing.
bool PngReadInfo(png_structp png, png_infop info, FILE* file) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    png_read_info(png, info);
    return true;
}

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

std::optional<std::string> ReadPngText(const std::string& path, std::string_view keyword) {
    const std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) throw platform::FileError(path, std::strerror(errno), errno);
    unsigned char signature[8] = {};
    const std::size_t got = std::fread(signature, 1, sizeof signature, file.get());
    // A short count from fread can mean an error or the end of the file. Only the error is EIO; a
    // file of 5 bytes goes on to "not a PNG file".
    if (std::ferror(file.get())) throw platform::FileError(path, std::strerror(EIO), EIO);
    if (got != sizeof signature || png_sig_cmp(signature, 0, sizeof signature) != 0) {
        throw platform::FileError(path, "not a PNG file", 0);
    }
    PngInput in;
    PngReadGuard guard(
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &in, PngReadError, PngReadWarning));
    if (guard.png() == nullptr) throw platform::FileError(path, "cannot set up the PNG reader", 0);
    guard.set_info(png_create_info_struct(guard.png()));
    if (guard.info() == nullptr) throw platform::FileError(path, "cannot set up the PNG reader", 0);
    // The 8 signature bytes are already consumed, and without this call libpng would look for them
    // at byte 8.
    png_set_sig_bytes(guard.png(), sizeof signature);
    if (!PngReadInfo(guard.png(), guard.info(), file.get())) {
        throw platform::FileError(path, in.error, 0);
    }
    png_textp texts = nullptr;
    const int count = png_get_text(guard.png(), guard.info(), &texts, nullptr);
    for (int i = 0; i < count; ++i) {
        // The comparison is exact, case included, and the first matching chunk wins.
        if (texts[i].key == nullptr || keyword != texts[i].key) continue;
        // libpng keeps the length of an iTXt text in itxt_length and leaves text_length 0; tEXt
        // and zTXt use text_length.
        const std::size_t length = texts[i].compression == PNG_ITXT_COMPRESSION_NONE ||
                                           texts[i].compression == PNG_ITXT_COMPRESSION_zTXt
                                       ? texts[i].itxt_length
                                       : texts[i].text_length;
        // The text belongs to the info structure, which the guard frees on return, so the caller
        // gets a copy.
        return std::string(texts[i].text != nullptr ? texts[i].text : "", length);
    }
    // A readable PNG without the keyword is no error; failures have thrown before this point.
    return std::nullopt;
}

}  // namespace surface
