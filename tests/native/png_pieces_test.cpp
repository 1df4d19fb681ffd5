// A PNG's rows compressed in pieces on many threads make one valid zlib
// stream: every piece's end, at every bit of a byte, joined to the next.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <random>
#include <vector>

#include "codecs.h"
#include "png_pieces.h"

namespace {

// The stream of `rows` rows of `words` (and alpha) in pieces of `pieceRows`.
std::vector<uint8_t> Compressed(const std::vector<uint32_t> &words, const std::vector<uint8_t> &alpha, int width,
                                int threads, int pieceRows, int chunkRows) {
    std::vector<uint8_t> stream;
    kotool::PngStream png(width, !alpha.empty(), threads,
                          [&](const uint8_t *data, size_t length) { stream.insert(stream.end(), data, data + length); },
                          pieceRows);
    const int height = static_cast<int>(words.size() / static_cast<size_t>(width));
    for (int y = 0; y < height; y += chunkRows) {
        const int count = std::min(chunkRows, height - y);
        const size_t at = static_cast<size_t>(y) * width;
        png.Rows(words.data() + at, alpha.empty() ? nullptr : alpha.data() + at, count);
    }
    png.Finish();
    return stream;
}

// The rows the stream holds, unfiltered, as 0x00RRGGBB words; zlib checks
// the stream and its Adler-32.
std::vector<uint32_t> Inflated(const std::vector<uint8_t> &stream, int width, int height, bool alpha,
                               std::vector<uint8_t> &alphaOut) {
    const size_t c = alpha ? 4 : 3, stride = static_cast<size_t>(width) * c;
    std::vector<uint8_t> raw((stride + 1) * static_cast<size_t>(height) + 1);
    uLongf length = static_cast<uLongf>(raw.size());
    EXPECT_EQ(uncompress(raw.data(), &length, stream.data(), static_cast<uLong>(stream.size())), Z_OK);
    EXPECT_EQ(length, raw.size() - 1);
    std::vector<uint32_t> words;
    std::vector<uint8_t> previous(stride, 0);
    for (int y = 0; y < height; ++y) {
        uint8_t *row = &raw[static_cast<size_t>(y) * (stride + 1)];
        const uint8_t filter = row[0];
        uint8_t *p = row + 1;
        for (size_t i = 0; i < stride; ++i) {
            const int left = i >= c ? p[i - c] : 0, up = previous[i], corner = i >= c ? previous[i - c] : 0;
            const int predicted = filter == 1 ? left : filter == 2 ? up : filter == 3 ? (left + up) / 2
                                  : filter == 4 ? kotool::PaethPredictor(left, up, corner) : 0;
            p[i] = static_cast<uint8_t>(p[i] + predicted);
        }
        for (int x = 0; x < width; ++x) {
            const uint8_t *q = p + static_cast<size_t>(x) * c;
            words.push_back(uint32_t(q[0]) << 16 | uint32_t(q[1]) << 8 | q[2]);
            if (alpha) alphaOut.push_back(q[3]);
        }
        previous.assign(p, p + stride);
    }
    return words;
}

TEST(PngPieces, EveryPieceEndJoinsIntoOneStream) {
    std::mt19937 random(5);
    for (int trial = 0; trial < 40; ++trial) {
        const int width = 1 + static_cast<int>(random() % 40), height = 1 + static_cast<int>(random() % 30);
        const bool alpha = trial % 4 == 1;
        std::vector<uint32_t> words(static_cast<size_t>(width) * height);
        // Flat runs and noise, so that pieces end at every bit of a byte.
        for (size_t i = 0; i < words.size(); ++i) words[i] = random() % 3 ? 0x102030 * (i % 5) : random() & 0xFFFFFF;
        std::vector<uint8_t> alphaPlane;
        if (alpha)
            for (size_t i = 0; i < words.size(); ++i) alphaPlane.push_back(static_cast<uint8_t>(random()));
        const int pieceRows = 1 + static_cast<int>(random() % 4), chunkRows = 1 + static_cast<int>(random() % 5);
        const int threads = trial % 2 ? 3 : 1;
        const std::vector<uint8_t> stream = Compressed(words, alphaPlane, width, threads, pieceRows, chunkRows);
        std::vector<uint8_t> alphaBack;
        EXPECT_EQ(Inflated(stream, width, height, alpha, alphaBack), words) << width << " x " << height;
        EXPECT_EQ(alphaBack, alphaPlane);
    }
}

// A photograph-like picture: a smooth field with grain.
std::vector<uint32_t> Photo(int width, int height) {
    std::mt19937 random(9);
    std::normal_distribution<double> grain(0, 3);
    std::vector<uint32_t> words;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t word = 0;
            for (int c = 0; c < 3; ++c) {
                const double v = 128 + 90 * std::sin(x * 0.01 * (c + 1) + y * 0.013) + grain(random);
                word = word << 8 | static_cast<uint32_t>(std::clamp(v, 0.0, 255.0));
            }
            words.push_back(word);
        }
    return words;
}

TEST(PngPieces, ManyPiecesCostUnderOnePercentOfTheSize) {
    constexpr int kW = 1200, kH = 900;
    const std::vector<uint32_t> words = Photo(kW, kH);
    const size_t one = Compressed(words, {}, kW, 1, kH, kH).size();
    const size_t many = Compressed(words, {}, kW, 4, kotool::PngStream::PieceRows(kW, 4), 64).size();
    EXPECT_GT(kH / kotool::PngStream::PieceRows(kW, 4), 1);
    EXPECT_LT(static_cast<double>(many), one * 1.01) << one << " in one piece";
}

// The whole of a PNG as the tool writes it, read back by libpng and by the
// tool's own reader, on one core and on several.
TEST(PngPieces, WrittenPngsReadBack) {
    kotool::Picture picture(700, 1500);
    const std::vector<uint32_t> words = Photo(700, 1500);
    std::copy(words.begin(), words.end(), picture.pixels.begin());
    for (const int threads : {1, 2, 8}) {
        const std::vector<uint8_t> png = kotool::EncodePng(picture, threads);
        const kotool::Picture back = kotool::DecodePng(png);
        EXPECT_TRUE(back.pixels == picture.pixels) << threads;
        // libpng, row by row.
        std::optional<kotool::RowSource> rows =
            kotool::PngRowSource(std::make_shared<const std::vector<uint8_t>>(png));
        ASSERT_TRUE(rows);
        std::vector<uint32_t> read(words.size());
        rows->read(read.data(), nullptr, 1500);
        EXPECT_EQ(read, words) << threads;
    }
}

}  // namespace
