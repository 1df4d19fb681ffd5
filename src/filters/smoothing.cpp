// Smoothing filters: a blur that carries its smoothing along the scan order,
// and a five-point anti-aliasing of the source over the destination.
#include <algorithm>
#include <cstddef>
#include <type_traits>

#include "kernels.h"
#include "filters.h"
#include "ko.h"
#include "passes.h"

namespace ko {

namespace {

#if !defined(__SSE2__)
// Pixels of a row handled per step of the blur's first stage.
constexpr int kBlurChunk = 256;

// The part of each sum that the scan order doesn't touch while a row is
// smoothed: the three column sums of the rows below (already smoothed) and
// above (as resampled), plus the pixel itself and its right neighbour (still
// as resampled), for columns first to first + count - 1.  Blue with red and
// green with the fourth byte are summed in pairs of 16-bit fields (at most
// 8 x 255, so no field carries into the next).
KO_INLINE_BODY void BlurBaseSums(uint32_t *blueRed, uint32_t *green, const uint32_t *below, const uint32_t *row,
                                const uint32_t *above, int first, int count) {
    for (int i = 0; i < count; ++i) {
        const int n = first + i;
        auto sums = [&](int shift) {
            auto pair = [shift](uint32_t w) { return (w >> shift) & 0x00FF00FFu; };
            return pair(below[n - 1]) + pair(below[n]) + pair(below[n + 1]) + pair(above[n - 1]) + pair(above[n]) +
                   pair(above[n + 1]) + pair(row[n]) + pair(row[n + 1]);
        };
        blueRed[i] = sums(0);
        green[i] = sums(8) & 0xFFFF;
    }
}
#endif

}  // namespace

#if defined(__SSE2__)

namespace {

// The blur as a wavefront: many rows at once, one 16-bit lane each, row
// m + k two columns behind row m + k - 1, so that when it reaches column n
// the row below has already stored n - 1, n and n + 1.  Per channel a step
// is then (the sum of the pixels that are still as resampled + the three new
// values of the row below + the new value to the left) / 9 in every lane at
// once.  The same sums in the same order as the scan, so the same pixels.
//
// AVX2's band of sixteen rows makes the first sums row by row ahead of the
// steps and turns them into steps by 8 x 8 transposes of 16-bit values; the
// steps' results are turned back the same way.  Steps per chunk: the scratch
// stays this small for any width.
template <int Rows>
constexpr int kBandSteps = 2048 / Rows;

KO_INLINE_BODY KO_TIER_AVX2 void Transpose8(__m256i (&r)[8]) {
    const __m256i a0 = _mm256_unpacklo_epi16(r[0], r[1]), a1 = _mm256_unpackhi_epi16(r[0], r[1]);
    const __m256i a2 = _mm256_unpacklo_epi16(r[2], r[3]), a3 = _mm256_unpackhi_epi16(r[2], r[3]);
    const __m256i a4 = _mm256_unpacklo_epi16(r[4], r[5]), a5 = _mm256_unpackhi_epi16(r[4], r[5]);
    const __m256i a6 = _mm256_unpacklo_epi16(r[6], r[7]), a7 = _mm256_unpackhi_epi16(r[6], r[7]);
    const __m256i b0 = _mm256_unpacklo_epi32(a0, a2), b1 = _mm256_unpackhi_epi32(a0, a2);
    const __m256i b2 = _mm256_unpacklo_epi32(a1, a3), b3 = _mm256_unpackhi_epi32(a1, a3);
    const __m256i b4 = _mm256_unpacklo_epi32(a4, a6), b5 = _mm256_unpackhi_epi32(a4, a6);
    const __m256i b6 = _mm256_unpacklo_epi32(a5, a7), b7 = _mm256_unpackhi_epi32(a5, a7);
    r[0] = _mm256_unpacklo_epi64(b0, b4), r[1] = _mm256_unpackhi_epi64(b0, b4);
    r[2] = _mm256_unpacklo_epi64(b1, b5), r[3] = _mm256_unpackhi_epi64(b1, b5);
    r[4] = _mm256_unpacklo_epi64(b2, b6), r[5] = _mm256_unpackhi_epi64(b2, b6);
    r[6] = _mm256_unpacklo_epi64(b3, b7), r[7] = _mm256_unpackhi_epi64(b3, b7);
}

template <int Rows>
struct BlurBand {
    static constexpr int kRows = Rows, kSteps = kBandSteps<Rows>, kPlane = kSteps + 8;
    // [channel][lane][step of the chunk]: the first sums, then the results.
    alignas(32) uint16_t sums[3][Rows][kSteps];
    alignas(32) uint16_t results[3][Rows][kSteps];
    // The channels of the rows a chunk reads, one plane each: row m - 1 + j
    // for j = 0 (the finished row below the band) to Rows + 1 (the row above
    // it), from column PlaneStart(j).
    alignas(32) uint16_t planes[Rows + 2][3][kPlane];
};

// Plane j of a chunk starts one column left of the columns its lanes read:
// row m - 1 + j is read by lane j - 1 (its own row) and lane j - 2 (the row
// above it), the finished row below by lane 0.
inline int PlaneStart(int t0, int j) { return t0 - 2 * std::max(j - 1, 0) - 1; }

// Eight pixels' bytes grouped by channel: blue 0-7, green 0-7 | red 0-7,
// fourth 0-7.  Each 128-bit lane's bytes are grouped first, then the groups
// of both lanes brought together.
KO_INLINE_BODY KO_TIER_AVX2 __m256i EightByChannel(const uint32_t *words) {
    const __m256i byChannel = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,  //
                                               0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(words));
    return _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, byChannel), _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// Pixels x.. of `words` into channel planes of 16-bit values, sixteen at a
// time.  Returns the pixel reached.
KO_TIER_AVX2 int SplitChannelsAvx2(const uint32_t *words, int x, int to, uint16_t *blue, uint16_t *green,
                                   uint16_t *red) {
    for (; x + 16 <= to; x += 16) {
        const __m256i first = EightByChannel(words + x), second = EightByChannel(words + x + 8);
        const __m256i blueRed = _mm256_unpacklo_epi64(first, second), greenFourth = _mm256_unpackhi_epi64(first, second);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(blue + x), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(blueRed)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(green + x),
                            _mm256_cvtepu8_epi16(_mm256_castsi256_si128(greenFourth)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(red + x),
                            _mm256_cvtepu8_epi16(_mm256_extracti128_si256(blueRed, 1)));
    }
    return x;
}

// The channels of the chunk's rows into planes (0 off the picture).
template <typename Band>
KO_INLINE_BODY void BlurPlanes(Band &band, const Pixels &pixels, int m, int rows, int t0) {
    const int width = pixels.width;
    for (int j = 0; j <= rows + 1; ++j) {
        const uint32_t *row = reinterpret_cast<const uint32_t *>(pixels.Row(m - 1 + j));
        const int start = PlaneStart(t0, j);
        const int from = std::max(0, -start), to = std::min(Band::kPlane, width - start);
        uint16_t *blue = band.planes[j][0], *green = band.planes[j][1], *red = band.planes[j][2];
        for (int x = 0; x < from; ++x) blue[x] = green[x] = red[x] = 0;
        for (int x = std::max(to, 0); x < Band::kPlane; ++x) blue[x] = green[x] = red[x] = 0;
        const uint32_t *words = row + start;
        int x = from;
        if constexpr (Band::kRows == 16) x = SplitChannelsAvx2(words, x, to, blue, green, red);
        // Eight pixels at a time: each channel masked out of its 32-bit
        // lanes, then two vectors' lanes packed to 16 bits (values to 255
        // pass the signed saturation).
        const __m128i low = _mm_set1_epi32(0xFF);
        for (; x + 8 <= to; x += 8) {
            const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i *>(words + x));
            const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i *>(words + x + 4));
            auto channel = [&](int shift) {
                return _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(first, shift), low),
                                       _mm_and_si128(_mm_srli_epi32(second, shift), low));
            };
            _mm_storeu_si128(reinterpret_cast<__m128i *>(blue + x), channel(0));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(green + x), channel(8));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(red + x), channel(16));
        }
        for (; x < to; ++x) {
            const uint32_t w = words[x];
            blue[x] = static_cast<uint16_t>(w & 0xFF);
            green[x] = static_cast<uint16_t>((w >> 8) & 0xFF);
            red[x] = static_cast<uint16_t>((w >> 16) & 0xFF);
        }
    }
}

// Lane k's first sums for the chunk's steps: at step t its column is
// n = t - 2k, and its sum the pixel and its right neighbour, the three above
// (as resampled), and for the band's first row the three new ones below.
// 0 where the lane has no inner pixel.
template <typename Band>
KO_INLINE_BODY void BlurFirstSums(Band &band, const Pixels &pixels, int k, int rows, int t0) {
    const int width = pixels.width;
    const int first = t0 - 2 * k;  // column at the chunk's first step
    const int from = first < 1 ? 1 - first : 0;
    const int to = k < rows ? std::min(Band::kSteps, width - 1 - first) : 0;  // steps from..to - 1 have inner columns
    for (int c = 0; c < 3; ++c) {
        uint16_t *sums = band.sums[c][k];
        if (from >= to) {
            for (int i = 0; i < Band::kSteps; ++i) sums[i] = 0;
            continue;
        }
        for (int i = 0; i < from; ++i) sums[i] = 0;
        for (int i = to; i < Band::kSteps; ++i) sums[i] = 0;
        // Column n = first + i sits at plane index n - PlaneStart: own row i + 1, the row above i + 3.
        const uint16_t *own = band.planes[k + 1][c] + 1, *above = band.planes[k + 2][c] + 3;
        if (k == 0) {
            const uint16_t *below = band.planes[0][c] + 1;  // the finished row starts where row m does
            for (int i = from; i < to; ++i)
                sums[i] = static_cast<uint16_t>(own[i] + own[i + 1] + above[i - 1] + above[i] + above[i + 1] +
                                                below[i - 1] + below[i] + below[i + 1]);
            continue;
        }
        for (int i = from; i < to; ++i)
            sums[i] = static_cast<uint16_t>(own[i] + own[i + 1] + above[i - 1] + above[i] + above[i + 1]);
    }
}

// Lane k's results back into its row: the inner columns of the chunk.
template <typename Band>
KO_INLINE_BODY void BlurStoreResults(const Band &band, const Pixels &pixels, int m, int k, int rows, int t0) {
    const int width = pixels.width;
    const int first = t0 - 2 * k;
    const int from = first < 1 ? 1 - first : 0;
    const int to = k < rows ? std::min(Band::kSteps, width - 1 - first) : 0;
    auto *row = reinterpret_cast<uint32_t *>(pixels.Row(m + k)) + first;
    const uint16_t *blue = band.results[0][k], *green = band.results[1][k], *red = band.results[2][k];
    for (int i = from; i < to; ++i)
        row[i] = (row[i] & 0xFF000000u) | static_cast<uint32_t>(red[i]) << 16 | static_cast<uint32_t>(green[i]) << 8 |
                 blue[i];
}

// The baseline wavefront takes the rows' pixel words to steps whole: 4 x 4
// transposes of 32-bit words, then the channels split out of each step's
// two vectors, instead of three planes transposed 16 bits at a time.  The
// first sums are then made from the steps: lane k's pixel and right
// neighbour are its own values at steps t and t + 1, the three pixels above
// are lane k + 1's at steps t + 1 to t + 3, moved down one lane.  Only the
// lanes at the band's edges need values from outside it: the finished row
// below (lane 0) and the row above the band (lane 7), added as three-sums.
struct BlurWordBand {
    static constexpr int kSteps = 128;          // steps per chunk
    static constexpr int kSpan = kSteps + 16;   // steps staged per chunk: the last step reads three ahead
    // Lane k's row from column t0 - 2k, so that chunk step x is its column t0 + x - 2k.
    alignas(16) uint32_t rows[8][kSpan];
    // The rows below (from column t0 - 1) and above (from t0 - 15) the band.
    alignas(16) uint32_t belowRow[kSteps + 8], aboveRow[kSteps + 8];
    // Per channel and step, the eight lanes' values as resampled.
    alignas(16) uint16_t steps[3][kSpan][8];
    // Per channel and step, the three-sums of the rows below and above.
    alignas(16) uint32_t belowSums[3][kSteps], aboveSums[3][kSteps];
    // Lane k's new pixels (colour bytes only), chunk step x at column t0 + x - 2k.
    alignas(16) uint32_t results[8][kSteps];
};

// `count` words of `row` from column `start`, 0 off the row.
inline void StageWords(uint32_t *to, const uint32_t *row, int width, int start, int count) {
    const int from = std::min(std::max(-start, 0), count);
    const int end = std::max(from, std::min(width - start, count));
    std::fill(to, to + from, 0u);
    // Copied a vector at a time: GCC makes a memcpy of this size a
    // `rep movs`, whose start-up costs more than the copy.
    int x = from;
    for (; x + 4 <= end; x += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + x),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + start + x)));
    for (; x < end; ++x) to[x] = row[start + x];
    std::fill(to + end, to + count, 0u);
}

KO_INLINE_BODY void Transpose4(__m128i &a, __m128i &b, __m128i &c, __m128i &d) {
    const __m128i ab0 = _mm_unpacklo_epi32(a, b), ab1 = _mm_unpackhi_epi32(a, b);
    const __m128i cd0 = _mm_unpacklo_epi32(c, d), cd1 = _mm_unpackhi_epi32(c, d);
    a = _mm_unpacklo_epi64(ab0, cd0), b = _mm_unpackhi_epi64(ab0, cd0);
    c = _mm_unpacklo_epi64(ab1, cd1), d = _mm_unpackhi_epi64(ab1, cd1);
}

// Per channel, the sums of three neighbouring pixels of `words` (x, x + 1,
// x + 2) for x = 0..count - 1: blue with red in 16-bit fields, green alone.
KO_INLINE_BODY void ThreeSums(const uint32_t *words, uint32_t (*sums)[BlurWordBand::kSteps], int count) {
    const __m128i lowBytes = _mm_set1_epi32(0x00FF00FF), low = _mm_set1_epi32(0xFF), field = _mm_set1_epi32(0xFFFF);
    for (int x = 0; x < count; x += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(words + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(words + x + 1));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(words + x + 2));
        const __m128i blueRed = _mm_add_epi32(_mm_add_epi32(_mm_and_si128(a, lowBytes), _mm_and_si128(b, lowBytes)),
                                              _mm_and_si128(c, lowBytes));
        auto green = [&](__m128i w) { return _mm_and_si128(_mm_srli_epi32(w, 8), low); };
        _mm_store_si128(reinterpret_cast<__m128i *>(sums[0] + x), _mm_and_si128(blueRed, field));
        _mm_store_si128(reinterpret_cast<__m128i *>(sums[1] + x),
                        _mm_add_epi32(_mm_add_epi32(green(a), green(b)), green(c)));
        _mm_store_si128(reinterpret_cast<__m128i *>(sums[2] + x), _mm_srli_epi32(blueRed, 16));
    }
}

KO_INLINE_BODY void BlurWavefront8(Pixels pixels) {
    using Band = BlurWordBand;
    constexpr int kBandRows = 8;
    const int width = pixels.width, height = pixels.height;
    Band band;
    const __m128i ninth = _mm_set1_epi16(7282);  // (sum * 7282) >> 16 is sum / 9 for every sum to 32767
    const __m128i laneLag = _mm_setr_epi16(0, 2, 4, 6, 8, 10, 12, 14);
    const __m128i lastColumn = _mm_set1_epi16(static_cast<short>(width - 1));
    const __m128i lowByte = _mm_set1_epi16(0xFF);
    const int totalSteps = width + 2 * (kBandRows - 1);
    auto words = [&](int m) { return reinterpret_cast<uint32_t *>(pixels.Row(m)); };
    for (int m = 1; m <= height - 2; m += kBandRows) {
        const int rows = std::min(kBandRows, height - 1 - m);
        // Lanes 0..rows are rows of the picture (lane `rows` is the row
        // above the band when the band is short); the rest hold 0.
        const int lanes = std::min(rows + 1, kBandRows);
        for (int k = lanes; k < kBandRows; ++k) std::fill(band.rows[k], band.rows[k] + Band::kSpan, 0u);
        if (rows < kBandRows)
            for (auto &sums : band.aboveSums) std::fill(sums, sums + Band::kSteps, 0u);
        __m128i leftFrame[3], rightFrame[3], last[3], up1[3], up2[3], up3[3];
        for (int c = 0; c < 3; ++c) {
            alignas(16) uint16_t left[kBandRows] = {}, right[kBandRows] = {};
            for (int k = 0; k < rows; ++k) {
                left[k] = pixels.Row(m + k)[c];
                right[k] = pixels.Row(m + k)[static_cast<size_t>(width - 1) * 4 + c];
            }
            leftFrame[c] = _mm_load_si128(reinterpret_cast<const __m128i *>(left));
            rightFrame[c] = _mm_load_si128(reinterpret_cast<const __m128i *>(right));
            last[c] = up1[c] = up2[c] = up3[c] = _mm_setzero_si128();
        }
        for (int t0 = 0; t0 < totalSteps; t0 += Band::kSteps) {
            const int steps = std::min(Band::kSteps, (totalSteps - t0 + 7) / 8 * 8);
            for (int k = 0; k < lanes; ++k) StageWords(band.rows[k], words(m + k), width, t0 - 2 * k, steps + 8);
            StageWords(band.belowRow, words(m - 1), width, t0 - 1, steps + 4);
            ThreeSums(band.belowRow, band.belowSums, steps);
            if (rows == kBandRows) {
                StageWords(band.aboveRow, words(m + kBandRows), width, t0 - 2 * kBandRows + 1, steps + 4);
                ThreeSums(band.aboveRow, band.aboveSums, steps);
            }
            // The staged rows to steps, four steps of four lanes at a time,
            // and each step's channels into 16-bit lanes.
            for (int x = 0; x < steps + 8; x += 4) {
                auto load = [&](int k) { return _mm_load_si128(reinterpret_cast<const __m128i *>(band.rows[k] + x)); };
                __m128i l0 = load(0), l1 = load(1), l2 = load(2), l3 = load(3);
                __m128i h0 = load(4), h1 = load(5), h2 = load(6), h3 = load(7);
                Transpose4(l0, l1, l2, l3);
                Transpose4(h0, h1, h2, h3);
                // Each half of a word is packed to 16 bits whole (shifted
                // arithmetically, so the signed saturation keeps it), and its
                // two bytes parted there.
                auto split = [&](int s, __m128i lo, __m128i hi) {
                    auto lowHalves = [](__m128i w) { return _mm_srai_epi32(_mm_slli_epi32(w, 16), 16); };
                    const __m128i blueGreen = _mm_packs_epi32(lowHalves(lo), lowHalves(hi));
                    const __m128i redFourth = _mm_packs_epi32(_mm_srai_epi32(lo, 16), _mm_srai_epi32(hi, 16));
                    auto store = [&](int c, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i *>(band.steps[c][x + s]), v); };
                    store(0, _mm_and_si128(blueGreen, lowByte));
                    store(1, _mm_srli_epi16(blueGreen, 8));
                    store(2, _mm_and_si128(redFourth, lowByte));
                };
                split(0, l0, h0), split(1, l1, h1), split(2, l2, h2), split(3, l3, h3);
            }
            for (int i = 0; i < steps; i += 8) {
                __m128i results[3][8];
                // Only the first and last steps have a lane on a frame
                // column; the others are compiled without the test.
                auto chain = [&](auto atEdge) {
                for (int c = 0; c < 3; ++c) {
                    auto step = [&](int s) { return _mm_load_si128(reinterpret_cast<const __m128i *>(band.steps[c][s])); };
                    __m128i ownPair = _mm_add_epi16(step(i), step(i + 1));
                    for (int j = 0; j < 8; ++j) {
                        const int s = i + j;
                        // The pixel and its right neighbour, the three above
                        // (the next lane's next three steps moved down a
                        // lane), and the rows outside the band at the edge lanes.
                        const __m128i nextPair = _mm_add_epi16(step(s + 1), step(s + 2));
                        const __m128i above = _mm_srli_si128(_mm_add_epi16(nextPair, step(s + 3)), 2);
                        const __m128i outside = _mm_insert_epi16(_mm_cvtsi32_si128(static_cast<int>(band.belowSums[c][s])),
                                                                 static_cast<int>(band.aboveSums[c][s]), 7);
                        const __m128i firstSums = _mm_add_epi16(_mm_add_epi16(ownPair, above), outside);
                        ownPair = nextPair;
                        // The row below's three newest values arrive moved up
                        // one lane; all but the newest are added in early, so
                        // a step waits on one shift, one add and the division.
                        const __m128i early = _mm_add_epi16(_mm_add_epi16(firstSums, up2[c]), up3[c]);
                        __m128i value = _mm_mulhi_epu16(_mm_add_epi16(_mm_add_epi16(early, last[c]), up1[c]), ninth);
                        if constexpr (decltype(atEdge)::value) {
                            const __m128i column = _mm_sub_epi16(_mm_set1_epi16(static_cast<short>(t0 + s)), laneLag);
                            const __m128i atLeft = _mm_cmpeq_epi16(column, _mm_setzero_si128());
                            const __m128i atRight = _mm_cmpeq_epi16(column, lastColumn);
                            value = _mm_or_si128(_mm_andnot_si128(atLeft, value), _mm_and_si128(atLeft, leftFrame[c]));
                            value = _mm_or_si128(_mm_andnot_si128(atRight, value), _mm_and_si128(atRight, rightFrame[c]));
                        }
                        up3[c] = up2[c];
                        up2[c] = up1[c];
                        up1[c] = _mm_slli_si128(value, 2);
                        last[c] = value;
                        results[c][j] = value;
                    }
                }
                };
                if (t0 + i < 2 * kBandRows || t0 + i + 7 >= width - 1) chain(std::true_type{});
                else chain(std::false_type{});
                // Each step's channels back into pixel words (blue | green
                // << 8 | red << 16), then to rows by the same transposes.
                // Where every lane's eight columns are inner ones they go
                // straight into the rows beside each pixel's fourth byte
                // (the staged rows hold it at the same steps); elsewhere
                // through the results, column by column.
                const bool inner = rows == kBandRows && t0 + i - 2 * (kBandRows - 1) >= 1 && t0 + i + 7 <= width - 2;
                const __m128i fourth = _mm_set1_epi32(static_cast<int>(0xFF000000u));
                auto put = [&](int k, int x, __m128i colours) {
                    if (!inner) {
                        _mm_store_si128(reinterpret_cast<__m128i *>(band.results[k] + x), colours);
                        return;
                    }
                    const __m128i staged = _mm_load_si128(reinterpret_cast<const __m128i *>(band.rows[k] + x));
                    _mm_storeu_si128(reinterpret_cast<__m128i *>(words(m + k) + t0 - 2 * k + x),
                                     _mm_or_si128(colours, _mm_and_si128(staged, fourth)));
                };
                for (int half = 0; half < 8; half += 4) {
                    __m128i lo[4], hi[4];
                    for (int j = 0; j < 4; ++j) {
                        const __m128i blueGreen =
                            _mm_or_si128(results[0][half + j], _mm_slli_epi16(results[1][half + j], 8));
                        lo[j] = _mm_unpacklo_epi16(blueGreen, results[2][half + j]);
                        hi[j] = _mm_unpackhi_epi16(blueGreen, results[2][half + j]);
                    }
                    Transpose4(lo[0], lo[1], lo[2], lo[3]);
                    Transpose4(hi[0], hi[1], hi[2], hi[3]);
                    for (int k = 0; k < 4; ++k) put(k, i + half, lo[k]), put(k + 4, i + half, hi[k]);
                }
                if (inner) continue;
                // Lane k's inner columns of the block.
                for (int k = 0; k < rows; ++k) {
                    const int first = t0 - 2 * k;
                    const int from = std::max(i, 1 - first), to = std::min(i + 8, width - 1 - first);
                    uint32_t *row = words(m + k) + first;
                    const uint32_t *result = band.results[k];
                    for (int x = from; x < to; ++x) row[x] = (row[x] & 0xFF000000u) | result[x];
                }
            }
        }
    }
}

// The same sixteen rows at once in AVX2's 256-bit vectors.  The transposes
// work on two 8 x 8 blocks side by side (rows 0-7 in the low half, 8-15 in
// the high half), and moving the row below's values up one lane crosses
// the halves.
KO_TIER_AVX2 void BlurWavefront16(Pixels pixels) {
    constexpr int kBandRows = 16, kSteps = kBandSteps<kBandRows>;
    const int width = pixels.width, height = pixels.height;
    BlurBand<kBandRows> band;
    const __m256i ninth = _mm256_set1_epi16(7282);
    const __m256i laneLag = _mm256_setr_epi16(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m256i lastColumn = _mm256_set1_epi16(static_cast<short>(width - 1));
    const int totalSteps = width + 2 * (kBandRows - 1);
    for (int m = 1; m <= height - 2; m += kBandRows) {
        const int rows = std::min(kBandRows, height - 1 - m);
        __m256i leftFrame[3], rightFrame[3], last[3], up1[3], up2[3], up3[3];
        for (int c = 0; c < 3; ++c) {
            alignas(32) uint16_t left[kBandRows] = {}, right[kBandRows] = {};
            for (int k = 0; k < rows; ++k) {
                left[k] = pixels.Row(m + k)[c];
                right[k] = pixels.Row(m + k)[static_cast<size_t>(width - 1) * 4 + c];
            }
            leftFrame[c] = _mm256_load_si256(reinterpret_cast<const __m256i *>(left));
            rightFrame[c] = _mm256_load_si256(reinterpret_cast<const __m256i *>(right));
            last[c] = up1[c] = up2[c] = up3[c] = _mm256_setzero_si256();
        }
        for (int t0 = 0; t0 < totalSteps; t0 += kSteps) {
            BlurPlanes(band, pixels, m, rows, t0);
            for (int k = 0; k < kBandRows; ++k) BlurFirstSums(band, pixels, k, rows, t0);
            const int steps = std::min(kSteps, (totalSteps - t0 + 7) / 8 * 8);
            for (int i = 0; i < steps; i += 8) {
                const bool edge = t0 + i < 2 * kBandRows || t0 + i + 7 >= width - 1;
                for (int c = 0; c < 3; ++c) {
                    __m256i steps8[8];
                    for (int k = 0; k < 8; ++k) {
                        steps8[k] = _mm256_inserti128_si256(
                            _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(&band.sums[c][k][i]))),
                            _mm_load_si128(reinterpret_cast<const __m128i *>(&band.sums[c][k + 8][i])), 1);
                    }
                    Transpose8(steps8);  // now one vector a step, one lane a row
                    for (int j = 0; j < 8; ++j) {
                        const __m256i early = _mm256_add_epi16(_mm256_add_epi16(steps8[j], up2[c]), up3[c]);
                        __m256i value =
                            _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_add_epi16(early, last[c]), up1[c]), ninth);
                        if (edge) {
                            const __m256i column =
                                _mm256_sub_epi16(_mm256_set1_epi16(static_cast<short>(t0 + i + j)), laneLag);
                            value = _mm256_blendv_epi8(value, leftFrame[c], _mm256_cmpeq_epi16(column, _mm256_setzero_si256()));
                            value = _mm256_blendv_epi8(value, rightFrame[c], _mm256_cmpeq_epi16(column, lastColumn));
                        }
                        up3[c] = up2[c];
                        up2[c] = up1[c];
                        // Up one lane: lane 8 takes lane 7 across the halves.
                        up1[c] = _mm256_alignr_epi8(value, _mm256_permute2x128_si256(value, value, 0x08), 14);
                        last[c] = value;
                        steps8[j] = value;
                    }
                    Transpose8(steps8);  // back to one vector a row, rows k and k + 8
                    for (int k = 0; k < 8; ++k) {
                        _mm_store_si128(reinterpret_cast<__m128i *>(&band.results[c][k][i]), _mm256_castsi256_si128(steps8[k]));
                        _mm_store_si128(reinterpret_cast<__m128i *>(&band.results[c][k + 8][i]),
                                        _mm256_extracti128_si256(steps8[k], 1));
                    }
                }
            }
            for (int k = 0; k < kBandRows; ++k) BlurStoreResults(band, pixels, m, k, rows, t0);
        }
    }
}

}  // namespace

template <CpuTier Tier>
KO_INLINE_BODY void BlurInScanOrderBody(Pixels pixels) {
    if (!pixels.bits || pixels.width <= 2 || pixels.height <= 2) return;
    if constexpr (Tier == CpuTier::Baseline) BlurWavefront8(pixels);
    else BlurWavefront16(pixels);
}

#else

// What is left for the scan is, per channel, a chain of (sum + the value
// just stored to the left) / 9: three independent chains per row.
KO_INLINE_BODY void BlurInScanOrderBody(Pixels pixels) {
    const int width = pixels.width, height = pixels.height;
    if (!pixels.bits || width <= 2 || height <= 2) return;
    uint32_t blueRed[kBlurChunk], green[kBlurChunk];
    auto words = [&](int m) { return reinterpret_cast<uint32_t *>(pixels.Row(m)); };
    for (int m = 1; m <= height - 2; ++m) {
        uint8_t *row = pixels.Row(m);
        uint32_t b = row[0], g = row[1], r = row[2];
        for (int first = 1; first <= width - 2; first += kBlurChunk) {
            const int count = width - 1 - first < kBlurChunk ? width - 1 - first : kBlurChunk;
            BlurBaseSums(blueRed, green, words(m - 1), words(m), words(m + 1), first, count);
            uint8_t *out = row + static_cast<size_t>(first) * 4;
            for (int i = 0; i < count; ++i, out += 4) {
                b = ((blueRed[i] & 0xFFFF) + b) / 9;
                g = (green[i] + g) / 9;
                r = ((blueRed[i] >> 16) + r) / 9;
                out[0] = static_cast<uint8_t>(b);
                out[1] = static_cast<uint8_t>(g);
                out[2] = static_cast<uint8_t>(r);
            }
        }
    }
}

#endif

namespace {

// One row of the five-point mean: the layer's row and its rows below and
// above, into the background's row, columns 1 to width - 2, the fourth byte
// kept.  Blue with red and green with the fourth byte are summed in pairs
// of 16-bit fields (each sum is at most 2550, so no field carries into the
// next); (sum * 6554) >> 16 is then the exact sum / 10.
KO_INLINE_BODY void AntiAliasRow(uint32_t *out, const uint32_t *below, const uint32_t *row, const uint32_t *above,
                                int width) {
    for (int n = 1; n <= width - 2; ++n) {
        auto sums = [&](int shift) {
            auto pair = [shift](uint32_t w) { return (w >> shift) & 0x00FF00FFu; };
            return 6 * pair(row[n]) + pair(row[n - 1]) + pair(row[n + 1]) + pair(below[n]) + pair(above[n]);
        };
        const uint32_t blueRed = sums(0), green = sums(8) & 0xFFFF;
        const uint32_t blue = ((blueRed & 0xFFFF) * 6554u) >> 16, red = ((blueRed >> 16) * 6554u) >> 16;
        out[n] = blue | ((green * 6554u) >> 16) << 8 | red << 16 | (out[n] & 0xFF000000u);
    }
}

}  // namespace

KO_INLINE_BODY void AntiAliasLayerIntoBackgroundBody(Pixels background, Pixels layer) {
    const int width = layer.width, height = layer.height;
    if (!background.bits || !layer.bits || width <= 2 || height <= 2) return;
    for (int m = 1; m <= height - 2; ++m) {
        auto words = [](const Pixels &p, int m) { return reinterpret_cast<uint32_t *>(p.Row(m)); };
        AntiAliasRow(words(background, m), words(layer, m - 1), words(layer, m), words(layer, m + 1), width);
    }
}

#if defined(__SSE2__)
KO_KERNEL_ON_EVERY_TIER_BY_TIER(BlurInScanOrder, BlurInScanOrderBody, (Pixels pixels), (pixels))
#else
KO_KERNEL_ON_EVERY_TIER(BlurInScanOrder, BlurInScanOrderBody, (Pixels pixels), (pixels))
#endif
KO_KERNEL_ON_EVERY_TIER(AntiAliasLayerIntoBackground, AntiAliasLayerIntoBackgroundBody, (Pixels background, Pixels layer), (background, layer))

void BlurInScanOrder(Pixels pixels) { ActiveKernels().blurInScanOrder(pixels); }
void AntiAliasLayerIntoBackground(Pixels background, Pixels layer) { ActiveKernels().antiAliasLayerIntoBackground(background, layer); }

}  // namespace ko

extern "C" {

KO_EXPORT int32_t KO_API koBlur(KO_BLIT_PARAMETERS, int32_t /*reserved*/) {
    return ko::FilterPass(ko::StandardFilterPlan(KO_BLIT_ARGUMENTS), ko::BlurInScanOrder);
}

KO_EXPORT int32_t KO_API koAntiAlias(KO_BLIT_PARAMETERS, int32_t /*reserved*/) {
    return ko::CompositePass(ko::StandardCompositePlan(KO_BLIT_ARGUMENTS, ko::Output::Background),
                             ko::AntiAliasLayerIntoBackground);
}

}  // extern "C"
