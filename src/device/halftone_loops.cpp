/*
 * Resamples 8-bit, four-byte pixels in two weighted passes: source rows are blended into 16-bit
 * lanes holding the value times 256, then those lanes are blended across into 32-bit pixels whose
 * top byte is 0. The column weights come from ColumnTaps, which is Reset, filled with Set and then
 * given to PairUp, which looks for denser layouts that the faster column loops can read. BlendRows
 * or WidenRow produces the intermediate row that BlendColumns consumes, while BlendColumnsFromRow
 * goes straight from source bytes to pixels through the byte layout. The vector loops hand the
 * columns or bytes left after their last full step to scalar helpers that compute the same rounded
 * result.
 */
#include "halftone_loops.h"

#include <cstdlib>
#include <cstring>

#include <immintrin.h>

#include "cpu_tiers.h"

namespace kodevice {

// Sizes the gathering layout, which is ordered by group of kGroup columns, then tap, then column
// within the group. The column count is rounded up to whole groups, so 5 columns with 3 taps take
// 2 * 3 * 4 = 24 entries. Entries that Set never reaches keep weight 0 and pixel 0 and so add
// nothing to a sum.
void ColumnTaps::Reset(int columns, int taps) {
    count = columns;
    perColumn = taps;
    const size_t groups = (static_cast<size_t>(columns) + kGroup - 1) / kGroup;
    index.assign(groups * static_cast<size_t>(taps) * kGroup, 0);
    weight.assign(index.size(), 0);
}

// Stores one tap of one column. With 2 taps per column, column 5 tap 1 lands at (1 * 2 + 1) * 4 +
// 1 = 13. The weight has 16 bits, so a lone pixel weighing 65536 cannot be held in one tap; the
// pairing code recognises it as two taps of 32768 on the same pixel.
void ColumnTaps::Set(int column, int tap, int32_t sourcePixel, uint16_t w) {
    const size_t at = (static_cast<size_t>(column / kGroup) * perColumn + tap) * kGroup + column % kGroup;
    index[at] = sourcePixel;
    // The multiplication copies w into four 16-bit lanes, one for each channel of a pixel, so the
    // vector loops can load weights directly beside pixels.
    weight[at] = 0x0001000100010001ull * w;
}

namespace {

// Lays out the fromBytes layout of taps whose columns each have two;
// false where it does not hold.
bool PairBytesUp(ColumnTaps &taps, int rowPixels) {
    constexpr int kGroup = ColumnTaps::kGroup;
    // The byte loops load two neighbouring pixels for each column, which a row of one pixel cannot
    // supply.
    if (rowPixels < 2) return false;  // a column's two pixels must both lie in the row
    taps.byteIndex.assign(static_cast<size_t>(taps.count), 0);
    taps.byteWeight.assign(taps.byteIndex.size() * 4, 0);
    taps.byteFromSecond.assign(taps.byteWeight.size(), 0);
    for (int c = 0; c < taps.count; ++c) {
        // This offset assumes exactly two taps per column, which PairUp checks before calling.
        const size_t at = static_cast<size_t>(c / kGroup) * 2 * kGroup + c % kGroup;  // tap 0; tap 1 is kGroup on
        int32_t first = taps.index[at];
        const int32_t second = taps.index[at + kGroup];
        const uint32_t w0 = static_cast<uint16_t>(taps.weight[at]), w1 = static_cast<uint16_t>(taps.weight[at + kGroup]);
        uint32_t secondWeight;
        // Only the second pixel's weight is kept. The first one's is taken as 65536 minus it, so
        // any pair that does not add up to 65536, or whose pixels are not neighbours, has to be
        // refused.
        if (first == second && w0 == 32768 && w1 == 32768) secondWeight = 0;  // one pixel weighing 65536
        else if (w0 + w1 == 65536 && second == first + 1) secondWeight = w1;
        else return false;
        // Moving the pair back by one keeps its eight-byte load inside the row. In a row of 10
        // pixels, a column that takes pixel 9 alone becomes the pair 8, 9 with the whole weight on
        // 9.
        if (first == rowPixels - 1) {  // alone, the row's last pixel: the second of a pair
            --first;
            secondWeight = 65536;
        }
        taps.byteIndex[static_cast<size_t>(c)] = first;
        for (int lane = 0; lane < 4; ++lane) {
            // A weight of 65536 is truncated to 0 here. The mask beside it tells that apart from a
            // true 0: counted from the second pixel, a correction of 0 yields exactly that pixel.
            taps.byteWeight[static_cast<size_t>(c) * 4 + lane] = static_cast<uint16_t>(secondWeight);
            // From 32768 up the stored 16 bits read as signed are the weight minus 65536, so the
            // loops must start from the second pixel instead of the first. A weight of 49152 reads
            // as -16384, a quarter of the way back from the second pixel.
            taps.byteFromSecond[static_cast<size_t>(c) * 4 + lane] = secondWeight >= 32768 ? 0xFFFF : 0;
        }
    }
    return true;
}

}  // namespace

// Derives the denser layouts from index and weight, so it has to run after the last Set and again
// after a Reset. The flags start out false and are raised only when a layout holds for the columns
// it covers; the gathering layout stays valid in either case and still serves the columns beyond
// the last whole group.
void ColumnTaps::PairUp(int rowPixels) {
    pairs = false;
    lonePixels = false;
    fromBytes = false;
    if (perColumn != 2) return;
    fromBytes = PairBytesUp(*this, rowPixels);
    // With fewer than four columns there is no whole group, so pairs stays false and BlendColumns
    // does them through its scalar tail.
    if (count < kGroup) return;
    const size_t groups = static_cast<size_t>(count) / kGroup;  // the rest go one by one
    pairIndex.assign(groups * kGroup, 0);
    pairWeight.assign(groups * kGroup * 8, 0);
    pairWhole.assign(pairWeight.size(), 0);
    // Slot order within a group: slots 0 and 1 hold columns 0 and 2, slots 2 and 3 hold columns 1
    // and 3. The loops that read this layout depend on it to get their columns back in order after
    // packing.
    constexpr int kOrder[kGroup] = {0, 2, 1, 3};
    for (size_t group = 0; group < groups; ++group) {
        for (int slot = 0; slot < kGroup; ++slot) {
            const size_t at = group * 2 * kGroup + kOrder[slot];  // tap 0 of the column; tap 1 is kGroup on
            const int32_t first = index[at], second = index[at + kGroup];
            const auto w0 = static_cast<uint16_t>(weight[at]), w1 = static_cast<uint16_t>(weight[at + kGroup]);
            uint16_t *lanes = &pairWeight[(group * kGroup + slot) * 8];
            uint16_t *whole = &pairWhole[(group * kGroup + slot) * 8];
            // Only the first pixel is recorded, because the loops load it together with the pixel
            // after it. That load happens even where the second weight is 0 or the pixel stands
            // alone, so blend must be readable for one pixel past the highest index.
            pairIndex[group * kGroup + slot] = first;
            if (first == second && w0 == 32768 && w1 == 32768) {
                // One pixel weighing 65536: weight 0 plus the pixel in the high half.
                for (int lane = 0; lane < 4; ++lane) whole[lane] = 0xFFFF;
                lonePixels = true;
            } else if (w1 == 0 || second == first + 1) {
                // Four lanes of the first pixel's weight are followed by four of the second's,
                // matching one 128-bit load of two pixels. Where w1 is 0 the second tap may point
                // anywhere, since its neighbour is multiplied by 0.
                for (int lane = 0; lane < 4; ++lane) lanes[lane] = w0, lanes[lane + 4] = w1;
            } else {
                return;  // taps apart: the gathering layout only
            }
        }
    }
    // Set only once the last group has passed. After an early return lonePixels may already be
    // true, but BlendColumns tests pairs first and then ignores it.
    pairs = true;
}

namespace {

// Products of 16-bit lanes and 16-bit weights are formed whole from
// mullo_epi16 and mulhi_epu16 (their low and high halves), unpacked into
// 32-bit sums.

KO_INLINE_BODY void ScalarBlendRows(const uint8_t *const *rows, const uint16_t *weights, int taps, int from, int bytes,
                                    uint16_t *out) {
    // The reference form of the row blend, also used for the bytes left over by the vector loops.
    // With weights adding up to 65536 the result is the average times 256: bytes 10 and 20
    // weighing 49152 and 16384 sum to 819200, which gives 3200, or 12.5 * 256. The largest result
    // is 255 * 256 = 65280.
    for (int i = from; i < bytes; ++i) {
        uint32_t sum = 0;
        for (int k = 0; k < taps; ++k) sum += static_cast<uint32_t>(weights[k]) * rows[k][i];
        out[i] = static_cast<uint16_t>((sum + 128) >> 8);
    }
}

// Computes one column from the gathering layout, whichever layout the vector loop before it used.
// A lane carries 8 fraction bits and a weight 16, so the rounded byte is the top byte of the sum:
// a lane of 3200 at full weight gives 209715200, and adding 1 << 23 before the shift by 24 makes
// it 13.
KO_INLINE_BODY uint32_t ScalarColumn(const uint16_t *blend, const ColumnTaps &taps, int c) {
    const size_t group = static_cast<size_t>(c / ColumnTaps::kGroup) * taps.perColumn * ColumnTaps::kGroup;
    // Unsigned sums are needed: 65280 * 65536 plus the rounding term is 4286578688, which fits in
    // 32 bits but not in a signed int.
    uint32_t sums[3] = {0, 0, 0};
    for (int k = 0; k < taps.perColumn; ++k) {
        const size_t at = group + static_cast<size_t>(k) * ColumnTaps::kGroup + c % ColumnTaps::kGroup;
        const uint32_t w = static_cast<uint16_t>(taps.weight[at]);
        const uint16_t *px = blend + static_cast<size_t>(taps.index[at]) * 4;
        for (int ch = 0; ch < 3; ++ch) sums[ch] += w * px[ch];
    }
    // Rounds each channel once and leaves the fourth byte 0, as the vector loops do with their
    // colour mask.
    return ((sums[0] + (1u << 23)) >> 24) | (((sums[1] + (1u << 23)) >> 24) << 8) |
           (((sums[2] + (1u << 23)) >> 24) << 16);
}

// 32-bit sums (at most 65280 each) to unsigned 16-bit lanes with SSE2's
// signed pack: shifted down by 32768 and back.
KO_INLINE_BODY __m128i PackUnsigned16(__m128i a, __m128i b) {
    const __m128i bias32 = _mm_set1_epi32(32768), bias16 = _mm_set1_epi16(static_cast<short>(0x8000));
    // Without the bias the signed pack would clamp anything above 32767. For 65280 the subtraction
    // gives 32512, which packs unchanged, and flipping the top bit brings 65280 back.
    return _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(a, bias32), _mm_sub_epi32(b, bias32)), bias16);
}

// Sixteen bytes' sums of a row blend, (sum + 128) >> 8, stored as 16-bit lanes.
KO_INLINE_BODY void StoreRowSums(uint16_t *out, __m128i a0, __m128i a1, __m128i a2, __m128i a3) {
    const __m128i round = _mm_set1_epi32(128);
    auto scaled = [&](__m128i a) { return _mm_srli_epi32(_mm_add_epi32(a, round), 8); };
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), PackUnsigned16(scaled(a0), scaled(a1)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8), PackUnsigned16(scaled(a2), scaled(a3)));
}

// The same for 32 bytes: the lane-wise packs put the lane-wise unpacks'
// order back.  (sum + 128) >> 8 is at most 65280, packed through the signed
// pack shifted down by 32768 and back.
KO_TIER_AVX2 inline void StoreRowSums(uint16_t *out, __m256i a0, __m256i a1, __m256i a2, __m256i a3) {
    const __m256i round = _mm256_set1_epi32(128), bias32 = _mm256_set1_epi32(32768);
    const __m256i bias16 = _mm256_set1_epi16(static_cast<short>(0x8000));
    auto scaled = [&](__m256i a) KO_TIER_AVX2 { return _mm256_sub_epi32(_mm256_srli_epi32(_mm256_add_epi32(a, round), 8), bias32); };
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), _mm256_xor_si256(_mm256_packs_epi32(scaled(a0), scaled(a1)), bias16));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 16),
                        _mm256_xor_si256(_mm256_packs_epi32(scaled(a2), scaled(a3)), bias16));
}

// Where every weight is below 32768 (every shrink past 2:1), two source
// rows go through one pmaddwd: their bytes side by side in 16-bit lanes,
// times the two weights side by side, summed in pairs.  Taps are taken two
// at a time, an odd last one with a weight of 0 beside it.
bool WeightsFitSigned(const uint16_t *weights, int taps) {
    // _mm_madd_epi16 and its AVX2 form read weights as signed, so a weight of 32768 or more would
    // count as negative there and needs the unsigned multiplies instead.
    for (int k = 0; k < taps; ++k)
        if (weights[k] > 32767) return false;
    return true;
}

// Packs the weights of rows k and k + 1 into one 32-bit lane with row k in the low half, the same
// order in which the loops interleave the two rows' bytes. For three taps, k = 2 gives the last
// weight with 0 above it.
inline int32_t WeightPair(const uint16_t *weights, int taps, int k) {
    const uint32_t second = k + 1 < taps ? weights[k + 1] : 0;
    return static_cast<int32_t>(weights[k] | second << 16);
}

// Requires WeightsFitSigned. One multiply-add covers two rows and already yields 32-bit sums, so
// it takes half the passes of BlendRowsSse2 and no joining of low and high halves.
KO_INLINE_BODY void BlendRowPairsSse2(const uint8_t *const *rows, const uint16_t *weights, int taps, int bytes,
                                      uint16_t *out) {
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    for (; i + 16 <= bytes; i += 16) {
        __m128i a0 = zero, a1 = zero, a2 = zero, a3 = zero;
        for (int k = 0; k < taps; k += 2) {
            const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[k] + i));
            // For an odd last tap zeros stand in for the missing row, and rows[k + 1] is not read.
            const __m128i second =
                k + 1 < taps ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[k + 1] + i)) : zero;
            const __m128i w = _mm_set1_epi32(WeightPair(weights, taps, k));
            const __m128i lo = _mm_unpacklo_epi8(first, second), hi = _mm_unpackhi_epi8(first, second);
            // The interleaved bytes are widened in place, so a0 to a3 hold the sums of bytes 0-3,
            // 4-7, 8-11 and 12-15, the order StoreRowSums writes them in.
            a0 = _mm_add_epi32(a0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), w));
            a1 = _mm_add_epi32(a1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), w));
            a2 = _mm_add_epi32(a2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), w));
            a3 = _mm_add_epi32(a3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), w));
        }
        StoreRowSums(out + i, a0, a1, a2, a3);
    }
    ScalarBlendRows(rows, weights, taps, i, bytes, out);
}

// Takes weights over the whole 16-bit range: the high half comes from the unsigned multiply, and
// the low half is the same for signed and unsigned factors. It is the fallback when some weight is
// above 32767 and the two-row form does not apply.
KO_INLINE_BODY void BlendRowsSse2(const uint8_t *const *rows, const uint16_t *weights, int taps, int bytes,
                                  uint16_t *out) {
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    for (; i + 16 <= bytes; i += 16) {
        __m128i a0 = zero, a1 = zero, a2 = zero, a3 = zero;
        for (int k = 0; k < taps; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[k] + i));
            const __m128i w = _mm_set1_epi16(static_cast<short>(weights[k]));
            const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
            const __m128i loL = _mm_mullo_epi16(lo, w), loH = _mm_mulhi_epu16(lo, w);
            const __m128i hiL = _mm_mullo_epi16(hi, w), hiH = _mm_mulhi_epu16(hi, w);
            a0 = _mm_add_epi32(a0, _mm_unpacklo_epi16(loL, loH));
            a1 = _mm_add_epi32(a1, _mm_unpackhi_epi16(loL, loH));
            a2 = _mm_add_epi32(a2, _mm_unpacklo_epi16(hiL, hiH));
            a3 = _mm_add_epi32(a3, _mm_unpackhi_epi16(hiL, hiH));
        }
        StoreRowSums(out + i, a0, a1, a2, a3);
    }
    // Starts at the first byte not covered by a whole step of 16, so a row of 40 bytes gets bytes
    // 32 to 39 here.
    ScalarBlendRows(rows, weights, taps, i, bytes, out);
}

// Four columns at a time, as two pairs of 4-lane pixels.
KO_INLINE_BODY void BlendColumnsSse2(const uint16_t *blend, const ColumnTaps &taps, uint32_t *out) {
    // The mask clears the fourth channel, which is blended along with the others only because a
    // pixel fills four lanes.
    const __m128i round = _mm_set1_epi32(1 << 23), colour = _mm_set1_epi32(0x00FFFFFF);
    const int whole = taps.count / ColumnTaps::kGroup * ColumnTaps::kGroup;
    const int32_t *index = taps.index.data();
    const uint64_t *weight = taps.weight.data();
    for (int c = 0; c < whole; c += ColumnTaps::kGroup) {
        __m128i a0 = _mm_setzero_si128(), a1 = a0, a2 = a0, a3 = a0;
        // The index and weight pointers run on across groups without being reset, which works
        // because the layout stores groups, taps and columns in exactly this nesting.
        for (int k = 0; k < taps.perColumn; ++k, index += 4, weight += 4) {
            const __m128i p01 = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(blend + 4 * index[0])),
                                                   _mm_loadl_epi64(reinterpret_cast<const __m128i *>(blend + 4 * index[1])));
            const __m128i p23 = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(blend + 4 * index[2])),
                                                   _mm_loadl_epi64(reinterpret_cast<const __m128i *>(blend + 4 * index[3])));
            // Two 64-bit weights fill one vector, so each column's weight sits over that column's
            // four channel lanes in p01.
            const __m128i w01 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(weight));
            const __m128i w23 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(weight + 2));
            const __m128i l01 = _mm_mullo_epi16(p01, w01), h01 = _mm_mulhi_epu16(p01, w01);
            const __m128i l23 = _mm_mullo_epi16(p23, w23), h23 = _mm_mulhi_epu16(p23, w23);
            a0 = _mm_add_epi32(a0, _mm_unpacklo_epi16(l01, h01));
            a1 = _mm_add_epi32(a1, _mm_unpackhi_epi16(l01, h01));
            a2 = _mm_add_epi32(a2, _mm_unpacklo_epi16(l23, h23));
            a3 = _mm_add_epi32(a3, _mm_unpackhi_epi16(l23, h23));
        }
        // The shift has to be logical, since sums can pass 1 << 31. Afterwards each lane is 0 to
        // 255, so neither of the signed packs that follow can clamp.
        a0 = _mm_srli_epi32(_mm_add_epi32(a0, round), 24);
        a1 = _mm_srli_epi32(_mm_add_epi32(a1, round), 24);
        a2 = _mm_srli_epi32(_mm_add_epi32(a2, round), 24);
        a3 = _mm_srli_epi32(_mm_add_epi32(a3, round), 24);
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a0, a1), _mm_packs_epi32(a2, a3));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + c), _mm_and_si128(bytes, colour));
    }
    // Up to three columns remain. They lie in the padded last group, which ScalarColumn can
    // address by column number.
    for (int c = whole; c < taps.count; ++c) out[c] = ScalarColumn(blend, taps, c);
}

// Four columns at a time from the paired layout: each column's two pixels
// come with one 128-bit load.  The layout's order (0, 2, 1, 3) is the
// AVX2 lanes'; here slots 0 and 1 are columns 0 and 2.
template <bool LonePixels>
KO_INLINE_BODY void BlendPairsSse2(const uint16_t *blend, const ColumnTaps &taps, uint32_t *out) {
    const __m128i round = _mm_set1_epi32(1 << 23), colour = _mm_set1_epi32(0x00FFFFFF);
    const int whole = taps.count / ColumnTaps::kGroup * ColumnTaps::kGroup;
    const int32_t *index = taps.pairIndex.data();
    const uint16_t *weight = taps.pairWeight.data(), *full = taps.pairWhole.data();
    // Sums one column for a slot. The low unpack holds the first pixel's four products and the
    // high unpack the second's, so adding the two halves completes the column without a loop over
    // taps.
    auto sums = [&](int slot) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(blend + 4 * index[slot]));
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(weight + 8 * slot));
        __m128i h = _mm_mulhi_epu16(p, w);
        // A lone pixel has weight 0, so its product is 0 and adding the pixel to the high half
        // makes the 32-bit value pixel * 65536. The template argument spares layouts without lone
        // pixels this load and addition.
        if constexpr (LonePixels)
            h = _mm_add_epi16(h, _mm_and_si128(p, _mm_loadu_si128(reinterpret_cast<const __m128i *>(full + 8 * slot))));
        const __m128i l = _mm_mullo_epi16(p, w);
        const __m128i s = _mm_add_epi32(_mm_unpacklo_epi16(l, h), _mm_unpackhi_epi16(l, h));
        return _mm_srli_epi32(_mm_add_epi32(s, round), 24);
    };
    for (int c = 0; c < whole; c += ColumnTaps::kGroup) {
        // Slots 0 and 2 are columns 0 and 1, slots 1 and 3 are columns 2 and 3, so this argument
        // order restores left to right.
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(sums(0), sums(2)), _mm_packs_epi32(sums(1), sums(3)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + c), _mm_and_si128(bytes, colour));
        index += ColumnTaps::kGroup;
        weight += 8 * ColumnTaps::kGroup;
        full += 8 * ColumnTaps::kGroup;
    }
    // The paired layout covers only whole groups, so the remaining columns are read from index and
    // weight.
    for (int c = whole; c < taps.count; ++c) out[c] = ScalarColumn(blend, taps, c);
}

// The AVX2 counterpart of BlendRowsSse2, for weights that may exceed 32767. Bytes are widened by a
// conversion that keeps them in order across both 128-bit lanes, leaving only the unpacks to be
// undone when storing.
KO_TIER_AVX2 void BlendRowsOnAvx2(const uint8_t *const *rows, const uint16_t *weights, int taps, int bytes,
                                  uint16_t *out) {
    const __m256i zero = _mm256_setzero_si256();
    int i = 0;
    for (; i + 32 <= bytes; i += 32) {
        __m256i a0 = zero, a1 = zero, a2 = zero, a3 = zero;
        for (int k = 0; k < taps; ++k) {
            const __m256i w = _mm256_set1_epi16(static_cast<short>(weights[k]));
            const __m256i lo = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[k] + i)));
            const __m256i hi = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[k] + i + 16)));
            const __m256i loL = _mm256_mullo_epi16(lo, w), loH = _mm256_mulhi_epu16(lo, w);
            const __m256i hiL = _mm256_mullo_epi16(hi, w), hiH = _mm256_mulhi_epu16(hi, w);
            // Lane-wise unpacks; StoreRowSums puts the order back.
            a0 = _mm256_add_epi32(a0, _mm256_unpacklo_epi16(loL, loH));
            a1 = _mm256_add_epi32(a1, _mm256_unpackhi_epi16(loL, loH));
            a2 = _mm256_add_epi32(a2, _mm256_unpacklo_epi16(hiL, hiH));
            a3 = _mm256_add_epi32(a3, _mm256_unpackhi_epi16(hiL, hiH));
        }
        StoreRowSums(out + i, a0, a1, a2, a3);
    }
    ScalarBlendRows(rows, weights, taps, i, bytes, out);
}

// The same pairs of rows with AVX2, 32 bytes at a time: the lane-wise
// unpacks and packs keep the order, as above.
KO_TIER_AVX2 void BlendRowPairsOnAvx2(const uint8_t *const *rows, const uint16_t *weights, int taps, int bytes,
                                      uint16_t *out) {
    const __m256i zero = _mm256_setzero_si256();
    int i = 0;
    for (; i + 32 <= bytes; i += 32) {
        __m256i a0 = zero, a1 = zero, a2 = zero, a3 = zero;
        for (int k = 0; k < taps; k += 2) {
            // Returns zeros for the row beyond an odd last tap, without reading its pointer.
            auto widened = [&](int row, int at) KO_TIER_AVX2 {
                return row < taps ? _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[row] + at)))
                                  : zero;
            };
            const __m256i w = _mm256_set1_epi32(WeightPair(weights, taps, k));
            const __m256i lo0 = widened(k, i), lo1 = widened(k + 1, i);
            const __m256i hi0 = widened(k, i + 16), hi1 = widened(k + 1, i + 16);
            // Rows are widened first and then interleaved as 16-bit lanes, so each 32-bit lane
            // holds one byte of row k below the matching byte of row k + 1, as WeightPair expects.
            a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(_mm256_unpacklo_epi16(lo0, lo1), w));
            a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(_mm256_unpackhi_epi16(lo0, lo1), w));
            a2 = _mm256_add_epi32(a2, _mm256_madd_epi16(_mm256_unpacklo_epi16(hi0, hi1), w));
            a3 = _mm256_add_epi32(a3, _mm256_madd_epi16(_mm256_unpackhi_epi16(hi0, hi1), w));
        }
        StoreRowSums(out + i, a0, a1, a2, a3);
    }
    ScalarBlendRows(rows, weights, taps, i, bytes, out);
}

// Four columns at a time in one 256-bit vector of 16-bit lanes.
KO_TIER_AVX2 void BlendColumnsOnAvx2(const uint16_t *blend, const ColumnTaps &taps, uint32_t *out) {
    const __m256i round = _mm256_set1_epi32(1 << 23);
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    const int whole = taps.count / ColumnTaps::kGroup * ColumnTaps::kGroup;
    const int32_t *index = taps.index.data();
    const uint64_t *weight = taps.weight.data();
    for (int c = 0; c < whole; c += ColumnTaps::kGroup) {
        __m256i a0 = _mm256_setzero_si256(), a1 = a0;
        for (int k = 0; k < taps.perColumn; ++k, index += 4, weight += 4) {
            // The four columns' pixels of this tap, 8 bytes each, by plain
            // loads: a gather costs several times more on many CPUs.
            auto pixel = [&](int lane) {
                return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(blend + 4 * index[lane]));
            };
            const __m256i p = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi64(pixel(0), pixel(1))),
                                                      _mm_unpacklo_epi64(pixel(2), pixel(3)), 1);
            // Four 64-bit weights in column order 0 to 3 line up with the pixels assembled in p.
            const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(weight));
            const __m256i l = _mm256_mullo_epi16(p, w), h = _mm256_mulhi_epu16(p, w);
            a0 = _mm256_add_epi32(a0, _mm256_unpacklo_epi16(l, h));  // columns 0 and 2
            a1 = _mm256_add_epi32(a1, _mm256_unpackhi_epi16(l, h));  // columns 1 and 3
        }
        a0 = _mm256_srli_epi32(_mm256_add_epi32(a0, round), 24);
        a1 = _mm256_srli_epi32(_mm256_add_epi32(a1, round), 24);
        const __m256i words = _mm256_packs_epi32(a0, a1);  // lane 0: columns 0, 1; lane 1: columns 2, 3
        const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + c), _mm_and_si128(bytes, colour));
    }
    for (int c = whole; c < taps.count; ++c) out[c] = ScalarColumn(blend, taps, c);
}

// Four columns at a time from the paired layout: each column's two pixels
// come with one 128-bit load, columns 0 and 2 in one vector, 1 and 3 in the
// other, so that the packs put them back in order.
template <bool LonePixels>
KO_TIER_AVX2 void BlendPairsOnAvx2(const uint16_t *blend, const ColumnTaps &taps, uint32_t *out) {
    const __m256i round = _mm256_set1_epi32(1 << 23);
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    const int whole = taps.count / ColumnTaps::kGroup * ColumnTaps::kGroup;
    const int32_t *index = taps.pairIndex.data();
    const uint16_t *weight = taps.pairWeight.data(), *full = taps.pairWhole.data();
    // The weights and masks of slots a and b come in one 256-bit load starting at slot a, so b
    // must be a + 1.
    auto sums = [&](int a, int b) KO_TIER_AVX2 {
        const __m256i p = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(blend + 4 * index[a]))),
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(blend + 4 * index[b])), 1);
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(weight + 8 * a));
        __m256i h = _mm256_mulhi_epu16(p, w);
        if constexpr (LonePixels)
            h = _mm256_add_epi16(h, _mm256_and_si256(p, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(full + 8 * a))));
        const __m256i l = _mm256_mullo_epi16(p, w);
        const __m256i s = _mm256_add_epi32(_mm256_unpacklo_epi16(l, h), _mm256_unpackhi_epi16(l, h));
        // Each 128-bit lane now holds one finished column: the first call gives columns 0 and 2,
        // the second 1 and 3.
        return _mm256_srli_epi32(_mm256_add_epi32(s, round), 24);
    };
    for (int c = 0; c < whole; c += ColumnTaps::kGroup) {
        const __m256i words = _mm256_packs_epi32(sums(0, 1), sums(2, 3));  // lane 0: columns 0, 1; lane 1: 2, 3
        const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + c), _mm_and_si128(bytes, colour));
        index += ColumnTaps::kGroup;
        weight += 8 * ColumnTaps::kGroup;
        full += 8 * ColumnTaps::kGroup;
    }
    for (int c = whole; c < taps.count; ++c) out[c] = ScalarColumn(blend, taps, c);
}

// Two rows weighing 65536 in all, as BlendColumnsFromRow does across: with
// d = b - a and hi, lo the halves of w1 * d (w1's 16 bits read as signed,
// counted from b where w1 >= 32768), (a * 65536 + w1 * d + 128) >> 8 is
// ((base + hi) << 8) + ((lo + 128) >> 8), the last taken as
// ((lo >> 1) + 64) >> 7 so that it stays in 16 bits.  The lanes wrap, but
// the result, at most 65280, comes out exact.
template <bool FromSecond>
KO_INLINE_BODY __m128i TwoRowSums(__m128i a, __m128i b, __m128i secondWeight) {
    // With bytes widened to 16 bits, d is -255 to 255 and fits a signed lane. For a = 10, b = 20
    // and a second weight of 16384, d is 10 and the product 163840 splits into hi = 2 and lo =
    // 32768.
    const __m128i d = _mm_sub_epi16(b, a);
    const __m128i hi = _mm_mulhi_epi16(d, secondWeight), lo = _mm_mullo_epi16(d, secondWeight);
    // Adding 128 to lo directly could overflow the lane; halving first drops only a bit that
    // cannot affect the result. In the example this gives (16384 + 64) >> 7 = 128, and at its
    // largest it is 256, which carries correctly into the byte above.
    const __m128i rounded = _mm_srli_epi16(_mm_add_epi16(_mm_srli_epi16(lo, 1), _mm_set1_epi16(64)), 7);
    // The example ends as ((10 + 2) << 8) + 128 = 3200, equal to the scalar sum. With a second
    // weight of 49152, read as -16384, hi is -3 and the base is b: ((20 - 3) << 8) + 128 = 4480,
    // or 17.5 * 256.
    return _mm_add_epi16(_mm_slli_epi16(_mm_add_epi16(FromSecond ? b : a, hi), 8), rounded);
}

// Requires TwoRowsWhole, because the first row's weight is never read in the vector part.
// FromSecond must equal weights[1] >= 32768, or the result would be off by the whole difference of
// the rows.
template <bool FromSecond>
KO_INLINE_BODY void BlendTwoRowsSse2(const uint8_t *const *rows, const uint16_t *weights, int bytes, uint16_t *out) {
    const __m128i secondWeight = _mm_set1_epi16(static_cast<short>(weights[1])), zero = _mm_setzero_si128();
    int i = 0;
    for (; i + 16 <= bytes; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[0] + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[1] + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i),
                         TwoRowSums<FromSecond>(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), secondWeight));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 8),
                         TwoRowSums<FromSecond>(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), secondWeight));
    }
    // The tail uses both original weights and no difference form; the two agree exactly when the
    // weights add up to 65536.
    ScalarBlendRows(rows, weights, 2, i, bytes, out);
}

// The same arithmetic as TwoRowSums on sixteen lanes. Nothing is unpacked or packed, so the lanes
// stay in byte order and need no rearranging before the store.
template <bool FromSecond>
KO_TIER_AVX2 void BlendTwoRowsOnAvx2(const uint8_t *const *rows, const uint16_t *weights, int bytes, uint16_t *out) {
    const __m256i secondWeight = _mm256_set1_epi16(static_cast<short>(weights[1]));
    const __m256i half = _mm256_set1_epi16(64);
    int i = 0;
    for (; i + 16 <= bytes; i += 16) {
        const __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[0] + i)));
        const __m256i b = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[1] + i)));
        const __m256i d = _mm256_sub_epi16(b, a);
        const __m256i hi = _mm256_mulhi_epi16(d, secondWeight), lo = _mm256_mullo_epi16(d, secondWeight);
        const __m256i rounded = _mm256_srli_epi16(_mm256_add_epi16(_mm256_srli_epi16(lo, 1), half), 7);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i),
                            _mm256_add_epi16(_mm256_slli_epi16(_mm256_add_epi16(FromSecond ? b : a, hi), 8), rounded));
    }
    ScalarBlendRows(rows, weights, 2, i, bytes, out);
}

// The addition is done in int, so 65536 is seen as such and does not wrap to 0.
bool TwoRowsWhole(const uint16_t *weights, int taps) { return taps == 2 && weights[0] + weights[1] == 65536; }

// A column of BlendColumnsFromRow, plainly.
KO_INLINE_BODY uint32_t ScalarColumnFromRow(const uint8_t *row, const ColumnTaps &taps, int c) {
    const uint8_t *a = row + static_cast<size_t>(taps.byteIndex[static_cast<size_t>(c)]) * 4;
    // w1: its low 16 bits read as signed, moved up by 65536 where the mask says w1 >= 32768.
    const size_t lane = static_cast<size_t>(c) * 4;
    const auto low = static_cast<uint32_t>(static_cast<int16_t>(taps.byteWeight[lane]));
    // Restores the full weight: a stored 49152 reads as -16384 and becomes 49152 again with 65536
    // added, and a stored 0 under the mask becomes 65536. The unsigned addition wraps as needed.
    const uint32_t w1 = (taps.byteFromSecond[lane] ? 65536u : 0u) + low;
    const uint32_t w0 = 65536 - w1;
    uint32_t pixel = 0;
    // Adding 32768 rounds halves up: 10 and 20 with a second weight of 16384 give (819200 + 32768)
    // >> 16 = 13.
    for (int ch = 0; ch < 3; ++ch) pixel |= ((a[ch] * w0 + a[ch + 4] * w1 + 32768) >> 16) << (8 * ch);
    return pixel;
}

// The columns' pixels a + hi + (lo >> 15) + (d where counted from b), in
// 16-bit lanes; the result lies in 0..255.
KO_INLINE_BODY __m128i ColumnsFromPairs(__m128i a, __m128i b, __m128i secondWeight, __m128i fromSecond) {
    // The mask picks the base lane by lane, since neighbouring columns can fall on either side of
    // 32768, whereas a row blend has one weight for the whole row and fixes this by template.
    const __m128i d = _mm_sub_epi16(b, a);
    const __m128i hi = _mm_mulhi_epi16(d, secondWeight), lo = _mm_mullo_epi16(d, secondWeight);
    // Rounding the 32-bit product by 32768 carries into the high half exactly when the top bit of
    // lo is set, so lo >> 15 is that carry. For a = 10, d = 10 and weight 16384 this is 10 + 2 + 1
    // = 13.
    return _mm_add_epi16(_mm_add_epi16(a, _mm_and_si128(d, fromSecond)), _mm_add_epi16(hi, _mm_srli_epi16(lo, 15)));
}

// Two columns a vector: the two columns' pairs of pixels, a0 b0 and a1 b1,
// interleaved into a0 a1 b0 b1 and widened.
KO_INLINE_BODY void BlendColumnsFromRowSse2(const uint8_t *row, const ColumnTaps &taps, uint32_t *out) {
    const __m128i zero = _mm_setzero_si128(), colour = _mm_set1_epi32(0x00FFFFFF);
    const int whole = taps.count / 4 * 4;
    const int32_t *index = taps.byteIndex.data();
    const uint16_t *weight = taps.byteWeight.data(), *fromSecond = taps.byteFromSecond.data();
    auto twoColumns = [&](int c) {
        // Eight bytes are the column's two pixels. PairBytesUp keeps the index at or below the
        // row's second-last pixel, so the load ends within the row.
        const __m128i pair0 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + 4 * static_cast<size_t>(index[c])));
        const __m128i pair1 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + 4 * static_cast<size_t>(index[c + 1])));
        const __m128i both = _mm_unpacklo_epi32(pair0, pair1);
        // The low half of both holds the two first pixels and the high half the two second ones,
        // so after widening, a and b match lane for lane with the eight weights loaded from column
        // c on.
        return ColumnsFromPairs(_mm_unpacklo_epi8(both, zero), _mm_unpackhi_epi8(both, zero),
                                _mm_loadu_si128(reinterpret_cast<const __m128i *>(weight + 4 * c)),
                                _mm_loadu_si128(reinterpret_cast<const __m128i *>(fromSecond + 4 * c)));
    };
    for (int c = 0; c < whole; c += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + c),
                         _mm_and_si128(_mm_packus_epi16(twoColumns(c), twoColumns(c + 2)), colour));
    for (int c = whole; c < taps.count; ++c) out[c] = ScalarColumnFromRow(row, taps, c);
}

// Four columns a vector: a0 b0 .. a3 b3 interleaved into a0 a1 b0 b1 and
// a2 a3 b2 b3, then the a's and the b's gathered and widened.
KO_TIER_AVX2 void BlendColumnsFromRowOnAvx2(const uint8_t *row, const ColumnTaps &taps, uint32_t *out) {
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    const int whole = taps.count / 4 * 4;
    const int32_t *index = taps.byteIndex.data();
    const uint16_t *weight = taps.byteWeight.data(), *fromSecond = taps.byteFromSecond.data();
    auto pair = [&](int c) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + 4 * static_cast<size_t>(index[c])));
    };
    for (int c = 0; c < whole; c += 4) {
        const __m128i both01 = _mm_unpacklo_epi32(pair(c), pair(c + 1));
        const __m128i both23 = _mm_unpacklo_epi32(pair(c + 2), pair(c + 3));
        // Gathering the first pixels of the four columns before widening leaves them in column
        // order across both lanes, so the final pack of the two halves needs no reordering.
        const __m256i a = _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(both01, both23));
        const __m256i b = _mm256_cvtepu8_epi16(_mm_unpackhi_epi64(both01, both23));
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(weight + 4 * c));
        const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(fromSecond + 4 * c));
        const __m256i d = _mm256_sub_epi16(b, a);
        const __m256i hi = _mm256_mulhi_epi16(d, w), lo = _mm256_mullo_epi16(d, w);
        const __m256i pixels = _mm256_add_epi16(_mm256_add_epi16(a, _mm256_and_si256(d, second)),
                                                _mm256_add_epi16(hi, _mm256_srli_epi16(lo, 15)));
        const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(pixels), _mm256_extracti128_si256(pixels, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + c), _mm_and_si128(bytes, colour));
    }
    for (int c = whole; c < taps.count; ++c) out[c] = ScalarColumnFromRow(row, taps, c);
}

// Picks the cheapest form that the weights allow. The two-row test comes first because it also
// accepts a weight of 32768 or more, such as two rows of 32768 each, which the signed multiply-add
// cannot take.
void BlendRowsBaseline(const uint8_t *const *rows, const uint16_t *weights, int taps, int bytes, uint16_t *out) {
    if (TwoRowsWhole(weights, taps)) {
        if (weights[1] >= 32768) BlendTwoRowsSse2<true>(rows, weights, bytes, out);
        else BlendTwoRowsSse2<false>(rows, weights, bytes, out);
    } else if (WeightsFitSigned(weights, taps)) {
        BlendRowPairsSse2(rows, weights, taps, bytes, out);
    } else {
        BlendRowsSse2(rows, weights, taps, bytes, out);
    }
}
void BlendColumnsBaseline(const uint16_t *blend, const ColumnTaps &taps, uint32_t *out) {
    // pairs has to be tested before lonePixels, which means something only when the paired layout
    // was completed.
    if (!taps.pairs) BlendColumnsSse2(blend, taps, out);
    else if (taps.lonePixels) BlendPairsSse2<true>(blend, taps, out);
    else BlendPairsSse2<false>(blend, taps, out);
}

}  // namespace

// Stands in for BlendRows when a single row has the whole weight, which 16-bit weights cannot
// express: (v * 65536 + 128) >> 8 is v << 8, so 200 becomes 51200.
void WidenRow(const uint8_t *row, int bytes, uint16_t *out) {
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint16_t>(row[i] << 8);
}

// AVX-512's gathers measured slower here than AVX2's, so CPUs with AVX-512
// run the AVX2 loops too.
void BlendRows(const uint8_t *const *rows, const uint16_t *weights, int taps, int bytes, uint16_t *out, bool avx2) {
    if (!avx2) BlendRowsBaseline(rows, weights, taps, bytes, out);
    else if (TwoRowsWhole(weights, taps) && weights[1] >= 32768) BlendTwoRowsOnAvx2<true>(rows, weights, bytes, out);
    else if (TwoRowsWhole(weights, taps)) BlendTwoRowsOnAvx2<false>(rows, weights, bytes, out);
    else if (WeightsFitSigned(weights, taps)) BlendRowPairsOnAvx2(rows, weights, taps, bytes, out);
    else BlendRowsOnAvx2(rows, weights, taps, bytes, out);
}

// Usable only after PairUp has set fromBytes, since the byte arrays it reads are complete only
// then. It skips the 16-bit intermediate row, so it suits a destination row that comes from one
// source row alone.
void BlendColumnsFromRow(const uint8_t *row, const ColumnTaps &taps, uint32_t *out, bool avx2) {
    if (avx2) BlendColumnsFromRowOnAvx2(row, taps, out);
    else BlendColumnsFromRowSse2(row, taps, out);
}

// Takes the row left by BlendRows or WidenRow, four lanes a pixel, and writes taps.count pixels to
// out. The layout chosen by PairUp decides the loop, with the gathering one as the form that fits
// any number of taps.
void BlendColumns(const uint16_t *blend, const ColumnTaps &taps, uint32_t *out, bool avx2) {
    if (!avx2) BlendColumnsBaseline(blend, taps, out);
    else if (!taps.pairs) BlendColumnsOnAvx2(blend, taps, out);
    else if (taps.lonePixels) BlendPairsOnAvx2<true>(blend, taps, out);
    else BlendPairsOnAvx2<false>(blend, taps, out);
}

}  // namespace kodevice
