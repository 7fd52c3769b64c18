// The encoders of the picture formats. An encoder turns rows of 8-bit R, G, B samples, top
// row first, into the bytes of one file on a ByteSink and knows nothing of files: putting
// the bytes in place is the caller's job. A failure of the encoding library throws
// CodecError with the library's text; an exception of the sink passes through. After a
// failure the sink holds a partial file that the caller throws away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "surface/picture_file.h"

namespace surface {

class CodecError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Where an encoder puts its bytes.
class ByteSink {
  public:
    virtual ~ByteSink() = default;
    // Appends at the end of what has been written so far.
    virtual void Write(const void* data, std::size_t size) = 0;
    // At a place of its own (BMP stores its rows bottom-up while they arrive top first).
    virtual void WriteAt(const void* data, std::size_t size, uint64_t offset) = 0;
};

// One picture being encoded: the header is written when it is made, then each row, then
// End completes the file.
class RowEncoder {
  public:
    virtual ~RowEncoder() = default;
    // width * 3 bytes, R, G, B.
    virtual void Row(const unsigned char* rgb) = 0;
    virtual void End() = 0;
};

// BMP: 24 bits per pixel, bottom-up, rows padded to 4 bytes, 100 pixels per metre, no
// palette. Throws CodecError if the file would pass 4 GiB (see BmpFits).
std::unique_ptr<RowEncoder> MakeBmpEncoder(ByteSink& sink, int32_t width, int32_t height);
bool BmpFits(int64_t width, int64_t height);

// PNG through libpng, one deflate stream: colour type 2, 8 bits, no interlace, filter none
// on every row, zlib default level.
// A text (PictureText, picture_file.h) with a keyword goes into a tEXt chunk before the
// pixel data.
std::unique_ptr<RowEncoder> MakePngEncoder(ByteSink& sink, int32_t width, int32_t height,
                                           const PictureText& text = {});

// The same PNG format, its rows compressed in chunks of rowsPerChunk rows on `threads`
// worker threads (0: one per core). Each chunk is a deflate stream of its own ended by a
// full flush (the last one finished), joined into the single zlib stream PNG requires;
// the pixels are those of MakePngEncoder, the bytes not. At most a few chunks per thread
// are held at once, so memory stays bounded at any height.
std::unique_ptr<RowEncoder> MakeParallelPngEncoder(ByteSink& sink, int32_t width, int32_t height,
                                                   int32_t rowsPerChunk, unsigned threads = 0,
                                                   const PictureText& text = {});
// The rows per chunk for a picture of this width: about two megabytes of row data.
int32_t PngRowsPerChunk(int32_t width);

// JPEG: baseline JFIF, quality 75, the library's defaults (4:2:0).
std::unique_ptr<RowEncoder> MakeJpegEncoder(ByteSink& sink, int32_t width, int32_t height);

}  // namespace surface
