// The routines that map each channel on its own: through a 256-entry table,
// or down to a multiple of a step.  VBMI's byte permutes look the whole
// table up in registers, so its build of both is a table look-up.
#include <cstddef>

#include "lanes.h"
#include "pixel_routines.h"
#include "sse2.h"

namespace ko::KO_TIER_NAMESPACE {

namespace {

#if defined(__SSE2__)
using sse2::PrefetchAhead;
#endif

// v / step as (v * reciprocal) >> 16 with reciprocal = 65536 / step + 1:
// exact for every v 0..255 and step 2..256.  The vector forms take blue and
// red in the 16-bit lanes where they are and green and the fourth byte
// shifted down by 8; the fourth byte's lane gets reciprocal 0 and is put
// back as it was.
constexpr int32_t StepReciprocal(int32_t step) { return 65536 / step + 1; }

KO_INLINE_BODY void RoundDownToStepBody(Pixels pixels, int32_t step) {
    if (step == 1) return;
    const size_t count = pixels.Count();
    uint8_t *bytes = pixels.bits;
    size_t i = 0;
    if (step > 255) {
        for (; i < count; ++i) bytes[i * 4] = bytes[i * 4 + 1] = bytes[i * 4 + 2] = 0;
        return;
    }
#if defined(__SSE2__)
    const int32_t reciprocal = StepReciprocal(step);
    i = lanes::EachWidestInPlace(bytes, count, [&](auto v) {
        using namespace lanes;
        using V = decltype(v);
        const V blueRed = And(v, Splat16<V>(0xFF)), greenFourth = ShiftRight16<8>(v);
        const V steps = Splat16<V>(step);
        const V newBlueRed = MultiplyLow16(MultiplyHighU16(blueRed, Splat16<V>(reciprocal)), steps);
        const V newGreen = MultiplyLow16(MultiplyHighU16(greenFourth, Splat32<V>(reciprocal)), steps);
        return Or(Or(newBlueRed, ShiftLeft16<8>(newGreen)), And(v, Splat32<V>(0xFF000000u)));
    });
#endif
    for (; i < count; ++i) {
        uint8_t *p = bytes + i * 4;
        p[0] = static_cast<uint8_t>(p[0] - p[0] % step);
        p[1] = static_cast<uint8_t>(p[1] - p[1] % step);
        p[2] = static_cast<uint8_t>(p[2] - p[2] % step);
    }
}

KO_INLINE_BODY void ApplyChannelTableBody(Pixels pixels, const uint8_t table[256], size_t done) {
    const size_t count = pixels.Count();
    // Byte by byte: a load, a look-up and a store a channel take fewer
    // instructions than assembling the word from shifted look-ups.
    uint8_t *p = pixels.bits + done * 4;
    for (size_t i = done; i < count; ++i, p += 4) {
        p[0] = table[p[0]];
        p[1] = table[p[1]];
        p[2] = table[p[2]];
    }
}

#if defined(__AVX2__) && !defined(__AVX512VBMI__)
// A 256-entry byte table with AVX2's 16-entry byte shuffles, eight pixels at
// a time.  The table's sixteen chunks of 16 go in two halves, bytes below
// 128 and (with their top bit flipped) the rest.  Within a half, chunk k is
// shuffled with the index v + 112 - 16k, saturated: 112..127 for v in chunk
// k (its low nibble v's), 128 or more, which shuffles to 0, for v above it,
// and below 112, still with v's low nibble, for v below it.  So for v in
// chunk j the chunks k >= j all answer, each with its entry at v's low
// nibble; shuffling the XOR of each chunk with the next instead, their XOR
// is chunk j's entry.  Returns the pixels done.
size_t ApplyTableAvx2(uint8_t *bytes, size_t count, const uint8_t table[256]) {
    __m256i differences[16];
    for (int k = 0; k < 16; ++k) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(table + 16 * k));
        const __m128i next = k % 8 == 7 ? _mm_setzero_si128()
                                        : _mm_loadu_si128(reinterpret_cast<const __m128i *>(table + 16 * (k + 1)));
        differences[k] = _mm256_broadcastsi128_si256(_mm_xor_si128(chunk, next));
    }
    const __m256i topBits = _mm256_set1_epi8(static_cast<char>(0x80)), bias = _mm256_set1_epi8(112);
    const __m256i step = _mm256_set1_epi8(16), fourth = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        auto *p = reinterpret_cast<__m256i *>(bytes + i * 4);
        PrefetchAhead(p);
        const __m256i v = _mm256_loadu_si256(p);
        // Once saturated an index stays at 128 or more as it steps down.
        __m256i low = _mm256_adds_epu8(v, bias), high = _mm256_adds_epu8(_mm256_xor_si256(v, topBits), bias);
        __m256i lowEntry = _mm256_shuffle_epi8(differences[0], low);
        __m256i highEntry = _mm256_shuffle_epi8(differences[8], high);
        for (int k = 1; k < 8; ++k) {
            low = _mm256_sub_epi8(low, step);
            high = _mm256_sub_epi8(high, step);
            lowEntry = _mm256_xor_si256(lowEntry, _mm256_shuffle_epi8(differences[k], low));
            highEntry = _mm256_xor_si256(highEntry, _mm256_shuffle_epi8(differences[8 + k], high));
        }
        const __m256i mapped = _mm256_blendv_epi8(lowEntry, highEntry, v);
        _mm256_storeu_si256(p, _mm256_blendv_epi8(mapped, v, fourth));
    }
    return i;
}
#endif

KO_INLINE_BODY void ApplyTableOnTier(Pixels pixels, const uint8_t table[256]) {
    size_t done = 0;
#if defined(__AVX2__) && !defined(__AVX512VBMI__)
    done = ApplyTableAvx2(pixels.bits, pixels.Count(), table);
#endif
    ApplyChannelTableBody(pixels, table, done);
}

#if defined(__AVX512VBMI__)
KO_AVX512_WARNINGS_OFF
// A 256-entry byte table is two permutes per 64 bytes with AVX-512 VBMI.
size_t ApplyTableVbmi(uint8_t *bytes, size_t count, const uint8_t table[256]) {
    const __m512i first = _mm512_loadu_si512(table), second = _mm512_loadu_si512(table + 64);
    const __m512i third = _mm512_loadu_si512(table + 128), fourth = _mm512_loadu_si512(table + 192);
    const __mmask64 channels = 0x7777777777777777ull;  // bytes 0-2 of each pixel
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        uint8_t *p = bytes + i * 4;
        PrefetchAhead(p);
        const __m512i v = _mm512_loadu_si512(p);
        const __m512i low = _mm512_permutex2var_epi8(first, v, second);
        const __m512i high = _mm512_permutex2var_epi8(third, v, fourth);
        const __m512i mapped = _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), low, high);
        _mm512_storeu_si512(p, _mm512_mask_blend_epi8(channels, v, mapped));
    }
    return i;
}
KO_AVX512_WARNINGS_ON
#endif

}  // namespace

#if defined(__AVX512VBMI__)
void ApplyChannelTable(Pixels pixels, const uint8_t table[256]) {
    ApplyChannelTableBody(pixels, table, ApplyTableVbmi(pixels.bits, pixels.Count(), table));
}

// With VBMI permutes the steps are a table too.
void RoundDownToStep(Pixels pixels, int32_t step) {
    if (step == 1) return;
    uint8_t table[256];
    for (int v = 0; v < 256; ++v) table[v] = static_cast<uint8_t>(step > 255 ? 0 : v - v % step);
    avx512vbmi::ApplyChannelTable(pixels, table);
}
#else
KO_ROUTINE_FROM(RoundDownToStep, RoundDownToStepBody)
KO_ROUTINE_FROM(ApplyChannelTable, ApplyTableOnTier)
#endif

}  // namespace ko::KO_TIER_NAMESPACE
