// A PNG's image data made in pieces: its rows filtered and compressed a
// few hundred at a time, on as many threads as it is given, each piece a
// deflate stream of its own, joined into the one zlib stream a PNG holds as
// pigz joins them (every piece but the last ended on a byte boundary by an
// empty stored block, the Adler-32 of the pieces combined).  Rows come in
// as the picture is made, so it is never held whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace kotool {

// A block of memory for a piece's rows or its compressed stream, of at
// least `size` bytes; handed back, it serves the next piece and picture.
struct PieceBlock {
    std::unique_ptr<uint8_t[]> memory;
    size_t size = 0;
};

// PNG's Paeth filter: of the left, upper and upper-left bytes, the one
// nearest to left + up - upper-left.
inline uint8_t PaethPredictor(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// The threads a PNG is compressed on, when it is not told: the cores this
// process may use.
int AvailableCores();

class PiecePool;

class PngStream {
public:
    // `emit` is given the zlib stream in order, a piece at a time; pieces
    // of `pieceRows` rows (0: PieceRows's).
    PngStream(int width, bool alpha, int threads, std::function<void(const uint8_t *, size_t)> emit,
              int pieceRows = 0);
    ~PngStream();
    PngStream(const PngStream &) = delete;
    PngStream &operator=(const PngStream &) = delete;
    // The next `count` rows: words 0x00RRGGBB and, with alpha, a byte a pixel.
    void Rows(const uint32_t *words, const uint8_t *alpha, int count);
    // All the rows of a picture that outlives the stream's Finish: the
    // pieces read them where they are, on their own threads.
    void AllRows(const uint32_t *words, const uint8_t *alpha, int height);
    // The last piece and the checksum; the stream is complete when it returns.
    void Finish();

    // Rows a piece holds at most, for a picture of `width` pixels.
    static int PieceRows(int width, int threads);

    struct Piece;

private:
    void Dispatch(bool last);
    void Start(const std::shared_ptr<Piece> &piece);
    void EmitOldest();

    int width_, threads_, pieceRows_;
    bool alpha_;
    std::function<void(const uint8_t *, size_t)> emit_;
    std::vector<uint8_t> previous_;  // the last row handed to a piece, for the next piece's filters
    PieceBlock bytes_;  // the rows of the piece being gathered, as R, G, B (and A) bytes
    int held_ = 0;                   // rows in bytes_
    bool started_ = false;
    bool finished_ = false;  // every row given (AllRows): Finish only waits
    uint32_t adler_ = 1;
    std::deque<std::shared_ptr<Piece>> pending_;  // dispatched, in order, not yet emitted
    std::unique_ptr<PiecePool> pool_;             // the threads, where there are more than one
};

}  // namespace kotool
