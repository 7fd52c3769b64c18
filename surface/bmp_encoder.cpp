#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "surface/codec.h"

namespace surface {

namespace {

constexpr uint64_t kBmpHeaderSize = 14 + 40;

uint64_t BmpRowSize(int64_t width) { return (static_cast<uint64_t>(width) * 3 + 3) / 4 * 4; }

void PutU16(unsigned char* out, uint16_t v) {
    out[0] = static_cast<unsigned char>(v);
    out[1] = static_cast<unsigned char>(v >> 8);
}

void PutU32(unsigned char* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Each row goes straight to its place counted from the end of the file, so the rows can
// arrive top first although the file stores them bottom-up.
class BmpEncoder : public RowEncoder {
  public:
    BmpEncoder(ByteSink& sink, int32_t width, int32_t height)
        : sink_(sink), width_(width), height_(height), row_(BmpRowSize(width), 0) {
        constexpr uint32_t kPixelsPerMetre = 100;
        if (!BmpFits(width, height)) {
            throw CodecError("the picture is too large for a BMP file");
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
        sink_.Write(h.data(), h.size());
    }

    void Row(const unsigned char* rgb) override {
        // The padding at the end of row_ stays zero.
        for (int32_t x = 0; x < width_; ++x) {
            row_[3 * x] = rgb[3 * x + 2];
            row_[3 * x + 1] = rgb[3 * x + 1];
            row_[3 * x + 2] = rgb[3 * x];
        }
        const uint64_t fromBottom = static_cast<uint64_t>(height_ - 1 - y_);
        sink_.WriteAt(row_.data(), row_.size(), kBmpHeaderSize + fromBottom * row_.size());
        ++y_;
    }

    void End() override {}

  private:
    ByteSink& sink_;
    int32_t width_;
    int32_t height_;
    int32_t y_ = 0;
    std::vector<unsigned char> row_;
};

}  // namespace

bool BmpFits(int64_t width, int64_t height) {
    return BmpRowSize(width) * static_cast<uint64_t>(height) <=
           std::numeric_limits<uint32_t>::max() - kBmpHeaderSize;
}

std::unique_ptr<RowEncoder> MakeBmpEncoder(ByteSink& sink, int32_t width, int32_t height) {
    return std::make_unique<BmpEncoder>(sink, width, height);
}

}  // namespace surface
