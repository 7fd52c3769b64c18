// OpenEXR files of escape counts, for colouring and video tools that want the counts and
// linear light rather than finished 8-bit pixels. Written scanline by scanline as bands of
// rows arrive, so that a picture of any size needs only some blocks of 16 lines of its own
// (about 64 MiB at most) beside the caller's band; replaced atomically like every picture file (platform::ReplacingFile):
// a failure throws platform::FileError naming the file, and leaves an existing file as it
// was and no partial file behind. OpenEXR stays inside this library (zaz_surface_exr):
// this header needs none of its headers.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace surface {

// The channels a file may hold, in the order the --channels option names them.
//   N    uint32  the escape count n; kExrLimitReached where the limit was reached
//   NF   float   the fraction of the continuous count: mu = N + NF (0 where N is the limit)
//   DEX  float   the distance estimate vector's x part, in pixel spacings (x to the right)
//   DEY  float   its y part, in pixel spacings (y upwards)
//   R, G, B half the picture's colours in linear light (its sRGB bytes decoded)
enum class ExrChannel { N, NF, DEX, DEY, R, G, B };
inline constexpr std::array<std::string_view, 7> kExrChannelNames = {"N",   "NF", "DEX", "DEY",
                                                                     "R",   "G",  "B"};
inline constexpr uint32_t kExrLimitReached = 0xFFFFFFFFu;

// A set of channels.
class ExrChannels {
  public:
    constexpr ExrChannels() = default;
    constexpr ExrChannels(std::initializer_list<ExrChannel> channels) {
        for (const ExrChannel c : channels) bits_ |= Bit(c);
    }
    constexpr bool Has(ExrChannel c) const { return (bits_ & Bit(c)) != 0; }
    constexpr void Add(ExrChannel c) { bits_ |= Bit(c); }
    constexpr void Remove(ExrChannel c) { bits_ &= ~Bit(c); }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr bool operator==(const ExrChannels&) const = default;

  private:
    static constexpr unsigned Bit(ExrChannel c) { return 1u << static_cast<unsigned>(c); }
    unsigned bits_ = 0;
};

// What a file holds when nothing else is asked for.
inline constexpr ExrChannels kExrDefaultChannels = {ExrChannel::N, ExrChannel::NF, ExrChannel::R,
                                                    ExrChannel::G, ExrChannel::B};

// The channel of a name as kExrChannelNames spells it (exactly); none for another text.
std::optional<ExrChannel> ExrChannelNamed(std::string_view name);

// One band of rows, `rows` rows of `width` pixels each, one after the other. Every array
// the file's channels need must be there: counts for N, nf for NF, dex and dey for DEX and
// DEY, rgb (R, G, B bytes in sRGB, width * 3 per row) for R, G and B. The rest may be null.
struct ExrBand {
    const int32_t* counts = nullptr;  // the window's counts: maxit where the limit was reached
    const float* nf = nullptr;
    const float* dex = nullptr;
    const float* dey = nullptr;
    const unsigned char* rgb = nullptr;
    int32_t width = 0;
    int32_t rows = 0;
};

// A string attribute of the file's header: name, text.
using ExrAttribute = std::pair<std::string, std::string>;

// One OpenEXR file being written: scanlines in increasing y, ZIP compression (deflate over
// blocks of 16 lines, lossless, understood by every reader), data and display window the
// picture's rows from (0, 0).
class ExrWriter {
  public:
    // Creates the temporary file next to path and writes the header: the channels, and the
    // attributes as string attributes. `maxit` is the count that means the limit was reached.
    ExrWriter(std::string path, int32_t width, int32_t height, int32_t maxit,
              ExrChannels channels, const std::vector<ExrAttribute>& attributes);
    // Without Finish, removes the temporary file: the target stays as it was.
    ~ExrWriter();
    ExrWriter(const ExrWriter&) = delete;
    ExrWriter& operator=(const ExrWriter&) = delete;

    ExrChannels channels() const;

    // The next band of rows. A width other than the picture's, rows past its height, or a
    // channel's array missing are refused before anything is written.
    void WriteRows(const ExrBand& band);
    // After the last row: completes the file and puts it in place of the target. When
    // `cancel` is set before the file is in place, the target stays as it was, nothing is
    // left behind, and the answer is false.
    bool Finish(const std::atomic<bool>* cancel = nullptr);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The text of a string attribute in an OpenEXR file's header; none when the file has no
// string attribute of that name. Throws platform::FileError when the file cannot be read
// as OpenEXR.
std::optional<std::string> ReadExrTextAttribute(const std::string& path, const std::string& name);

// The linear light of an sRGB byte (the sRGB transfer function's inverse), 0 .. 1.
float SrgbToLinear(unsigned char value);

}  // namespace surface
