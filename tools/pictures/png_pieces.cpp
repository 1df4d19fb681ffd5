#include "png_pieces.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "failure.h"

#if !defined(_WIN32)
#include <sched.h>
#endif

namespace kotool {

int AvailableCores() {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

namespace {

// The rows are held with kPad zero bytes before them, so "the byte to the
// left" needs no test at the start of a row and each filter's loop is a
// plain one the compiler turns into vector code.
constexpr size_t kPad = 8;

uint32_t Cost(const uint8_t *line, size_t stride) {
    uint32_t cost = 0;
    for (size_t i = 0; i < stride; ++i) cost += line[i] < 128 ? line[i] : 256 - line[i];
    return cost;
}

// One row filtered each of the five ways; the one with the least sum of
// absolute values is kept (libpng's and ImageMagick's choice for photographs).
void FilterRow(const uint8_t *row, const uint8_t *up, size_t stride, size_t c, uint8_t *out, uint8_t *trials) {
    uint8_t *sub = trials, *vertical = sub + stride, *average = vertical + stride, *paeth = average + stride;
    // The bytes one pixel back: inside the padding at the start of a row.
    const uint8_t *left = row - c, *corner = up - c;
    for (size_t i = 0; i < stride; ++i) sub[i] = uint8_t(row[i] - left[i]);
    for (size_t i = 0; i < stride; ++i) vertical[i] = uint8_t(row[i] - up[i]);
    for (size_t i = 0; i < stride; ++i) average[i] = uint8_t(row[i] - ((left[i] + up[i]) >> 1));
    for (size_t i = 0; i < stride; ++i) paeth[i] = uint8_t(row[i] - PaethPredictor(left[i], up[i], corner[i]));
    const uint8_t *lines[5] = {row, sub, vertical, average, paeth};
    int best = 0;
    uint32_t least = Cost(row, stride);
    for (int f = 1; f < 5; ++f) {
        const uint32_t cost = Cost(lines[f], stride);
        if (cost < least) least = cost, best = f;
    }
    out[0] = static_cast<uint8_t>(best);
    std::memcpy(out + 1, lines[best], stride);
}

// R, G, B (and A) bytes of a row of words.
void RowBytes(const uint32_t *words, const uint8_t *alpha, size_t width, uint8_t *out) {
    if (alpha) {
        for (size_t x = 0; x < width; ++x, out += 4) {
            out[0] = static_cast<uint8_t>(words[x] >> 16);
            out[1] = static_cast<uint8_t>(words[x] >> 8);
            out[2] = static_cast<uint8_t>(words[x]);
            out[3] = alpha[x];
        }
        return;
    }
    for (size_t x = 0; x < width; ++x, out += 3) {
        out[0] = static_cast<uint8_t>(words[x] >> 16);
        out[1] = static_cast<uint8_t>(words[x] >> 8);
        out[2] = static_cast<uint8_t>(words[x]);
    }
}

// Where the last block of a deflate stream starts and where the stream
// ends, in bits, read off zlib's inflater stopping at each block boundary.
struct Blocks {
    size_t lastStart = 0, end = 0;
};
bool FindBlocks(const uint8_t *data, size_t size, Blocks &blocks) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return false;
    thread_local std::vector<uint8_t> scratch(size_t{1} << 16);
    z.next_in = const_cast<uint8_t *>(data);
    z.avail_in = static_cast<uInt>(size);
    bool found = false;
    for (;;) {
        z.next_out = scratch.data();
        z.avail_out = static_cast<uInt>(scratch.size());
        const int result = inflate(&z, Z_BLOCK);
        if (result != Z_OK && result != Z_STREAM_END) break;
        if (z.data_type & 128) {
            // At a block boundary: data_type's low bits are those left
            // unread of what was taken; 64, the block just ended was the last.
            const size_t at = static_cast<size_t>(z.total_in) * 8 - static_cast<size_t>(z.data_type & 63);
            if (z.data_type & 64) {
                blocks.end = at;
                found = true;
                break;
            }
            blocks.lastStart = at;
        }
        if (result == Z_STREAM_END) break;
    }
    inflateEnd(&z);
    return found;
}



// A deflate stream that ends with a last block turned into one that goes
// on: the last block's BFINAL bit cleared, and an empty stored block (three
// zero bits, the rest of the byte, 00 00 FF FF) after its end.
// `stream` has room for 5 bytes more; returns its new length.
size_t GoOn(uint8_t *stream, size_t length) {
    Blocks blocks;
    if (!FindBlocks(stream, length, blocks)) throw Failure("cannot compress the picture");
    stream[blocks.lastStart / 8] &= static_cast<uint8_t>(~(1u << (blocks.lastStart % 8)));
    size_t bytes = (blocks.end + 7) / 8;  // libdeflate fills what follows the end with zeros
    if (blocks.end % 8 == 0 || 8 - blocks.end % 8 < 3) stream[bytes++] = 0;
    for (const uint8_t byte : {0x00, 0x00, 0xFF, 0xFF}) stream[bytes++] = byte;
    return bytes;
}

// The blocks the pieces have given back, for the pieces to come: a batch's
// pictures are compressed in the same pages, whichever thread takes them.
class SpareBlocks {
public:
    // Uninitialised: every byte is written before it is read.
    PieceBlock Take(size_t size) {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            auto best = spare_.end();
            for (auto at = spare_.begin(); at != spare_.end(); ++at)
                if (at->size >= size && (best == spare_.end() || at->size < best->size)) best = at;
            if (best != spare_.end()) {
                PieceBlock block = std::move(*best);
                spare_.erase(best);
                return block;
            }
        }
        return PieceBlock{std::unique_ptr<uint8_t[]>(new uint8_t[size]), size};
    }
    void Give(PieceBlock &&block) {
        if (!block.memory) return;
        const std::lock_guard<std::mutex> hold(lock_);
        // As many as the pieces in flight at once: two for each thread.
        if (spare_.size() < static_cast<size_t>(2 * AvailableCores() + 4)) spare_.push_back(std::move(block));
        block = {};
    }

private:
    std::mutex lock_;
    std::vector<PieceBlock> spare_;
};

SpareBlocks &Spare() {
    static SpareBlocks spare;
    return spare;
}

// A thread's compressor and buffers, kept from one piece to the next.
struct WarmPiece {
    std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor *)> deflater{nullptr,
                                                                                       libdeflate_free_compressor};
    std::vector<uint8_t> filtered, row, up, trials, compressed;
};
thread_local WarmPiece warmPiece;

}  // namespace

// The threads of one stream's pieces, made as its first pieces come and
// joined when it is done: none is left behind (a fork, say, finds only the
// thread that forks).
class PiecePool {
public:
    std::future<void> Run(std::function<void()> job, int threads) {
        std::packaged_task<void()> task(std::move(job));
        std::future<void> done = task.get_future();
        {
            const std::lock_guard<std::mutex> hold(lock_);
            while (static_cast<int>(threads_.size()) < threads) threads_.emplace_back([this] { Work(); });
            jobs_.push_back(std::move(task));
        }
        wake_.notify_one();
        return done;
    }
    ~PiecePool() {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread &thread : threads_) thread.join();
    }

private:
    void Work() {
        for (;;) {
            std::packaged_task<void()> task;
            {
                std::unique_lock<std::mutex> hold(lock_);
                wake_.wait(hold, [this] { return stop_ || !jobs_.empty(); });
                if (jobs_.empty()) return;
                task = std::move(jobs_.front());
                jobs_.pop_front();
            }
            task();
        }
    }
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<void()>> jobs_;
    std::vector<std::thread> threads_;
    bool stop_ = false;
};

struct PngStream::Piece {
    PieceBlock bytes;  // the rows as R, G, B (and A) bytes
    // Or, where the picture outlives the stream, its rows where they are.
    const uint32_t *words = nullptr;
    const uint8_t *alpha = nullptr;
    size_t width = 0;
    std::vector<uint8_t> previous;  // the row before the piece (empty: none)
    size_t stride = 0, channels = 3;
    int rows = 0;
    bool last = false;
    PieceBlock stream;  // the piece's deflate stream, made where it is kept
    size_t streamLength = 0;
    uint32_t adler = 1;
    size_t length = 0;  // filtered bytes
    std::future<void> done;
    std::string failure;

    void Compress() {
        try {
            WarmPiece &warm = warmPiece;
            length = (stride + 1) * static_cast<size_t>(rows);
            if (warm.filtered.size() < length) warm.filtered.resize(length);
            warm.row.assign(kPad + stride, 0);
            warm.up.assign(kPad + stride, 0);
            warm.trials.resize(4 * stride);
            if (!previous.empty()) std::memcpy(warm.up.data() + kPad, previous.data(), stride);
            for (size_t y = 0; y < static_cast<size_t>(rows); ++y) {
                if (words)
                    RowBytes(words + y * width, alpha ? alpha + y * width : nullptr, width, warm.row.data() + kPad);
                else
                    std::memcpy(warm.row.data() + kPad, bytes.memory.get() + y * stride, stride);
                FilterRow(warm.row.data() + kPad, warm.up.data() + kPad, stride, channels,
                          &warm.filtered[y * (stride + 1)], warm.trials.data());
                warm.row.swap(warm.up);
            }
            Spare().Give(std::move(bytes));
            adler = libdeflate_adler32(1, warm.filtered.data(), length);
            // Level 4: within 2% of ImageMagick's size (zlib at 7) in a fifth
            // of its time; levels 5 and 6 gain under 2% for up to twice the time.
            if (!warm.deflater) warm.deflater.reset(libdeflate_alloc_compressor(4));
            if (!warm.deflater) throw std::bad_alloc();
            const size_t bound = libdeflate_deflate_compress_bound(warm.deflater.get(), length) + 5;
            stream = Spare().Take(bound);
            streamLength = libdeflate_deflate_compress(warm.deflater.get(), warm.filtered.data(), length,
                                                       stream.memory.get(), bound - 5);
            if (!streamLength) throw Failure("cannot compress the picture");
            if (!last) streamLength = GoOn(stream.memory.get(), streamLength);
        } catch (const Failure &error) {
            failure = error.what();
        } catch (const std::bad_alloc &) {
            failure = "out of memory";
        }
    }
};

int PngStream::PieceRows(int width, int threads) {
    // Each piece starts without the one before it to look back on, which
    // costs a little of the size: pieces of about two million pixels on one
    // thread, half a million when several share the work.
    const int pixels = threads > 1 ? 1 << 19 : 1 << 21;
    return std::max(1, pixels / std::max(width, 1));
}

PngStream::PngStream(int width, bool alpha, int threads, std::function<void(const uint8_t *, size_t)> emit,
                     int pieceRows)
    : width_(width), threads_(std::max(1, threads)), pieceRows_(pieceRows > 0 ? pieceRows : PieceRows(width, threads_)),
      alpha_(alpha), emit_(std::move(emit)) {}

PngStream::~PngStream() {
    for (const std::shared_ptr<Piece> &piece : pending_)
        if (piece->done.valid()) piece->done.wait();  // their threads write into them
    pool_.reset();
}

void PngStream::Rows(const uint32_t *words, const uint8_t *alpha, int count) {
    const size_t w = static_cast<size_t>(width_), stride = w * (alpha_ ? 4 : 3);
    while (count > 0) {
        const int take = std::min(count, pieceRows_ - held_);
        if (!bytes_.memory) bytes_ = Spare().Take(static_cast<size_t>(pieceRows_) * stride);
        for (int y = 0; y < take; ++y)
            RowBytes(words + static_cast<size_t>(y) * w, alpha_ ? alpha + static_cast<size_t>(y) * w : nullptr, w,
                     bytes_.memory.get() + static_cast<size_t>(held_ + y) * stride);
        held_ += take;
        count -= take;
        words += static_cast<size_t>(take) * w;
        if (alpha) alpha += static_cast<size_t>(take) * w;
        if (held_ == pieceRows_) Dispatch(false);
    }
}

void PngStream::AllRows(const uint32_t *words, const uint8_t *alpha, int height) {
    const size_t w = static_cast<size_t>(width_), c = alpha_ ? 4 : 3;
    for (int top = 0; top < height; top += pieceRows_) {
        const int rows = std::min(pieceRows_, height - top);
        const bool last = top + rows == height;
        auto piece = std::make_shared<Piece>();
        piece->channels = c;
        piece->stride = w * c;
        piece->rows = rows;
        piece->last = last;
        piece->words = words + static_cast<size_t>(top) * w;
        piece->alpha = alpha ? alpha + static_cast<size_t>(top) * w : nullptr;
        piece->width = w;
        if (top) {
            previous_.resize(w * c);
            RowBytes(piece->words - w, alpha ? piece->alpha - w : nullptr, w, previous_.data());
            piece->previous = previous_;
        }
        Start(piece);
    }
    if (!height) Dispatch(true);
    finished_ = true;
}

void PngStream::Start(const std::shared_ptr<Piece> &piece) {
    if (!started_) {
        static constexpr uint8_t kZlibHeader[2] = {0x78, 0x5E};  // deflate, 32 KiB window
        emit_(kZlibHeader, 2);
        started_ = true;
    }
    if (threads_ == 1) {
        piece->Compress();
        pending_.push_back(piece);
        EmitOldest();
        return;
    }
    if (!pool_) pool_ = std::make_unique<PiecePool>();
    // The pending list holds the piece until it is done; the job only points
    // at it, so that the piece and its future hold no circle.
    piece->done = pool_->Run([compressed = piece.get()] { compressed->Compress(); }, threads_);
    pending_.push_back(piece);
    // Enough pieces ahead to keep every thread busy, and no more held.
    while (static_cast<int>(pending_.size()) > threads_ + 1) EmitOldest();
}

void PngStream::Dispatch(bool last) {
    auto piece = std::make_shared<Piece>();
    piece->channels = alpha_ ? 4 : 3;
    piece->stride = static_cast<size_t>(width_) * piece->channels;
    piece->rows = held_;
    piece->last = last;
    piece->previous = previous_;
    // The piece's last row, for the filters of the next piece's first.
    if (held_) {
        const uint8_t *lastRow = bytes_.memory.get() + static_cast<size_t>(held_ - 1) * piece->stride;
        previous_.assign(lastRow, lastRow + piece->stride);
    }
    piece->bytes = std::move(bytes_);
    bytes_ = {};
    held_ = 0;
    Start(piece);
}

void PngStream::EmitOldest() {
    const std::shared_ptr<Piece> piece = pending_.front();
    if (piece->done.valid()) piece->done.get();
    pending_.pop_front();
    if (!piece->failure.empty()) throw Failure(piece->failure);
    emit_(piece->stream.memory.get(), piece->streamLength);
    Spare().Give(std::move(piece->stream));
    adler_ = static_cast<uint32_t>(adler32_combine(adler_, piece->adler, static_cast<z_off_t>(piece->length)));
}

void PngStream::Finish() {
    if (!finished_) Dispatch(true);
    while (!pending_.empty()) EmitOldest();
    const uint8_t check[4] = {static_cast<uint8_t>(adler_ >> 24), static_cast<uint8_t>(adler_ >> 16),
                              static_cast<uint8_t>(adler_ >> 8), static_cast<uint8_t>(adler_)};
    emit_(check, 4);
}

}  // namespace kotool
