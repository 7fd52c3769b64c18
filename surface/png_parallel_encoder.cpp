#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "surface/codec.h"

namespace surface {

namespace {

constexpr std::size_t kChunkBytes = std::size_t{2} << 20;
// Each thread holds up to two chunks (rows and their deflated bytes, about 8 MB): at most
// this many keep the memory well bounded on a large machine.
constexpr unsigned kMaxThreads = 16;
// zlib counts a chunk's bytes in 32 bits.
constexpr std::size_t kMaxChunkBytes = std::size_t{1} << 30;
// Chunks held per thread: one being compressed, one waiting.
constexpr unsigned kChunksPerThread = 2;

// The two bytes that open a zlib stream: deflate with a 32 KiB window at the default level.
constexpr std::array<unsigned char, 2> kZlibHeader = {0x78, 0x9C};

struct Chunk {
    std::vector<unsigned char> raw;  // each row: filter byte 0, then R, G, B
    bool last = false;
    std::vector<unsigned char> deflated;  // the first deflatedSize bytes
    std::size_t deflatedSize = 0;
    uLong adler = 0;
    uLong rawSize = 0;
    std::promise<void> done;
};

class DeflateStream {
  public:
    DeflateStream() {
        // A raw stream: the zlib header and the Adler-32 of the whole are written once
        // for all chunks.
        if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) !=
            Z_OK) {
            throw CodecError("cannot set up the PNG encoder");
        }
    }
    ~DeflateStream() { deflateEnd(&stream); }
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;

    z_stream stream{};
};

// Compresses one chunk on its own: a full flush leaves the stream byte-aligned with an
// empty window, so the next chunk's stream can follow it directly.
void Compress(Chunk& chunk) {
    chunk.rawSize = static_cast<uLong>(chunk.raw.size());
    chunk.adler =
        adler32(adler32(0L, Z_NULL, 0), chunk.raw.data(), static_cast<uInt>(chunk.rawSize));
    DeflateStream d;
    z_stream& s = d.stream;
    // A buffer used before keeps its size: no bytes to clear, no pages to fault in again.
    const std::size_t bound = deflateBound(&s, chunk.rawSize) + 64;
    if (chunk.deflated.size() < bound) chunk.deflated.resize(bound);
    s.next_in = chunk.raw.data();
    s.avail_in = static_cast<uInt>(chunk.raw.size());
    s.next_out = chunk.deflated.data();
    s.avail_out = static_cast<uInt>(chunk.deflated.size());
    const int flush = chunk.last ? Z_FINISH : Z_FULL_FLUSH;
    for (;;) {
        const int result = deflate(&s, flush);
        if (result == Z_STREAM_END) break;
        if (result != Z_OK && result != Z_BUF_ERROR) throw CodecError("the compression failed");
        if (!chunk.last && s.avail_in == 0 && s.avail_out > 0) break;
        if (s.avail_out > 0) throw CodecError("the compression failed");
        const std::size_t used = s.total_out;
        chunk.deflated.resize(chunk.deflated.size() * 2);
        s.next_out = chunk.deflated.data() + used;
        s.avail_out = static_cast<uInt>(chunk.deflated.size() - used);
    }
    chunk.deflatedSize = s.total_out;
}

// Worker threads that compress the chunks they are given; the threads are joined when the
// pool goes, after finishing the chunk in hand.
class CompressorPool {
  public:
    explicit CompressorPool(unsigned threads) {
        for (unsigned i = 0; i < threads; ++i) {
            workers_.emplace_back([this](std::stop_token stop) { Work(stop); });
        }
    }

    void Post(std::shared_ptr<Chunk> chunk) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(chunk));
        }
        ready_.notify_one();
    }

  private:
    void Work(std::stop_token stop) {
        for (;;) {
            std::shared_ptr<Chunk> chunk;
            {
                std::unique_lock lock(mutex_);
                // A pool that goes leaves the chunks still queued: nobody waits for them.
                if (!ready_.wait(lock, stop, [this] { return !queue_.empty(); }) ||
                    stop.stop_requested()) {
                    return;
                }
                chunk = std::move(queue_.front());
                queue_.pop_front();
            }
            // Every failure, also running out of memory, reaches the caller's thread.
            try {
                Compress(*chunk);
                chunk->done.set_value();
            } catch (...) {
                chunk->done.set_exception(std::current_exception());
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable_any ready_;
    std::deque<std::shared_ptr<Chunk>> queue_;
    std::vector<std::jthread> workers_;  // last: stopped and joined first
};

void PutU32(unsigned char* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

// A PNG chunk: length, type, data given in pieces, CRC over type and data.
struct Piece {
    const unsigned char* data;
    std::size_t size;
};

void WriteChunk(ByteSink& sink, const char (&type)[5], std::initializer_list<Piece> pieces) {
    std::size_t length = 0;
    for (const Piece& p : pieces) length += p.size;
    std::array<unsigned char, 8> head{};
    PutU32(head.data(), static_cast<uint32_t>(length));
    std::copy(type, type + 4, head.begin() + 4);
    uLong crc = crc32(crc32(0L, Z_NULL, 0), head.data() + 4, 4);
    sink.Write(head.data(), head.size());
    for (const Piece& p : pieces) {
        crc = crc32(crc, p.data, static_cast<uInt>(p.size));
        sink.Write(p.data, p.size);
    }
    std::array<unsigned char, 4> tail{};
    PutU32(tail.data(), static_cast<uint32_t>(crc));
    sink.Write(tail.data(), tail.size());
}

class ParallelPngEncoder : public RowEncoder {
  public:
    ParallelPngEncoder(ByteSink& sink, int32_t width, int32_t height, int32_t rowsPerChunk,
                       unsigned threads, const PictureText& text)
        : sink_(sink),
          width_(width),
          height_(height),
          rowsPerChunk_(std::clamp<int32_t>(
              rowsPerChunk, 1,
              static_cast<int32_t>(std::max<std::size_t>(
                  1, kMaxChunkBytes / (1 + 3 * static_cast<std::size_t>(width)))))),
          threads_(threads != 0 ? threads
                                : std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads)),
          pool_(threads_) {
        static constexpr unsigned char kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        sink_.Write(kSignature, sizeof kSignature);
        std::array<unsigned char, 13> ihdr{};
        PutU32(&ihdr[0], static_cast<uint32_t>(width));
        PutU32(&ihdr[4], static_cast<uint32_t>(height));
        ihdr[8] = 8;   // bits per sample
        ihdr[9] = 2;   // colour type RGB
        ihdr[10] = 0;  // deflate
        ihdr[11] = 0;  // adaptive filtering, here type 0 on every row
        ihdr[12] = 0;  // no interlace
        WriteChunk(sink_, "IHDR", {{ihdr.data(), ihdr.size()}});
        if (!text.keyword.empty()) {
            static constexpr unsigned char kSeparator = 0;
            WriteChunk(sink_, "tEXt",
                       {{reinterpret_cast<const unsigned char*>(text.keyword.data()),
                         text.keyword.size()},
                        {&kSeparator, 1},
                        {reinterpret_cast<const unsigned char*>(text.text.data()),
                         text.text.size()}});
        }
        NewChunk();
    }

    void Row(const unsigned char* rgb) override {
        std::vector<unsigned char>& raw = current_->raw;
        raw.push_back(0);
        raw.insert(raw.end(), rgb, rgb + 3 * static_cast<std::size_t>(width_));
        ++rows_;
        if (++rowsInChunk_ == rowsPerChunk_ || rows_ == height_) Submit();
    }

    void End() override {
        if (rows_ != height_) throw CodecError("the picture is incomplete");
        while (!inFlight_.empty()) WriteOldest();
        WriteChunk(sink_, "IEND", {});
    }

  private:
    void NewChunk() {
        current_ = std::make_shared<Chunk>();
        if (!spareRaw_.empty()) {
            current_->raw = std::move(spareRaw_.back());
            current_->raw.clear();
            current_->deflated = std::move(spareDeflated_.back());
            spareRaw_.pop_back();
            spareDeflated_.pop_back();
        }
        current_->raw.reserve(static_cast<std::size_t>(rowsPerChunk_) *
                              (1 + 3 * static_cast<std::size_t>(width_)));
        rowsInChunk_ = 0;
    }

    void Submit() {
        current_->last = rows_ == height_;
        inFlight_.push_back(current_->done.get_future());
        chunks_.push_back(current_);
        pool_.Post(current_);
        NewChunk();
        // Whatever is done goes out now; beyond the limit the caller waits for the oldest.
        while (!inFlight_.empty() &&
               (inFlight_.size() > kChunksPerThread * threads_ ||
                inFlight_.front().wait_for(std::chrono::seconds(0)) == std::future_status::ready)) {
            WriteOldest();
        }
    }

    // In the order of the rows: the first chunk carries the zlib header, the last the
    // Adler-32 of all row data, combined from the chunks' own.
    void WriteOldest() {
        inFlight_.front().get();  // rethrows the worker's failure
        const std::shared_ptr<Chunk> chunk = chunks_.front();
        inFlight_.pop_front();
        chunks_.pop_front();
        adler_ = first_ ? chunk->adler : adler32_combine(adler_, chunk->adler, chunk->rawSize);
        std::array<unsigned char, 4> adler{};
        PutU32(adler.data(), static_cast<uint32_t>(adler_));
        const Piece body{chunk->deflated.data(), chunk->deflatedSize};
        const Piece header{kZlibHeader.data(), first_ ? kZlibHeader.size() : 0};
        const Piece trailer{adler.data(), chunk->last ? adler.size() : 0};
        WriteChunk(sink_, "IDAT", {header, body, trailer});
        first_ = false;
        // The worker is done with the buffers: they serve the next chunk.
        spareRaw_.push_back(std::move(chunk->raw));
        spareDeflated_.push_back(std::move(chunk->deflated));
    }

    ByteSink& sink_;
    int32_t width_;
    int32_t height_;
    int32_t rowsPerChunk_;
    unsigned threads_;
    int32_t rows_ = 0;
    int32_t rowsInChunk_ = 0;
    std::shared_ptr<Chunk> current_;
    std::deque<std::future<void>> inFlight_;
    std::deque<std::shared_ptr<Chunk>> chunks_;
    std::vector<std::vector<unsigned char>> spareRaw_;
    std::vector<std::vector<unsigned char>> spareDeflated_;
    uLong adler_ = 0;
    bool first_ = true;
    CompressorPool pool_;  // last: its threads are joined before the chunks go
};

}  // namespace

int32_t PngRowsPerChunk(int32_t width) {
    return static_cast<int32_t>(
        std::max<std::size_t>(1, kChunkBytes / (1 + 3 * static_cast<std::size_t>(width))));
}

std::unique_ptr<RowEncoder> MakeParallelPngEncoder(ByteSink& sink, int32_t width, int32_t height,
                                                   int32_t rowsPerChunk, unsigned threads,
                                                   const PictureText& text) {
    return std::make_unique<ParallelPngEncoder>(sink, width, height, rowsPerChunk, threads, text);
}

}  // namespace surface
