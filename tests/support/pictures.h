// Picture files read back without Qt: the type and size from a file's header, and the
// pixels of a BMP (by hand) or a PNG (through libpng) as R, G, B rows, top row first.
#pragma once

#include <png.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/plain_files.h"

namespace testing_support {

struct PictureHeader {
    std::string type;  // "bmp", "png", "jpeg", or "" for none of them
    int32_t width = 0;
    int32_t height = 0;
};

struct Pixels {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<unsigned char> rgb;  // width * 3 bytes a row, no padding

    bool operator==(const Pixels&) const = default;
    // Rows first .. first + rows - 1 as a picture of their own.
    Pixels Rows(int32_t first, int32_t rows) const {
        const auto from = rgb.begin() + std::ptrdiff_t{first} * width * 3;
        return {width, rows, {from, from + std::ptrdiff_t{rows} * width * 3}};
    }
};

namespace picture_detail {

inline uint32_t Big(const std::string& b, std::size_t at, int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | static_cast<unsigned char>(b[at + i]);
    return value;
}

inline uint32_t Little(const std::string& b, std::size_t at, int bytes) {
    uint32_t value = 0;
    for (int i = bytes; i-- > 0;) value = value << 8 | static_cast<unsigned char>(b[at + i]);
    return value;
}

}  // namespace picture_detail

// The type by the file's first bytes, not its name; the size from the BMP header, the PNG's
// IHDR chunk or the JPEG's frame header.
inline PictureHeader ReadPictureHeader(const std::string& path) {
    using picture_detail::Big;
    using picture_detail::Little;
    const std::string b = ReadFile(path);
    if (b.size() >= 26 && b.compare(0, 2, "BM") == 0) {
        return {"bmp", static_cast<int32_t>(Little(b, 18, 4)),
                static_cast<int32_t>(Little(b, 22, 4))};
    }
    if (b.size() >= 24 && b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) {
        return {"png", static_cast<int32_t>(Big(b, 16, 4)), static_cast<int32_t>(Big(b, 20, 4))};
    }
    if (b.size() >= 4 && Big(b, 0, 2) == 0xFFD8) {
        // Segments follow the start marker, each with its length, up to a frame header
        // (SOF0 .. SOF15, without DHT, JPG and DAC, which share the range).
        for (std::size_t at = 2; at + 9 <= b.size();) {
            const uint32_t marker = Big(b, at, 2);
            if ((marker & 0xFF00) != 0xFF00) break;
            if (marker >= 0xFFC0 && marker <= 0xFFCF && marker != 0xFFC4 && marker != 0xFFC8 &&
                marker != 0xFFCC) {
                return {"jpeg", static_cast<int32_t>(Big(b, at + 7, 2)),
                        static_cast<int32_t>(Big(b, at + 5, 2))};
            }
            at += 2 + Big(b, at + 2, 2);
        }
        return {"jpeg", 0, 0};
    }
    return {};
}

// A BMP as the program writes it: 24 bits per pixel, bottom-up, rows padded to 4 bytes.
// Empty when the file is none.
inline Pixels ReadBmp(const std::string& path) {
    using picture_detail::Little;
    const std::string b = ReadFile(path);
    if (b.size() < 54 || b.compare(0, 2, "BM") != 0 || Little(b, 28, 2) != 24) return {};
    const auto width = static_cast<int32_t>(Little(b, 18, 4));
    const auto height = static_cast<int32_t>(Little(b, 22, 4));
    const std::size_t offset = Little(b, 10, 4);
    const std::size_t stride = (std::size_t(width) * 3 + 3) / 4 * 4;
    if (width <= 0 || height <= 0 || b.size() < offset + stride * height) return {};
    Pixels p{width, height, std::vector<unsigned char>(std::size_t(width) * height * 3)};
    for (int32_t row = 0; row < height; ++row) {
        const char* from = b.data() + offset + stride * (height - 1 - row);
        unsigned char* to = p.rgb.data() + std::size_t(row) * width * 3;
        for (int32_t col = 0; col < width; ++col) {
            to[3 * col] = static_cast<unsigned char>(from[3 * col + 2]);
            to[3 * col + 1] = static_cast<unsigned char>(from[3 * col + 1]);
            to[3 * col + 2] = static_cast<unsigned char>(from[3 * col]);
        }
    }
    return p;
}

// Any PNG, through libpng's simplified reader; empty when the file is none.
inline Pixels ReadPng(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    const std::unique_ptr<png_image, void (*)(png_imagep)> guard(&image, png_image_free);
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGB;
    Pixels p{static_cast<int32_t>(image.width), static_cast<int32_t>(image.height),
             std::vector<unsigned char>(PNG_IMAGE_SIZE(image))};
    if (!png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr)) return {};
    return p;
}

// A BMP or a PNG, by its first bytes.
inline Pixels ReadPicture(const std::string& path) {
    const std::string type = ReadPictureHeader(path).type;
    if (type == "bmp") return ReadBmp(path);
    if (type == "png") return ReadPng(path);
    return {};
}

}  // namespace testing_support
