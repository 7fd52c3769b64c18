#include <array>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <new>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include "surface/codec.h"

namespace surface {

namespace {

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

// A destination of our own: full chunks collect in `pending` until our next call hands
// them to the sink.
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

// The setjmp calls live in these small functions, with no locals that need destructors,
// so that a longjmp out of libjpeg skips nothing. They return false when the library
// reported an error. jpeg_create_compress reports its own failures through error_exit, so
// it too runs under setjmp.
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

// The sink is written between the library's calls, so its exceptions never cross libjpeg.
class JpegEncoder : public RowEncoder {
  public:
    JpegEncoder(ByteSink& sink, int32_t width, int32_t height) : sink_(sink) {
        cinfo_.err = jpeg_std_error(&err_.pub);
        err_.pub.error_exit = JpegErrorExit;
        err_.pub.output_message = JpegOutputMessage;
        dest_.pub.init_destination = JpegInitDestination;
        dest_.pub.empty_output_buffer = JpegEmptyOutputBuffer;
        dest_.pub.term_destination = JpegTermDestination;
        if (!JpegCreate(&cinfo_, &err_)) throw CodecError(err_.message);
        cinfo_.dest = &dest_.pub;
        Check(JpegStart(&cinfo_, &err_, width, height));
    }

    void Row(const unsigned char* rgb) override { Check(JpegRow(&cinfo_, &err_, rgb)); }
    void End() override { Check(JpegEnd(&cinfo_, &err_)); }

  private:
    void Check(bool ok) {
        if (!ok) throw CodecError(err_.message);
        sink_.Write(dest_.pending.data(), dest_.pending.size());
        dest_.pending.clear();
    }

    ByteSink& sink_;
    JpegErrorManager err_{};
    JpegDestination dest_{};
    jpeg_compress_struct cinfo_{};
    JpegCompressGuard guard_{&cinfo_};
};

}  // namespace

std::unique_ptr<RowEncoder> MakeJpegEncoder(ByteSink& sink, int32_t width, int32_t height) {
    return std::make_unique<JpegEncoder>(sink, width, height);
}

}  // namespace surface
