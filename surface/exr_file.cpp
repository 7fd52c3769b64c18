#include "surface/exr_file.h"

#include <Imath/half.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfStdIO.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <OpenEXR/ImfThreading.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <fstream>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "platform/error.h"
#include "platform/replace_file.h"

namespace surface {

namespace {

[[noreturn]] void Fail(const std::string& fileName, const std::string& reason, int error = 0) {
    throw platform::FileError(fileName, reason, error);
}

// The file the library writes into: the temporary file of the replacement. The library
// writes the table of line offsets at the end by seeking back, and writes it again from its
// destructor, which swallows every exception: so the first failure is kept here and asked
// for once the library is done.
class ReplacingStream : public Imf::OStream {
  public:
    explicit ReplacingStream(platform::ReplacingFile& file)
        : Imf::OStream(file.path().c_str()), file_(file) {}

    void write(const char c[], int n) override {
        if (error_) throw Iex::IoExc("an earlier write failed");
        try {
            file_.WriteAt(c, static_cast<std::size_t>(n), position_);
        } catch (...) {
            error_ = std::current_exception();
            throw Iex::IoExc("write failed");
        }
        position_ += static_cast<uint64_t>(n);
    }
    uint64_t tellp() override { return position_; }
    void seekp(uint64_t position) override { position_ = position; }

    // Throws the first failure of a write, if any.
    void ThrowFailure() const {
        if (error_) std::rethrow_exception(error_);
    }

  private:
    platform::ReplacingFile& file_;
    uint64_t position_ = 0;
    std::exception_ptr error_;
};

// Every failure of the library or of the file becomes a FileError that names the file;
// a failed write of the file is reported as itself, with the system's reason.
template <class Step>
void Guarded(const std::string& fileName, const ReplacingStream* stream, Step step) {
    try {
        step();
    } catch (const platform::Error&) {
        throw;
    } catch (const std::bad_alloc&) {
        Fail(fileName, std::generic_category().message(ENOMEM), ENOMEM);
    } catch (const std::exception& e) {
        if (stream != nullptr) stream->ThrowFailure();
        Fail(fileName, e.what());
    }
}

// The library compresses blocks of lines on a pool of threads of its own, made once.
void StartThreads() {
    static std::once_flag once;
    std::call_once(once, [] {
        Imf::setGlobalThreadCount(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    });
}

// The sRGB bytes' linear light as halves, one table for all files.
const std::array<half, 256>& LinearHalves() {
    static const std::array<half, 256> table = [] {
        std::array<half, 256> t{};
        for (int i = 0; i < 256; ++i) t[i] = half(SrgbToLinear(static_cast<unsigned char>(i)));
        return t;
    }();
    return table;
}

// ZIP compresses blocks of 16 lines.
constexpr int32_t kLinesPerBlock = 16;

// How many blocks the library compresses side by side. For each, it keeps two buffers of a
// block's samples, each with room for the compressed block as well: they are held within
// about 64 MiB at any width, at least one block.
int BlocksAtOnce(int32_t width, ExrChannels channels) {
    int64_t bytesPerPixel = 0;
    const int sizes[] = {4, 4, 4, 4, 2, 2, 2};
    for (std::size_t i = 0; i < kExrChannelNames.size(); ++i) {
        if (channels.Has(static_cast<ExrChannel>(i))) bytesPerPixel += sizes[i];
    }
    const int64_t perBlock = 4 * int64_t{kLinesPerBlock} * width * bytesPerPixel;
    constexpr int64_t kBudget = int64_t{64} << 20;
    const int64_t cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<int>(std::clamp<int64_t>(kBudget / std::max<int64_t>(perBlock, 1), 1, cores));
}

}  // namespace

std::optional<ExrChannel> ExrChannelNamed(std::string_view name) {
    for (std::size_t i = 0; i < kExrChannelNames.size(); ++i) {
        if (kExrChannelNames[i] == name) return static_cast<ExrChannel>(i);
    }
    return std::nullopt;
}

float SrgbToLinear(unsigned char value) {
    const double v = value / 255.0;
    return static_cast<float>(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
}

struct ExrWriter::Impl {
    Impl(std::string path, int32_t w, int32_t h, int32_t limit, ExrChannels c)
        : fileName(std::move(path)), file(fileName), width(w), height(h), maxit(limit),
          channels(c) {}

    std::string fileName;
    platform::ReplacingFile file;
    ReplacingStream stream{file};
    std::unique_ptr<Imf::OutputFile> output;  // after the stream: gone before it
    int32_t width;
    int32_t height;
    int32_t maxit;
    ExrChannels channels;
    int32_t rowsWritten = 0;
    // Lines handed to the library at once: a block for each of its threads.
    int32_t linesPerStep = kLinesPerBlock;
    // One step's converted samples.
    std::vector<uint32_t> counts;
    std::vector<half> rgb;
};

ExrWriter::ExrWriter(std::string path, int32_t width, int32_t height, int32_t maxit,
                     ExrChannels channels, const std::vector<ExrAttribute>& attributes)
    : impl_(std::make_unique<Impl>(std::move(path), width, height, maxit, channels)) {
    Impl& m = *impl_;
    if (channels.Empty()) Fail(m.fileName, "a file of no channels");
    Guarded(m.fileName, &m.stream, [&] {
        StartThreads();
        Imf::Header header(width, height, 1.0f, Imath::V2f(0, 0), 1.0f, Imf::INCREASING_Y,
                           Imf::ZIP_COMPRESSION);
        const Imf::PixelType types[] = {Imf::UINT, Imf::FLOAT, Imf::FLOAT, Imf::FLOAT,
                                        Imf::HALF, Imf::HALF,  Imf::HALF};
        for (std::size_t i = 0; i < kExrChannelNames.size(); ++i) {
            if (channels.Has(static_cast<ExrChannel>(i))) {
                header.channels().insert(std::string(kExrChannelNames[i]), Imf::Channel(types[i]));
            }
        }
        for (const auto& [name, text] : attributes) {
            header.insert(name, Imf::StringAttribute(text));
        }
        const int blocks = BlocksAtOnce(width, channels);
        m.linesPerStep = blocks * kLinesPerBlock;
        m.output = std::make_unique<Imf::OutputFile>(m.stream, header, blocks);
    });
}

ExrWriter::~ExrWriter() = default;

ExrChannels ExrWriter::channels() const { return impl_->channels; }

void ExrWriter::WriteRows(const ExrBand& band) {
    Impl& m = *impl_;
    if (band.rows <= 0) return;
    if (band.width != m.width || band.rows > m.height - m.rowsWritten) {
        Fail(m.fileName, "rows that do not fit the picture");
    }
    const ExrChannels& c = m.channels;
    const bool rgb = c.Has(ExrChannel::R) || c.Has(ExrChannel::G) || c.Has(ExrChannel::B);
    if ((c.Has(ExrChannel::N) && band.counts == nullptr) ||
        (c.Has(ExrChannel::NF) && band.nf == nullptr) ||
        (c.Has(ExrChannel::DEX) && band.dex == nullptr) ||
        (c.Has(ExrChannel::DEY) && band.dey == nullptr) || (rgb && band.rgb == nullptr)) {
        Fail(m.fileName, "a band without the data of a channel");
    }
    Guarded(m.fileName, &m.stream, [&] {
        const int32_t step = std::min(m.linesPerStep, band.rows);
        const std::size_t w = static_cast<std::size_t>(m.width);
        const std::array<half, 256>& linear = LinearHalves();
        for (int32_t from = 0; from < band.rows; from += step) {
            const int32_t lines = std::min(step, band.rows - from);
            const std::size_t first = static_cast<std::size_t>(from) * w;
            const std::size_t pixels = static_cast<std::size_t>(lines) * w;
            const Imath::V2i origin(0, m.rowsWritten);
            Imf::FrameBuffer frame;
            if (c.Has(ExrChannel::N)) {
                m.counts.resize(pixels);
                for (std::size_t i = 0; i < pixels; ++i) {
                    const int32_t n = band.counts[first + i];
                    m.counts[i] = n >= m.maxit ? kExrLimitReached : static_cast<uint32_t>(n);
                }
                frame.insert("N", Imf::Slice::Make(Imf::UINT, m.counts.data(), origin, m.width,
                                                   lines, sizeof(uint32_t)));
            }
            const std::pair<ExrChannel, const float*> floats[] = {
                {ExrChannel::NF, band.nf}, {ExrChannel::DEX, band.dex}, {ExrChannel::DEY, band.dey}};
            for (const auto& [channel, data] : floats) {
                if (!c.Has(channel)) continue;
                frame.insert(std::string(kExrChannelNames[static_cast<std::size_t>(channel)]),
                             Imf::Slice::Make(Imf::FLOAT, data + first, origin, m.width, lines,
                                              sizeof(float)));
            }
            if (rgb) {
                m.rgb.resize(pixels * 3);
                const unsigned char* bytes = band.rgb + first * 3;
                for (std::size_t i = 0; i < pixels * 3; ++i) m.rgb[i] = linear[bytes[i]];
                for (int k = 0; k < 3; ++k) {
                    const auto channel = static_cast<ExrChannel>(static_cast<int>(ExrChannel::R) + k);
                    if (!c.Has(channel)) continue;
                    frame.insert(std::string(kExrChannelNames[static_cast<std::size_t>(channel)]),
                                 Imf::Slice::Make(Imf::HALF, m.rgb.data() + k, origin, m.width,
                                                  lines, 3 * sizeof(half)));
                }
            }
            m.output->setFrameBuffer(frame);
            m.output->writePixels(lines);
            m.rowsWritten += lines;
        }
    });
}

bool ExrWriter::Finish(const std::atomic<bool>* cancel) {
    Impl& m = *impl_;
    if (m.rowsWritten != m.height) Fail(m.fileName, "the picture is incomplete");
    // The library writes the table of line offsets as it closes the file.
    Guarded(m.fileName, &m.stream, [&] {
        m.output.reset();
        m.stream.ThrowFailure();
    });
    if (cancel != nullptr && cancel->load()) return false;
    return m.file.Commit(cancel);
}

std::optional<std::string> ReadExrTextAttribute(const std::string& path, const std::string& name) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
        const int error = errno != 0 ? errno : ENOENT;
        Fail(path, std::generic_category().message(error), error);
    }
    std::optional<std::string> text;
    Guarded(path, nullptr, [&] {
        Imf::StdIFStream stream(in, path.c_str());
        const Imf::InputFile file(stream);
        const auto* attribute = file.header().findTypedAttribute<Imf::StringAttribute>(name);
        if (attribute != nullptr) text = attribute->value();
    });
    return text;
}

}  // namespace surface
