// The loops of an area-averaging (HALFTONE) stretch, in exact integer
// arithmetic, each in an SSE2 and an AVX2 form (`avx2`, chosen once per
// blit in the stretch's plan; AVX-512 processors take the AVX2 forms): source rows blended into a row of 16-bit channel sums with 8
// fractional bits, then those sums blended across into pixels.  Every weight
// is in 65536ths and the weights of one destination position sum to 65536.
#pragma once

#include <cstdint>
#include <vector>

namespace kodevice {

// out[i] = (sum over k of weights[k] * rows[k][i] + 128) >> 8 for `bytes`
// bytes; every weight below 65536, the weights summing to at most 65536.
// Two rows whose weights sum to 65536 (as in every enlargement) take one
// 16-bit product a byte: see BlendColumnsFromRow.
void BlendRows(const uint8_t *const *rows, const uint16_t *weights, int taps, int bytes, uint16_t *out, bool avx2);

// out[i] = row[i] << 8: one source row weighing 65536.
void WidenRow(const uint8_t *row, int bytes, uint16_t *out);

// The horizontal taps of a stretch with few taps per destination column,
// laid out for BlendColumns: columns in groups of four, and for each group
// and tap k the four columns' source positions and weights side by side
// (each weight four times, once per channel).  Columns past the end and
// taps past a column's own are padded with weight 0.
struct ColumnTaps {
    static constexpr int kGroup = 4;
    int count = 0;    // destination columns
    int perColumn = 0;
    std::vector<int32_t> index;    // [group][tap][column of the group]: source pixel, from the blend row's start
    std::vector<uint64_t> weight;  // the same order: the weight in each of four 16-bit lanes
    void Reset(int columns, int taps);
    void Set(int column, int tap, int32_t sourcePixel, uint16_t w);

    // Where every column's taps are two neighbouring source pixels (or one
    // weighing 65536), as in every enlargement, a second layout lets each
    // column read both pixels with one load instead of gathering them: per
    // group of four columns, in the order 0, 2, 1, 3, the first pixel's
    // position, the two weights in eight 16-bit lanes (the first pixel's
    // four times, then the second's), and where a lone pixel weighs 65536,
    // lanes of all ones that add the pixel itself to the products' high
    // halves.  Blending this way reads one pixel past the last position, so
    // the blend row needs one more.  Set after the taps.
    bool pairs = false;
    bool lonePixels = false;
    std::vector<int32_t> pairIndex;
    std::vector<uint16_t> pairWeight, pairWhole;

    // Where moreover each column's two weights sum to 65536, a blend row of
    // one source row weighing 65536 is blended across from the row's own
    // bytes (BlendColumnsFromRow), in column order: the first pixel's
    // position (one back where it is the row's last, the weight then all
    // on the second pixel) and the second pixel's weight w1, as its low 16
    // bits four times and as a mask of the columns where w1 >= 32768.
    bool fromBytes = false;
    std::vector<int32_t> byteIndex;
    std::vector<uint16_t> byteWeight, byteFromSecond;

    // Sets both layouts after the taps; `rowPixels` is the blend row's width.
    void PairUp(int rowPixels);
};

// out[c] = the blue, green and red of (sum over k of w * blend[4 * index + channel] + 2^23) >> 24,
// fourth byte 0, for every column of `taps`.
void BlendColumns(const uint16_t *blend, const ColumnTaps &taps, uint32_t *out, bool avx2);

// BlendColumns of WidenRow(row): the same pixels straight from the bytes of
// a row of 32-bit pixels, for taps with fromBytes.  Per channel, with a and
// b a column's two pixels, d = b - a and w1 the second's weight,
// (a * (65536 - w1) + b * w1 + 32768) >> 16 is a + ((w1 * d + 32768) >> 16):
// with hi and lo the signed high and low halves of w1 * d, a + hi + (lo >> 15).
// w1 * d is a signed 16-bit product while w1 < 32768; from 32768 on, the
// product of w1 - 65536 (w1's own 16 bits read as signed) is d * 65536
// short, and d is added back.
void BlendColumnsFromRow(const uint8_t *row, const ColumnTaps &taps, uint32_t *out, bool avx2);

}  // namespace kodevice
