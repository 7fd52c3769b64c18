// OpenEXR files read back through the library: the data window's size, each channel's type
// and samples, the compression and line order. No Qt.
#pragma once

#include <Imath/half.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

// Decodes an OpenEXR file into plain maps, so that tests compare numbers without handling the
// library's frame buffers. ReadExr sizes one typed array per channel, lets the library fill them
// all in one pass and then widens each to doubles. Types and samples share the channel's name as
// their key, and the pixel at (col, row) of the data window has index row * width + col.
struct ExrContents {
    int32_t width = 0, height = 0;
    std::map<std::string, Imf::PixelType> types;
    // Every channel's samples, row after row, as doubles (which hold each type exactly).
    std::map<std::string, std::vector<double>> samples;
    Imf::Compression compression{};
    Imf::LineOrder lineOrder{};
};

inline ExrContents ReadExr(const std::string& path) {
    Imf::InputFile file(path.c_str());
    ExrContents r;
    const Imath::Box2i window = file.header().dataWindow();
    // Both corners of the data window belong to it, hence the + 1: x from 0 to 12 is a width of
    // 13.
    r.width = window.max.x - window.min.x + 1;
    r.height = window.max.y - window.min.y + 1;
    r.compression = file.header().compression();
    r.lineOrder = file.header().lineOrder();
    const std::size_t n = static_cast<std::size_t>(r.width) * r.height;
    std::map<std::string, std::vector<uint32_t>> uints;
    std::map<std::string, std::vector<float>> floats;
    std::map<std::string, std::vector<half>> halves;
    Imf::FrameBuffer frame;
    for (auto c = file.header().channels().begin(); c != file.header().channels().end(); ++c) {
        const std::string name = c.name();
        r.types[name] = c.channel().type;
        switch (c.channel().type) {
            case Imf::UINT:
                // The array needs its final size before its address goes into the slice; channels
                // added to the map later do not move it.
                uints[name].resize(n);
                // Given the window, Make places its top left corner at element 0, wherever the
                // window starts.
                frame.insert(name, Imf::Slice::Make(Imf::UINT, uints[name].data(), window));
                break;
            case Imf::FLOAT:
                floats[name].resize(n);
                frame.insert(name, Imf::Slice::Make(Imf::FLOAT, floats[name].data(), window));
                break;
            default:
                halves[name].resize(n);
                frame.insert(name, Imf::Slice::Make(Imf::HALF, halves[name].data(), window));
        }
    }
    file.setFrameBuffer(frame);
    file.readPixels(window.min.y, window.max.y);
    for (auto& [name, v] : uints) r.samples[name].assign(v.begin(), v.end());
    for (auto& [name, v] : floats) r.samples[name].assign(v.begin(), v.end());
    for (auto& [name, v] : halves) {
        for (const half h : v) r.samples[name].push_back(static_cast<float>(h));
    }
    return r;
}

}  // namespace testing_support
