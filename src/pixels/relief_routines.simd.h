// The relief filters' pixel routines: emboss and engrave from scaled channel
// differences with the upper-right neighbour, relief from whole-word
// differences with the pixel two rows up and two columns right.
#include <cstddef>
#include <cstdint>

#include "colour.h"
#include "pixel_routines.h"
#include "filter_routines.h"
#include "numbers.h"
#include "sse2.h"

namespace ko::KO_TIER_NAMESPACE {

namespace {

// The term of a channel's difference: (difference * depth + 128.0)
// truncated toward zero, folded to its size; with depth 0..4 it stays far
// inside the int range.
[[gnu::always_inline]] inline int32_t DoubleTerm(int32_t difference, double depth) {
    const int32_t t = static_cast<int32_t>(static_cast<double>(difference) * depth + 128.0);
    return t < 0 ? -t : t;
}

// One row: P on `row`, Q one row up and one column right.  Whole pixel words
// and no inner loop, so the compiler vectorises the double arithmetic.
template <int Sign>
[[gnu::always_inline]] inline void EmbossRow(uint32_t *row, const uint32_t *above, int columns, double depth) {
    auto term = [depth](uint32_t p, uint32_t q, int shift) {
        return static_cast<uint32_t>(DoubleTerm(
            Sign * (static_cast<int32_t>((p >> shift) & 0xFF) - static_cast<int32_t>((q >> shift) & 0xFF)), depth));
    };
    for (int n = 0; n < columns; ++n) {
        const uint32_t p = row[n], q = above[n + 1];
        const uint32_t sum = term(p, q, 0) + term(p, q, 8) + term(p, q, 16);
        const uint32_t third = (sum * 0xAAABu) >> 17;  // sum / 3: sums stay below 3500
        const uint32_t grey = third > 255 ? 255 : third;
        row[n] = grey | grey << 8 | grey << 16 | (p & 0xFF000000u);
    }
}

KO_INLINE_BODY void EmbossRowBySign(uint32_t *row, const uint32_t *above, int columns, double depth, ReliefSign sign) {
    if (sign == ReliefSign::Emboss) {
        EmbossRow<1>(row, above, columns, depth);
    } else {
        EmbossRow<-1>(row, above, columns, depth);
    }
}

// The same terms in integers.  For a channel's difference x = p - q the
// word y = x * factor + 128 * 2^19, with factor the signed depth in 19
// fraction bits, carries the term to 19 bits, and
// ((y ^ (y >> 31)) + slack) >> 19 rounds it the way the doubles do, except
// where a term lands within rounding distance of a whole number.  So the
// integer loops run only when all 511 differences give the double term
// (`IntegerTermsFor` checks them, once per call).  factor is split as
// high * 2^15 + low for pmaddwd: y = (x << 7) * (high << 8) + x * low + offset.
constexpr int kTermBits = 19;
constexpr int32_t kTermOffset = 128 << kTermBits;

struct IntegerTerms {
    int16_t high;  // factor >> 15, times 256
    int16_t low;   // factor & 0x7FFF
    int32_t slack;
};

bool IntegerTermsFor(double depth, ReliefSign sign, IntegerTerms &terms) {
    if (!(depth >= 0.0 && depth <= 4.0)) return false;  // the exports clamp it so
    const int32_t signFactor = sign == ReliefSign::Emboss ? 1 : -1;
    const double scaled = signFactor * depth * (1 << kTermBits);  // |scaled| <= 2^21
    const int64_t factor = static_cast<int64_t>(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
    const double rounding = static_cast<double>(factor) - scaled;
    const int64_t slack = static_cast<int64_t>((rounding < 0 ? -rounding : rounding) * 255.0) + 2;
    const int64_t high = factor >> 15;  // floor: low stays 0..32767
    terms = {static_cast<int16_t>(high * 256), static_cast<int16_t>(factor - high * 32768),
             static_cast<int32_t>(slack)};
    for (int32_t x = -255; x <= 255; ++x) {
        const int64_t y = x * factor + kTermOffset;
        const int64_t folded = (y < 0 ? -y - 1 : y) + slack;
        if (folded > INT32_MAX || (folded >> kTermBits) != DoubleTerm(signFactor * x, depth)) return false;
    }
    return true;
}

#if defined(__SSE2__)
// Grey words of eight pixels (sums of their terms, 32-bit in two vectors)
// spread to their colour bytes beside the pixels' own fourth bytes.
[[gnu::always_inline]] inline void StoreGreysSse2(uint32_t *row, __m128i sums0, __m128i sums1, __m128i p0,
                                                  __m128i p1) {
    const __m128i thirds = _mm_srli_epi16(_mm_mulhi_epu16(_mm_packs_epi32(sums0, sums1), _mm_set1_epi16(-0x5555)), 1);
    const __m128i greys = _mm_packus_epi16(thirds, thirds);  // clamps to 255
    const __m128i pairs = _mm_unpacklo_epi8(greys, greys);
    const __m128i fourth = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i colours = _mm_set1_epi32(0x00FFFFFF);
    auto *out = reinterpret_cast<uint8_t *>(row);
    sse2::Store(out, _mm_or_si128(_mm_and_si128(_mm_unpacklo_epi16(pairs, pairs), colours), _mm_and_si128(p0, fourth)));
    sse2::Store(out + 16,
                _mm_or_si128(_mm_and_si128(_mm_unpackhi_epi16(pairs, pairs), colours), _mm_and_si128(p1, fourth)));
}

[[gnu::always_inline]] inline __m128i FoldedTermSse2(__m128i shifted, __m128i differences, __m128i high, __m128i low,
                                                     __m128i slack) {
    const __m128i y = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(shifted, high), _mm_madd_epi16(differences, low)),
                                    _mm_set1_epi32(kTermOffset));
    return _mm_srli_epi32(_mm_add_epi32(_mm_xor_si128(y, _mm_srai_epi32(y, 31)), slack), kTermBits);
}

// The sum of the three terms of four pixels, a 32-bit lane each.
[[gnu::always_inline]] inline __m128i TermSumsSse2(__m128i p, __m128i q, const IntegerTerms &terms) {
    const __m128i evenBytes = _mm_set1_epi32(0x00FF00FF);
    // Blue and red in the low and high words of a lane, green in the low.
    const __m128i blueRed = _mm_sub_epi16(_mm_and_si128(p, evenBytes), _mm_and_si128(q, evenBytes));
    const __m128i green = _mm_sub_epi16(_mm_srli_epi16(p, 8), _mm_srli_epi16(q, 8));
    const __m128i highFirst = _mm_set1_epi32(static_cast<uint16_t>(terms.high));
    const __m128i lowFirst = _mm_set1_epi32(static_cast<uint16_t>(terms.low));
    const __m128i highSecond = _mm_slli_epi32(highFirst, 16), lowSecond = _mm_slli_epi32(lowFirst, 16);
    const __m128i slack = _mm_set1_epi32(terms.slack);
    const __m128i blueRedShifted = _mm_slli_epi16(blueRed, 7), greenShifted = _mm_slli_epi16(green, 7);
    return _mm_add_epi32(
        _mm_add_epi32(FoldedTermSse2(blueRedShifted, blueRed, highFirst, lowFirst, slack),
                      FoldedTermSse2(blueRedShifted, blueRed, highSecond, lowSecond, slack)),
        FoldedTermSse2(greenShifted, green, highFirst, lowFirst, slack));
}

#if !defined(__AVX2__)  // AVX2 and above have their own loop
// Returns the columns done (a multiple of eight).
int EmbossRowSse2(uint32_t *row, const uint32_t *above, int columns, const IntegerTerms &terms) {
    int n = 0;
    for (; n + 8 <= columns; n += 8) {
        const auto *here = reinterpret_cast<const uint8_t *>(row + n);
        const auto *there = reinterpret_cast<const uint8_t *>(above + n + 1);
        const __m128i p0 = sse2::Load(here), p1 = sse2::Load(here + 16);
        StoreGreysSse2(row + n, TermSumsSse2(p0, sse2::Load(there), terms),
                       TermSumsSse2(p1, sse2::Load(there + 16), terms), p0, p1);
    }
    return n;
}
#endif
#endif

#if defined(__AVX2__)
[[gnu::always_inline]] inline __m256i FoldedTermAvx2(__m256i shifted, __m256i differences, __m256i high,
                                                                   __m256i low, __m256i slack) {
    const __m256i y = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(shifted, high), _mm256_madd_epi16(differences, low)),
        _mm256_set1_epi32(kTermOffset));
    return _mm256_srli_epi32(_mm256_add_epi32(_mm256_xor_si256(y, _mm256_srai_epi32(y, 31)), slack), kTermBits);
}

[[gnu::always_inline]] inline __m256i TermSumsAvx2(__m256i p, __m256i q, const IntegerTerms &terms) {
    const __m256i evenBytes = _mm256_set1_epi32(0x00FF00FF);
    const __m256i blueRed = _mm256_sub_epi16(_mm256_and_si256(p, evenBytes), _mm256_and_si256(q, evenBytes));
    const __m256i green = _mm256_sub_epi16(_mm256_srli_epi16(p, 8), _mm256_srli_epi16(q, 8));
    const __m256i highFirst = _mm256_set1_epi32(static_cast<uint16_t>(terms.high));
    const __m256i lowFirst = _mm256_set1_epi32(static_cast<uint16_t>(terms.low));
    const __m256i highSecond = _mm256_slli_epi32(highFirst, 16), lowSecond = _mm256_slli_epi32(lowFirst, 16);
    const __m256i slack = _mm256_set1_epi32(terms.slack);
    const __m256i blueRedShifted = _mm256_slli_epi16(blueRed, 7), greenShifted = _mm256_slli_epi16(green, 7);
    return _mm256_add_epi32(
        _mm256_add_epi32(FoldedTermAvx2(blueRedShifted, blueRed, highFirst, lowFirst, slack),
                         FoldedTermAvx2(blueRedShifted, blueRed, highSecond, lowSecond, slack)),
        FoldedTermAvx2(greenShifted, green, highFirst, lowFirst, slack));
}

// Sixteen pixels a step: the packs work within 128-bit halves, and the
// unpacks undo them in the same halves, so each grey returns to its pixel.
int EmbossRowAvx2(uint32_t *row, const uint32_t *above, int columns, const IntegerTerms &terms) {
    const __m256i fourth = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i colours = _mm256_set1_epi32(0x00FFFFFF);
    int n = 0;
    for (; n + 16 <= columns; n += 16) {
        auto *here = reinterpret_cast<__m256i *>(row + n);
        const auto *there = reinterpret_cast<const __m256i *>(above + n + 1);
        const __m256i p0 = _mm256_loadu_si256(here), p1 = _mm256_loadu_si256(here + 1);
        const __m256i sums0 = TermSumsAvx2(p0, _mm256_loadu_si256(there), terms);
        const __m256i sums1 = TermSumsAvx2(p1, _mm256_loadu_si256(there + 1), terms);
        const __m256i thirds =
            _mm256_srli_epi16(_mm256_mulhi_epu16(_mm256_packs_epi32(sums0, sums1), _mm256_set1_epi16(-0x5555)), 1);
        const __m256i greys = _mm256_packus_epi16(thirds, thirds);
        const __m256i pairs = _mm256_unpacklo_epi8(greys, greys);
        _mm256_storeu_si256(here, _mm256_or_si256(_mm256_and_si256(_mm256_unpacklo_epi16(pairs, pairs), colours),
                                                  _mm256_and_si256(p0, fourth)));
        _mm256_storeu_si256(here + 1, _mm256_or_si256(_mm256_and_si256(_mm256_unpackhi_epi16(pairs, pairs), colours),
                                                      _mm256_and_si256(p1, fourth)));
    }
    return n;
}
#endif

// The pixel word with its fourth byte cleared: the pass leaves that byte 0,
// but some platforms carry the source's fourth byte into the buffer.
KO_INLINE_BODY void ReliefRow(uint32_t *row, const uint32_t *twoUp, int columns) {
    for (int n = 0; n < columns; ++n) {
        const uint32_t v = (row[n] & 0x00FFFFFF) - (twoUp[n + 2] & 0x00FFFFFF) + 0x808080u;
        row[n] = (v & 0x80000000u) ? 0 : v > 0xFFFFFF ? 0xFFFFFF : v;
    }
}

}  // namespace

KO_INLINE_BODY void EmbossInPlaceBody(Pixels pixels, double depth, ReliefSign sign) {
    const int width = pixels.width, height = pixels.height;
    if (!pixels.bits || width <= 1 || height <= 1) return;
    IntegerTerms terms{};
    const bool integerTerms = width > 16 && IntegerTermsFor(depth, sign, terms);
    // Row m reads row m + 1, which is not yet visited.
    for (int m = 0; m <= height - 2; ++m) {
        auto *row = reinterpret_cast<uint32_t *>(pixels.Row(m));
        const auto *above = reinterpret_cast<const uint32_t *>(pixels.Row(m + 1));
        int done = 0;
        if (integerTerms) {
#if defined(__AVX2__)
            done = EmbossRowAvx2(row, above, width - 1, terms);
#elif defined(__SSE2__)
            done = EmbossRowSse2(row, above, width - 1, terms);
#endif
        }
        EmbossRowBySign(row + done, above + done, width - 1 - done, depth, sign);
    }
}

KO_INLINE_BODY void ReliefInPlaceBody(Pixels buffer, int32_t width, int32_t height) {
    if (!buffer.bits || width <= 0 || height <= 0) return;
    for (int m = 0; m < height; ++m) {
        ReliefRow(reinterpret_cast<uint32_t *>(buffer.Row(m)), reinterpret_cast<const uint32_t *>(buffer.Row(m + 2)),
                  width);
    }
}

KO_ROUTINE_FROM(EmbossInPlace, EmbossInPlaceBody)
KO_ROUTINE_FROM(ReliefInPlace, ReliefInPlaceBody)

}  // namespace ko::KO_TIER_NAMESPACE
