// The smoothing filters' pixel routines: the blur carried along the scan
// order (a wavefront of rows per vector) and the five-point anti-aliasing.
#include <algorithm>
#include <cstddef>

#include "lanes.h"
#include "pixel_routines.h"
#include "filter_routines.h"

namespace ko::KO_TIER_NAMESPACE {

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
// A chunk of steps goes through three stages.  The band's rows are staged
// from the columns their lanes reach and turned to steps whole, pixel words
// transposed 4 x 4, each step's channels then split out into 16-bit lanes.
// The first sums are made from the steps: lane k's pixel and right
// neighbour are its own values at steps t and t + 1, the three pixels above
// are lane k + 1's at steps t + 1 to t + 3, moved down one lane; only the
// lanes at the band's edges need rows from outside it, the finished row
// below (lane 0) and the row above the band (the last lane), added as
// three-sums.  The steps' results are put back into pixel words and turned
// to rows by the same transposes.
//
// Eight rows in SSE2's 16-bit lanes, sixteen in AVX2's.
template <int Rows>
struct BlurWordBand {
    static constexpr int kSteps = 128;         // steps per chunk: the scratch stays this small for any width
    static constexpr int kSpan = kSteps + 16;  // steps staged per chunk: the last step reads three ahead
    // Lane k's row from column t0 - 2k, so that chunk step x is its column t0 + x - 2k.
    alignas(32) uint32_t rows[Rows][kSpan];
    // The rows below (from column t0 - 1) and above (from t0 - 2 Rows + 1) the band.
    alignas(32) uint32_t belowRow[kSteps + 8], aboveRow[kSteps + 8];
    // Per channel and step, the lanes' values as resampled.
    alignas(32) uint16_t steps[3][kSpan][Rows];
    // Per channel and step, the three-sums of the rows below and above: side
    // by side for AVX2 (below in the low 16 bits), apart for SSE2, which
    // inserts the one above into its last lane.
    static constexpr bool kApart = Rows == 8;
    alignas(32) uint32_t outside[3][kSteps];
    alignas(32) uint32_t aboveApart[kApart ? 3 : 1][kSteps];
    // The new pixels of a block of eight steps at the picture's edges.
    alignas(32) uint32_t results[Rows][8];
};

// `count` words of `row` from column `start`, 0 off the row.
inline void StageWords(uint32_t *to, const uint32_t *row, int width, int start, int count) {
    const int from = std::min(std::max(-start, 0), count);
    const int end = std::max(from, std::min(width - start, count));
    std::fill(to, to + from, 0u);
    int x = from;
    for (; x + 4 <= end; x += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + x),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + start + x)));
    for (; x < end; ++x) to[x] = row[start + x];
    std::fill(to + end, to + count, 0u);
}

// Per channel, the sums of three neighbouring pixels (x, x + 1, x + 2) of
// the rows below and above, x = 0..count - 1, laid out as `outside` says;
// `withAbove` false leaves the row above out (0).
template <int Rows>
KO_INLINE_BODY void OutsideSums(BlurWordBand<Rows> &band, int count, bool withAbove) {
    const __m128i lowBytes = _mm_set1_epi32(0x00FF00FF), low = _mm_set1_epi32(0xFF);
    const __m128i lowField = _mm_set1_epi32(0xFFFF), highField = _mm_set1_epi32(static_cast<int>(0xFFFF0000u));
    auto load = [](const uint32_t *words) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(words)); };
    for (int x = 0; x < count; x += 4) {
        // Blue with red in the fields where they are, green shifted down.
        auto sums = [&](const uint32_t *words, __m128i &blueRed, __m128i &green) {
            const __m128i a = load(words + x), b = load(words + x + 1), c = load(words + x + 2);
            blueRed = _mm_add_epi32(_mm_add_epi32(_mm_and_si128(a, lowBytes), _mm_and_si128(b, lowBytes)),
                                    _mm_and_si128(c, lowBytes));
            auto greenOf = [&](__m128i w) { return _mm_and_si128(_mm_srli_epi32(w, 8), low); };
            green = _mm_add_epi32(_mm_add_epi32(greenOf(a), greenOf(b)), greenOf(c));
        };
        __m128i belowBlueRed, belowGreen, aboveBlueRed = _mm_setzero_si128(), aboveGreen = _mm_setzero_si128();
        sums(band.belowRow, belowBlueRed, belowGreen);
        if (withAbove) sums(band.aboveRow, aboveBlueRed, aboveGreen);
        auto store = [&](uint32_t *to, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i *>(to + x), v); };
        if constexpr (BlurWordBand<Rows>::kApart) {
            store(band.outside[0], _mm_and_si128(belowBlueRed, lowField));
            store(band.outside[1], belowGreen);
            store(band.outside[2], _mm_srli_epi32(belowBlueRed, 16));
            store(band.aboveApart[0], _mm_and_si128(aboveBlueRed, lowField));
            store(band.aboveApart[1], aboveGreen);
            store(band.aboveApart[2], _mm_srli_epi32(aboveBlueRed, 16));
        } else {
            store(band.outside[0], _mm_or_si128(_mm_and_si128(belowBlueRed, lowField), _mm_slli_epi32(aboveBlueRed, 16)));
            store(band.outside[1], _mm_or_si128(belowGreen, _mm_slli_epi32(aboveGreen, 16)));
            store(band.outside[2], _mm_or_si128(_mm_srli_epi32(belowBlueRed, 16), _mm_and_si128(aboveBlueRed, highField)));
        }
    }
}

// What both bands do alike per chunk: its rows staged, the rows outside it
// summed.  `lanes` rows of the picture (the rest hold 0).
template <int Rows>
KO_INLINE_BODY void StageChunk(BlurWordBand<Rows> &band, const Pixels &pixels, int m, int rows, int lanes, int t0,
                               int steps) {
    const int width = pixels.width;
    auto words = [&](int row) { return reinterpret_cast<const uint32_t *>(pixels.Row(row)); };
    for (int k = 0; k < lanes; ++k) StageWords(band.rows[k], words(m + k), width, t0 - 2 * k, steps + 8);
    StageWords(band.belowRow, words(m - 1), width, t0 - 1, steps + 4);
    if (rows == Rows) StageWords(band.aboveRow, words(m + Rows), width, t0 - 2 * Rows + 1, steps + 4);
    OutsideSums(band, steps, rows == Rows);
}

// Lane k's inner columns of a block of eight steps from the results.
template <int Rows>
KO_INLINE_BODY void StoreEdgeBlock(const BlurWordBand<Rows> &band, const Pixels &pixels, int m, int rows, int t0,
                                   int i) {
    for (int k = 0; k < rows; ++k) {
        const int first = t0 + i - 2 * k;  // the block's first column in lane k
        const int from = std::max(0, 1 - first), to = std::min(8, pixels.width - 1 - first);
        auto *row = reinterpret_cast<uint32_t *>(pixels.Row(m + k)) + first;
        for (int x = from; x < to; ++x) row[x] = (row[x] & 0xFF000000u) | band.results[k][x];
    }
}

// Lanes 0..rows are rows of the picture (lane `rows` is the row above the
// band when the band is short); the rest hold 0.  laneRows[k]: where lane
// k's chunk step x lies in its row, less t0 (set for its rows only).
template <int Rows>
KO_INLINE_BODY void StartBand(BlurWordBand<Rows> &band, const Pixels &pixels, int m, int rows, int lanes,
                              uint32_t *(&laneRows)[Rows]) {
    for (int k = lanes; k < Rows; ++k) std::fill(band.rows[k], band.rows[k] + BlurWordBand<Rows>::kSpan, 0u);
    for (int k = 0; k < Rows; ++k)
        laneRows[k] = k < rows ? reinterpret_cast<uint32_t *>(pixels.Row(m + k)) - 2 * k : nullptr;
}

// Channel c of the band's rows at the frame columns, 0 in lanes without a row.
template <int Rows>
KO_INLINE_BODY void FrameColumns(const Pixels &pixels, int m, int rows, int c, uint16_t (&left)[Rows],
                                 uint16_t (&right)[Rows]) {
    for (int k = 0; k < Rows; ++k) {
        left[k] = k < rows ? pixels.Row(m + k)[c] : 0;
        right[k] = k < rows ? pixels.Row(m + k)[static_cast<size_t>(pixels.width - 1) * 4 + c] : 0;
    }
}

// Whether a lane is on a frame column in the block of eight steps from
// step t: only in the first and last blocks.
template <int Rows>
inline bool BlockMeetsFrame(int t, int width) { return t < 2 * Rows || t + 7 >= width - 1; }

// Whether every lane's eight columns from step t are inner columns of a
// row of the picture, so the block can be stored straight into the rows.
template <int Rows>
inline bool InnerBlock(int rows, int t, int width) {
    return rows == Rows && t - 2 * (Rows - 1) >= 1 && t + 7 <= width - 2;
}

// At step t lane k is on column t - 2k.  The lags (2k) of the lanes on the
// left and right frame columns, or -1 where no lane is; worked out in full
// integers, since columns past 65535 don't fit the lanes.
struct FrameLags {
    short left, right;
};
inline FrameLags FrameLagsAt(int step, int width) {
    auto lagOf = [](int lag) { return static_cast<short>(lag >= 0 && lag <= 0x7FFF ? lag : -1); };
    return {lagOf(step), lagOf(step - (width - 1))};
}

KO_INLINE_BODY void Transpose4(__m128i &a, __m128i &b, __m128i &c, __m128i &d) {
    const __m128i ab0 = _mm_unpacklo_epi32(a, b), ab1 = _mm_unpackhi_epi32(a, b);
    const __m128i cd0 = _mm_unpacklo_epi32(c, d), cd1 = _mm_unpackhi_epi32(c, d);
    a = _mm_unpacklo_epi64(ab0, cd0), b = _mm_unpackhi_epi64(ab0, cd0);
    c = _mm_unpacklo_epi64(ab1, cd1), d = _mm_unpackhi_epi64(ab1, cd1);
}

#if defined(__AVX2__)
// The same in each 128-bit half.
KO_INLINE_BODY void Transpose4(__m256i &a, __m256i &b, __m256i &c, __m256i &d) {
    const __m256i ab0 = _mm256_unpacklo_epi32(a, b), ab1 = _mm256_unpackhi_epi32(a, b);
    const __m256i cd0 = _mm256_unpacklo_epi32(c, d), cd1 = _mm256_unpackhi_epi32(c, d);
    a = _mm256_unpacklo_epi64(ab0, cd0), b = _mm256_unpackhi_epi64(ab0, cd0);
    c = _mm256_unpacklo_epi64(ab1, cd1), d = _mm256_unpackhi_epi64(ab1, cd1);
}
#endif

// Four steps from x of the staged rows, eight lanes.  Each half of a word
// is packed to 16 bits whole (shifted arithmetically, so the signed
// saturation keeps it) and its two bytes parted there.
KO_INLINE_BODY void StepsFromRows(BlurWordBand<8> &band, int x) {
    const __m128i lowByte = _mm_set1_epi16(0xFF);
    auto load = [&](int k) { return _mm_load_si128(reinterpret_cast<const __m128i *>(band.rows[k] + x)); };
    __m128i l0 = load(0), l1 = load(1), l2 = load(2), l3 = load(3);
    __m128i h0 = load(4), h1 = load(5), h2 = load(6), h3 = load(7);
    Transpose4(l0, l1, l2, l3);
    Transpose4(h0, h1, h2, h3);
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

// The chain's state per channel across a band of eight rows, as
// WaveState16 for sixteen.
struct WaveState8 {
    __m128i leftFrame[3], rightFrame[3], last[3], up1[3], up2[3], up3[3];
};

// Eight steps from chunk step i of every channel into `results`.  Blocks
// without a lane on a frame column are compiled without the test.
template <bool AtEdge>
KO_INLINE_BODY void ChainBlock(const BlurWordBand<8> &band, WaveState8 &state, int t0, int i, int width,
                                   __m128i (&results)[3][8]) {
    const __m128i ninth = _mm_set1_epi16(7282);  // (sum * 7282) >> 16 is sum / 9 for every sum to 32767
    const __m128i laneLag = _mm_setr_epi16(0, 2, 4, 6, 8, 10, 12, 14);
    // Unrolled, each channel's arrays lie at fixed offsets: about a tenth
    // fewer instructions.
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
        auto step = [&](int s) { return _mm_load_si128(reinterpret_cast<const __m128i *>(band.steps[c][s])); };
        __m128i ownPair = _mm_add_epi16(step(i), step(i + 1));
        for (int j = 0; j < 8; ++j) {
            const int s = i + j;
            const __m128i nextPair = _mm_add_epi16(step(s + 1), step(s + 2));
            const __m128i above = _mm_srli_si128(_mm_add_epi16(nextPair, step(s + 3)), 2);
            const __m128i outside = _mm_insert_epi16(_mm_cvtsi32_si128(static_cast<int>(band.outside[c][s])),
                                                     static_cast<int>(band.aboveApart[c][s]), 7);
            const __m128i firstSums = _mm_add_epi16(_mm_add_epi16(ownPair, above), outside);
            ownPair = nextPair;
            // The row below's three newest values arrive moved up one lane;
            // all but the newest are added in early, off the chain from step
            // to step.
            const __m128i early = _mm_add_epi16(_mm_add_epi16(firstSums, state.up2[c]), state.up3[c]);
            __m128i value = _mm_mulhi_epu16(_mm_add_epi16(_mm_add_epi16(early, state.last[c]), state.up1[c]), ninth);
            if constexpr (AtEdge) {
                const FrameLags lags = FrameLagsAt(t0 + s, width);
                const __m128i atLeft = _mm_cmpeq_epi16(laneLag, _mm_set1_epi16(lags.left));
                const __m128i atRight = _mm_cmpeq_epi16(laneLag, _mm_set1_epi16(lags.right));
                value = _mm_or_si128(_mm_andnot_si128(atLeft, value), _mm_and_si128(atLeft, state.leftFrame[c]));
                value = _mm_or_si128(_mm_andnot_si128(atRight, value), _mm_and_si128(atRight, state.rightFrame[c]));
            }
            state.up3[c] = state.up2[c];
            state.up2[c] = state.up1[c];
            state.up1[c] = _mm_slli_si128(value, 2);
            state.last[c] = value;
            results[c][j] = value;
        }
    }
}

// Each step's channels back into pixel words (blue | green << 8 | red <<
// 16), then to rows by the same transposes.  Where every lane's eight
// columns are inner ones (`inner`) they go straight into the rows beside
// each pixel's fourth byte (the staged rows hold it at the same steps);
// elsewhere into the band's results, stored column by column afterwards.
KO_INLINE_BODY void PutBlock(BlurWordBand<8> &band, uint32_t *const (&laneRows)[8], int t0, int i, bool inner,
                                 const __m128i (&results)[3][8]) {
    const __m128i fourth = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    auto put = [&](int k, int x, __m128i colours) {
        if (!inner) {
            _mm_store_si128(reinterpret_cast<__m128i *>(band.results[k] + (x - i)), colours);
            return;
        }
        const __m128i staged = _mm_load_si128(reinterpret_cast<const __m128i *>(band.rows[k] + x));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(laneRows[k] + (t0 + x)),
                         _mm_or_si128(colours, _mm_and_si128(staged, fourth)));
    };
    for (int half = 0; half < 8; half += 4) {
        __m128i lo[4], hi[4];
        for (int j = 0; j < 4; ++j) {
            const __m128i blueGreen = _mm_or_si128(results[0][half + j], _mm_slli_epi16(results[1][half + j], 8));
            lo[j] = _mm_unpacklo_epi16(blueGreen, results[2][half + j]);
            hi[j] = _mm_unpackhi_epi16(blueGreen, results[2][half + j]);
        }
        Transpose4(lo[0], lo[1], lo[2], lo[3]);
        Transpose4(hi[0], hi[1], hi[2], hi[3]);
        for (int k = 0; k < 4; ++k) put(k, i + half, lo[k]), put(k + 4, i + half, hi[k]);
    }
}

#if defined(__AVX2__)
// Rows k and k + 8 of the staged band, four steps from x.
KO_INLINE_BODY __m256i RowPair(const BlurWordBand<16> &band, int k, int x) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(band.rows[k] + x))),
        _mm_load_si128(reinterpret_cast<const __m128i *>(band.rows[k + 8] + x)), 1);
}

// One step's channels from its two vectors of pixel words, as on the
// baseline tier.
KO_INLINE_BODY void SplitStepAvx2(BlurWordBand<16> &band, int s, __m256i a, __m256i b) {
    const __m256i lowByte = _mm256_set1_epi16(0xFF);
    const __m256i blueGreen = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_slli_epi32(a, 16), 16),
                                                 _mm256_srai_epi32(_mm256_slli_epi32(b, 16), 16));
    const __m256i redFourth = _mm256_packs_epi32(_mm256_srai_epi32(a, 16), _mm256_srai_epi32(b, 16));
    _mm256_store_si256(reinterpret_cast<__m256i *>(band.steps[0][s]), _mm256_and_si256(blueGreen, lowByte));
    _mm256_store_si256(reinterpret_cast<__m256i *>(band.steps[1][s]), _mm256_srli_epi16(blueGreen, 8));
    _mm256_store_si256(reinterpret_cast<__m256i *>(band.steps[2][s]), _mm256_and_si256(redFourth, lowByte));
}

// Four steps from x of the staged rows.
KO_INLINE_BODY void StepsFromRows(BlurWordBand<16> &band, int x) {
    __m256i a0 = RowPair(band, 0, x), a1 = RowPair(band, 1, x), a2 = RowPair(band, 2, x), a3 = RowPair(band, 3, x);
    __m256i b0 = RowPair(band, 4, x), b1 = RowPair(band, 5, x), b2 = RowPair(band, 6, x), b3 = RowPair(band, 7, x);
    Transpose4(a0, a1, a2, a3);
    Transpose4(b0, b1, b2, b3);
    SplitStepAvx2(band, x, a0, b0);
    SplitStepAvx2(band, x + 1, a1, b1);
    SplitStepAvx2(band, x + 2, a2, b2);
    SplitStepAvx2(band, x + 3, a3, b3);
}

// The chain's state per channel across a band: the frame columns' values,
// the newest values and the three newest moved up one lane.
struct WaveState16 {
    __m256i leftFrame[3], rightFrame[3], last[3], up1[3], up2[3], up3[3];
};

// Eight steps from chunk step i of every channel into `results`.
template <bool AtEdge>
KO_INLINE_BODY void ChainBlock(const BlurWordBand<16> &band, WaveState16 &state, int t0, int i,
                                                int width, __m256i (&results)[3][8]) {
    const __m256i ninth = _mm256_set1_epi16(7282);
    const __m256i laneLag = _mm256_setr_epi16(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m256i edgeLanes = _mm256_setr_epi16(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1);
    // Unrolled, as on the baseline tier.
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
        const uint16_t(*steps)[16] = band.steps[c];
        __m256i ownPair = _mm256_add_epi16(_mm256_load_si256(reinterpret_cast<const __m256i *>(steps[i])),
                                           _mm256_load_si256(reinterpret_cast<const __m256i *>(steps[i + 1])));
        for (int j = 0; j < 8; ++j) {
            const int s = i + j;
            const __m256i nextPair = _mm256_add_epi16(_mm256_load_si256(reinterpret_cast<const __m256i *>(steps[s + 1])),
                                                      _mm256_load_si256(reinterpret_cast<const __m256i *>(steps[s + 2])));
            const __m256i aboveSums =
                _mm256_add_epi16(nextPair, _mm256_load_si256(reinterpret_cast<const __m256i *>(steps[s + 3])));
            // Down one lane: lane 7 takes lane 8 across the halves.
            const __m256i above = _mm256_alignr_epi8(_mm256_permute2x128_si256(aboveSums, aboveSums, 0x81), aboveSums, 2);
            const __m256i outside = _mm256_and_si256(_mm256_set1_epi32(static_cast<int>(band.outside[c][s])), edgeLanes);
            const __m256i firstSums = _mm256_add_epi16(_mm256_add_epi16(ownPair, above), outside);
            ownPair = nextPair;
            const __m256i early = _mm256_add_epi16(_mm256_add_epi16(firstSums, state.up2[c]), state.up3[c]);
            __m256i value =
                _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_add_epi16(early, state.last[c]), state.up1[c]), ninth);
            if constexpr (AtEdge) {
                const FrameLags lags = FrameLagsAt(t0 + s, width);
                value = _mm256_blendv_epi8(value, state.leftFrame[c], _mm256_cmpeq_epi16(laneLag, _mm256_set1_epi16(lags.left)));
                value = _mm256_blendv_epi8(value, state.rightFrame[c], _mm256_cmpeq_epi16(laneLag, _mm256_set1_epi16(lags.right)));
            }
            state.up3[c] = state.up2[c];
            state.up2[c] = state.up1[c];
            // Up one lane: lane 8 takes lane 7 across the halves.
            state.up1[c] = _mm256_alignr_epi8(value, _mm256_permute2x128_si256(value, value, 0x08), 14);
            state.last[c] = value;
            results[c][j] = value;
        }
    }
}

// The results of eight steps from chunk step i into pixel words and rows:
// straight into the picture when `inner`, else into the band's results.
KO_INLINE_BODY void PutBlock(BlurWordBand<16> &band, uint32_t *const (&laneRows)[16], int t0, int i,
                                              bool inner, const __m256i (&results)[3][8]) {
    const __m256i fourth = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    for (int half = 0; half < 8; half += 4) {
        __m256i rows[8];  // rows k and k + 8 in rows[k], rows k + 4 and k + 12 in rows[k + 4]
        for (int j = 0; j < 4; ++j) {
            const __m256i blueGreen = _mm256_or_si256(results[0][half + j], _mm256_slli_epi16(results[1][half + j], 8));
            rows[j] = _mm256_unpacklo_epi16(blueGreen, results[2][half + j]);
            rows[j + 4] = _mm256_unpackhi_epi16(blueGreen, results[2][half + j]);
        }
        Transpose4(rows[0], rows[1], rows[2], rows[3]);
        Transpose4(rows[4], rows[5], rows[6], rows[7]);
        const int x = i + half;
        if (!inner) {
            for (int k = 0; k < 8; ++k)
                _mm256_storeu2_m128i(reinterpret_cast<__m128i *>(band.results[k + 8] + half),
                                     reinterpret_cast<__m128i *>(band.results[k] + half), rows[k]);
            continue;
        }
        for (int k = 0; k < 8; ++k) {
            const __m256i colours = _mm256_or_si256(rows[k], _mm256_and_si256(RowPair(band, k, x), fourth));
            _mm256_storeu2_m128i(reinterpret_cast<__m128i *>(laneRows[k + 8] + (t0 + x)),
                                 reinterpret_cast<__m128i *>(laneRows[k] + (t0 + x)), colours);
        }
    }
}

#endif

// The wavefront over bands of Rows rows, one 16-bit lane a row: eight in
// SSE2's vectors, sixteen in AVX2's.  On AVX2 each 128-bit half is
// transposed on its own, so a step's two vectors of pixel words hold rows
// 0-3 with 8-11 and rows 4-7 with 12-15: the packs, which also work half by
// half, then put the sixteen rows in order.  Moving values a lane up or down
// crosses the halves.
template <int kBandRows, class Vector, class State>
void BlurWavefront(Pixels pixels) {
    using Band = BlurWordBand<kBandRows>;
    const int width = pixels.width, height = pixels.height;
    Band band;
    State state;
    const int totalSteps = width + 2 * (kBandRows - 1);
    for (int m = 1; m <= height - 2; m += kBandRows) {
        const int rows = std::min(kBandRows, height - 1 - m), lanes = std::min(rows + 1, kBandRows);
        uint32_t *laneRows[kBandRows];
        StartBand(band, pixels, m, rows, lanes, laneRows);
        for (int c = 0; c < 3; ++c) {
            alignas(32) uint16_t left[kBandRows], right[kBandRows];
            FrameColumns(pixels, m, rows, c, left, right);
            state.leftFrame[c] = lanes::Load(reinterpret_cast<const uint8_t *>(left), Vector{});
            state.rightFrame[c] = lanes::Load(reinterpret_cast<const uint8_t *>(right), Vector{});
            state.last[c] = state.up1[c] = state.up2[c] = state.up3[c] = lanes::Zero<Vector>();
        }
        for (int t0 = 0; t0 < totalSteps; t0 += Band::kSteps) {
            const int steps = std::min(Band::kSteps, (totalSteps - t0 + 7) / 8 * 8);
            StageChunk(band, pixels, m, rows, lanes, t0, steps);
            for (int x = 0; x < steps + 8; x += 4) StepsFromRows(band, x);
            for (int i = 0; i < steps; i += 8) {
                Vector results[3][8];
                if (BlockMeetsFrame<kBandRows>(t0 + i, width)) ChainBlock<true>(band, state, t0, i, width, results);
                else ChainBlock<false>(band, state, t0, i, width, results);
                const bool inner = InnerBlock<kBandRows>(rows, t0 + i, width);
                PutBlock(band, laneRows, t0, i, inner, results);
                if (!inner) StoreEdgeBlock(band, pixels, m, rows, t0, i);
            }
        }
    }
}

}  // namespace

KO_INLINE_BODY void BlurInScanOrderBody(Pixels pixels) {
    if (!pixels.bits || pixels.width <= 2 || pixels.height <= 2) return;
#if defined(__AVX2__)
    BlurWavefront<16, __m256i, WaveState16>(pixels);
#else
    BlurWavefront<8, __m128i, WaveState8>(pixels);
#endif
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

KO_ROUTINE_FROM(BlurInScanOrder, BlurInScanOrderBody)
KO_ROUTINE_FROM(AntiAliasLayerIntoBackground, AntiAliasLayerIntoBackgroundBody)

}  // namespace ko::KO_TIER_NAMESPACE
