#include "adjust_routines.h"

#include <algorithm>
#include <cstddef>

#include "colour.h"
#include "pixel_routines.h"

#include "sse2.h"

namespace ko {

namespace {

uint32_t ChannelWord(int32_t blue, int32_t green, int32_t red) {
    return static_cast<uint32_t>(blue) | static_cast<uint32_t>(green) << 8 | static_cast<uint32_t>(red) << 16;
}

#if defined(__SSE2__)
using sse2::EachFourInPlace;
using sse2::PrefetchAhead;
#endif

KO_INLINE_BODY void AddOffsetsBody(Pixels pixels, ChannelOffsets offsets) {
    const size_t count = pixels.Count();
    uint8_t *bytes = pixels.bits;
    size_t i = 0;
#if defined(__SSE2__)
    auto positive = [](int32_t offset) { return offset > 0 ? offset : 0; };
    auto negative = [](int32_t offset) { return offset < 0 ? -offset : 0; };
    const __m128i add = _mm_set1_epi32(
        static_cast<int>(ChannelWord(positive(offsets.blue), positive(offsets.green), positive(offsets.red))));
    const __m128i subtract = _mm_set1_epi32(
        static_cast<int>(ChannelWord(negative(offsets.blue), negative(offsets.green), negative(offsets.red))));
    i = EachFourInPlace(bytes, count, [&](__m128i v) { return _mm_subs_epu8(_mm_adds_epu8(v, add), subtract); });
#endif
    for (; i < count; ++i) {
        uint8_t *p = bytes + i * 4;
        p[0] = static_cast<uint8_t>(ClampChannel(p[0] + offsets.blue));
        p[1] = static_cast<uint8_t>(ClampChannel(p[1] + offsets.green));
        p[2] = static_cast<uint8_t>(ClampChannel(p[2] + offsets.red));
    }
}

KO_INLINE_BODY void DistanceFromLevelBody(Pixels pixels, int32_t level) {
    const size_t count = pixels.Count();
    uint8_t *bytes = pixels.bits;
    size_t i = 0;
#if defined(__SSE2__)
    // A level of 0 in the fourth byte leaves it as it is: |0 - v| = v.
    const __m128i levels = _mm_set1_epi32(static_cast<int>(ChannelWord(level, level, level)));
    i = EachFourInPlace(bytes, count,
                        [&](__m128i v) { return _mm_or_si128(_mm_subs_epu8(v, levels), _mm_subs_epu8(levels, v)); });
#endif
    auto distance = [level](int32_t v) { return static_cast<uint8_t>(ClampChannel(level > v ? level - v : v - level)); };
    for (; i < count; ++i) {
        uint8_t *p = bytes + i * 4;
        p[0] = distance(p[0]);
        p[1] = distance(p[1]);
        p[2] = distance(p[2]);
    }
}

KO_INLINE_BODY void InvertChannelsBody(Pixels pixels) {
    const size_t count = pixels.Count();
    uint8_t *bytes = pixels.bits;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i channels = _mm_set1_epi32(0x00FFFFFF);
    i = EachFourInPlace(bytes, count, [&](__m128i v) { return _mm_xor_si128(v, channels); });
#endif
    for (; i < count; ++i) {
        uint8_t *p = bytes + i * 4;
        p[0] = static_cast<uint8_t>(255 - p[0]);
        p[1] = static_cast<uint8_t>(255 - p[1]);
        p[2] = static_cast<uint8_t>(255 - p[2]);
    }
}

// koShadeColors(grey, v, s) for every channel, as (grey * greyShare + v *
// channelShare) >> 8 with the end weights written as shares of 256 so they
// come out exact (saturation 0, the grey alone, is shares 256 and 0), and
// grey = sum / 3 as (sum * 0xAAAB) >> 17, exact for sums to 765.  The
// fourth byte is kept.  Every sum of products stays below 65536, so the
// vector forms work in 16-bit lanes.
KO_INLINE_BODY void MixWordsWithGrey(uint32_t *words, size_t count, uint32_t greyShare, uint32_t channelShare) {
    for (size_t i = 0; i < count; ++i) {
        const uint32_t w = words[i];
        const uint32_t blue = w & 0xFF, green = (w >> 8) & 0xFF, red = (w >> 16) & 0xFF;
        const uint32_t greyPart = (((blue + green + red) * 0xAAABu) >> 17) * greyShare;
        words[i] = ((greyPart + blue * channelShare) >> 8) | ((greyPart + green * channelShare) >> 8) << 8 |
                   ((greyPart + red * channelShare) >> 8) << 16 | (w & 0xFF000000u);
    }
}

// The vector forms take a pixel's channels in two 16-bit lane pairs without
// any shuffle: blue and red where they are (the word masked with
// 0x00FF00FF), green and the fourth byte shifted down by 8.  Each lane then
// holds channel * share + the grey's part, below 65536; blue and red are
// shifted back down by 8, green and the fourth byte are already in place in
// their lanes' high bytes.  The fourth byte's share is 256 and its grey part
// 0, so it comes through as it was.  blue + green + red is the sum of the
// two lanes of (blue + green, red).
#if defined(__SSE2__)
// Four pixels with SSE2.  Returns the pixels done.
size_t MixWithGreySse2(uint32_t *words, size_t count, uint32_t greyShare, uint32_t channelShare) {
    const __m128i lowBytes = _mm_set1_epi16(0xFF), greenOnly = _mm_set1_epi32(0xFF);
    const __m128i highBytes = _mm_set1_epi16(static_cast<short>(0xFF00));
    const __m128i third = _mm_set1_epi32(0xAAAB), greyShares = _mm_set1_epi32(static_cast<int>(greyShare));
    const __m128i channelShares = _mm_set1_epi16(static_cast<short>(channelShare));
    const __m128i greenShares = _mm_set1_epi32(static_cast<int>(channelShare | 256u << 16));
    return EachFourInPlace(reinterpret_cast<uint8_t *>(words), count, [&](__m128i v) {
        const __m128i blueRed = _mm_and_si128(v, lowBytes), greenFourth = _mm_srli_epi16(v, 8);
        const __m128i pairSums = _mm_add_epi16(blueRed, _mm_and_si128(greenFourth, greenOnly));
        const __m128i sum = _mm_add_epi16(pairSums, _mm_srli_epi32(pairSums, 16));  // low lane only
        const __m128i grey = _mm_srli_epi32(_mm_mulhi_epu16(sum, third), 1);
        const __m128i greyPart = _mm_mullo_epi16(grey, greyShares);
        const __m128i greyParts = _mm_or_si128(greyPart, _mm_slli_epi32(greyPart, 16));
        const __m128i newBlueRed = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(blueRed, channelShares), greyParts), 8);
        const __m128i newGreenFourth =
            _mm_and_si128(_mm_add_epi16(_mm_mullo_epi16(greenFourth, greenShares), greyPart), highBytes);
        return _mm_or_si128(newBlueRed, newGreenFourth);
    });
}

// Saturation 0: the grey alone in blue, green and red.
size_t GreyWordsSse2(uint32_t *words, size_t count) {
    const __m128i byte = _mm_set1_epi32(0xFF), fourth = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i third = _mm_set1_epi32(0xAAAB), twoBytes = _mm_set1_epi32(0x0101);
    return EachFourInPlace(reinterpret_cast<uint8_t *>(words), count, [&](__m128i v) {
        const __m128i sum = _mm_add_epi32(_mm_add_epi32(_mm_and_si128(v, byte), _mm_and_si128(_mm_srli_epi32(v, 8), byte)),
                                          _mm_and_si128(_mm_srli_epi32(v, 16), byte));
        const __m128i grey = _mm_srli_epi32(_mm_mulhi_epu16(sum, third), 1);
        const __m128i spread = _mm_or_si128(_mm_mullo_epi16(grey, twoBytes), _mm_slli_epi32(grey, 16));
        return _mm_or_si128(spread, _mm_and_si128(v, fourth));
    });
}
#endif

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// The same eight pixels at a time with AVX2; the grey alone is spread by a
// byte shuffle.  Returns the pixels done.
KO_TIER_AVX2 size_t MixWithGreyAvx2(uint32_t *words, size_t count, uint32_t greyShare, uint32_t channelShare) {
    const __m256i lowBytes = _mm256_set1_epi16(0xFF), highBytes = _mm256_set1_epi16(static_cast<short>(0xFF00));
    const __m256i channelWeights = _mm256_set1_epi32(0x00010101), ones = _mm256_set1_epi16(1);
    const __m256i third = _mm256_set1_epi32(0xAAAB), greyShares = _mm256_set1_epi32(static_cast<int>(greyShare));
    const __m256i channelShares = _mm256_set1_epi16(static_cast<short>(channelShare));
    const __m256i greenShares = _mm256_set1_epi32(static_cast<int>(channelShare | 256u << 16));
    const __m256i spread = _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 0, 0, -128, 4, 4, 4, -128, 8, 8, 8, -128, 12, 12, 12, -128));
    const __m256i fourth = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const bool greyOnly = greyShare == 256;
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        auto *p = reinterpret_cast<__m256i *>(words + i);
        PrefetchAhead(p);
        const __m256i v = _mm256_loadu_si256(p);
        const __m256i blueRed = _mm256_and_si256(v, lowBytes), greenFourth = _mm256_srli_epi16(v, 8);
        // blue + green and red from pmaddubsw, their sum from pmaddwd.
        const __m256i sum = _mm256_madd_epi16(_mm256_maddubs_epi16(v, channelWeights), ones);
        const __m256i grey = _mm256_srli_epi32(_mm256_mulhi_epu16(sum, third), 1);
        if (greyOnly) {
            _mm256_storeu_si256(p, _mm256_or_si256(_mm256_shuffle_epi8(grey, spread), _mm256_and_si256(v, fourth)));
            continue;
        }
        const __m256i greyPart = _mm256_mullo_epi16(grey, greyShares);
        const __m256i greyParts = _mm256_or_si256(greyPart, _mm256_slli_epi32(greyPart, 16));
        const __m256i newBlueRed =
            _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(blueRed, channelShares), greyParts), 8);
        const __m256i newGreenFourth =
            _mm256_and_si256(_mm256_add_epi16(_mm256_mullo_epi16(greenFourth, greenShares), greyPart), highBytes);
        _mm256_storeu_si256(p, _mm256_or_si256(newBlueRed, newGreenFourth));
    }
    return i;
}
#endif

#if defined(KO_HAS_AVX512_TIER)
KO_AVX512_WARNINGS_OFF
// The same mix with AVX-512BW, one 16-bit lane per byte: two byte shuffles
// that rotate each pixel's channels put blue + green + red in all three of
// its lanes, so the grey needs no per-pixel extraction.  Returns the pixels
// done.
KO_TIER_AVX512 size_t MixWithGreyWide(uint8_t *bytes, size_t count, uint32_t greyShare,
                                                                    uint32_t channelShare) {
    const __m512i once = _mm512_broadcast_i32x4(_mm_setr_epi8(2, 3, 4, 5, 0, 1, 6, 7, 10, 11, 12, 13, 8, 9, 14, 15));
    const __m512i twice = _mm512_broadcast_i32x4(_mm_setr_epi8(4, 5, 0, 1, 2, 3, 6, 7, 12, 13, 8, 9, 10, 11, 14, 15));
    // Four 16-bit lanes a pixel: the share for blue, green and red, then the
    // fourth byte's (0 of the grey, all of itself).
    const uint64_t greyLanes = greyShare | greyShare << 16 | static_cast<uint64_t>(greyShare) << 32;
    const uint64_t channelLanes =
        channelShare | channelShare << 16 | static_cast<uint64_t>(channelShare) << 32 | uint64_t{256} << 48;
    const __m512i greyShares = _mm512_set1_epi64(static_cast<long long>(greyLanes));
    const __m512i channelShares = _mm512_set1_epi64(static_cast<long long>(channelLanes));
    const __m512i third = _mm512_set1_epi16(static_cast<short>(0xAAAB));
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint8_t *p = bytes + i * 4;
        PrefetchAhead(p);
        const __m512i x = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)));
        const __m512i sum = _mm512_add_epi16(_mm512_add_epi16(x, _mm512_shuffle_epi8(x, once)), _mm512_shuffle_epi8(x, twice));
        const __m512i grey = _mm512_srli_epi16(_mm512_mulhi_epu16(sum, third), 1);
        const __m512i mixed = _mm512_srli_epi16(
            _mm512_add_epi16(_mm512_mullo_epi16(grey, greyShares), _mm512_mullo_epi16(x, channelShares)), 8);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), _mm512_cvtepi16_epi8(mixed));
    }
    return i;
}
KO_AVX512_WARNINGS_ON
#endif

// The mix for a saturation from pixel `done` on.
template <CpuTier Tier>
KO_INLINE_BODY void MixWithGreyBody(Pixels pixels, int32_t saturation, size_t done) {
    const ShadeShares shares = ShadeSharesOf(saturation);  // the grey's, the channel's
    auto *words = reinterpret_cast<uint32_t *>(pixels.bits) + done;
    const size_t count = pixels.Count() - done;
    size_t i = 0;
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if constexpr (Tier != CpuTier::Baseline) i = MixWithGreyAvx2(words, count, shares.first, shares.second);
#endif
#if defined(__SSE2__)
    if constexpr (Tier == CpuTier::Baseline)
        i = saturation == 0 ? GreyWordsSse2(words, count) : MixWithGreySse2(words, count, shares.first, shares.second);
#endif
    MixWordsWithGrey(words + i, count - i, shares.first, shares.second);
}

template <CpuTier Tier>
KO_INLINE_BODY void MixWithGreyAll(Pixels pixels, int32_t saturation) {
    MixWithGreyBody<Tier>(pixels, saturation, 0);
}

}  // namespace

void baseline::MixWithGrey(Pixels pixels, int32_t saturation) { MixWithGreyAll<CpuTier::Baseline>(pixels, saturation); }
KO_TIER_AVX2 void avx2::MixWithGrey(Pixels pixels, int32_t saturation) { MixWithGreyAll<CpuTier::Avx2>(pixels, saturation); }

#if defined(KO_HAS_AVX512_TIER)
KO_TIER_AVX512 void avx512::MixWithGrey(Pixels pixels, int32_t saturation) {
    const ShadeShares shares = ShadeSharesOf(saturation);
    const size_t done = saturation == 0 ? 0 : MixWithGreyWide(pixels.bits, pixels.Count(), shares.first, shares.second);
    MixWithGreyBody<CpuTier::Avx512>(pixels, saturation, done);
}
#endif

namespace {


// v / step as (v * reciprocal) >> 16 with reciprocal = 65536 / step + 1:
// exact for every v 0..255 and step 2..256.  The vector forms take blue and
// red in the 16-bit lanes where they are and green and the fourth byte
// shifted down by 8; the fourth byte's lane gets reciprocal 0 and is put
// back as it was.
int32_t StepReciprocal(int32_t step) { return 65536 / step + 1; }

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// Eight pixels at a time with AVX2.  Returns the pixels done.
KO_TIER_AVX2 size_t RoundDownToStepAvx2(uint8_t *bytes, size_t count, int32_t step) {
    const int32_t reciprocal = StepReciprocal(step);
    const __m256i blueRedReciprocals = _mm256_set1_epi16(static_cast<short>(reciprocal));
    const __m256i greenReciprocals = _mm256_set1_epi32(reciprocal);
    const __m256i steps = _mm256_set1_epi16(static_cast<short>(step));
    const __m256i lowBytes = _mm256_set1_epi16(0xFF), fourth = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        auto *p = reinterpret_cast<__m256i *>(bytes + i * 4);
        PrefetchAhead(p);
        const __m256i v = _mm256_loadu_si256(p);
        const __m256i blueRed = _mm256_and_si256(v, lowBytes), greenFourth = _mm256_srli_epi16(v, 8);
        const __m256i newBlueRed = _mm256_mullo_epi16(_mm256_mulhi_epu16(blueRed, blueRedReciprocals), steps);
        const __m256i newGreen = _mm256_mullo_epi16(_mm256_mulhi_epu16(greenFourth, greenReciprocals), steps);
        _mm256_storeu_si256(p, _mm256_or_si256(_mm256_or_si256(newBlueRed, _mm256_slli_epi16(newGreen, 8)),
                                               _mm256_and_si256(v, fourth)));
    }
    return i;
}
#endif

template <CpuTier Tier>
KO_INLINE_BODY void RoundDownToStepBody(Pixels pixels, int32_t step) {
    if (step == 1) return;
    const size_t count = pixels.Count();
    uint8_t *bytes = pixels.bits;
    size_t i = 0;
    if (step > 255) {
        for (; i < count; ++i) bytes[i * 4] = bytes[i * 4 + 1] = bytes[i * 4 + 2] = 0;
        return;
    }
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if constexpr (Tier != CpuTier::Baseline) i = RoundDownToStepAvx2(bytes, count, step);
#endif
#if defined(__SSE2__)
    const int32_t reciprocal = StepReciprocal(step);
    const __m128i blueRedReciprocals = _mm_set1_epi16(static_cast<short>(reciprocal));
    const __m128i greenReciprocals = _mm_set1_epi32(reciprocal);
    const __m128i steps = _mm_set1_epi16(static_cast<short>(step));
    const __m128i lowBytes = _mm_set1_epi16(0xFF), fourth = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    i += EachFourInPlace(bytes + i * 4, count - i, [&](__m128i v) {
        const __m128i blueRed = _mm_and_si128(v, lowBytes), greenFourth = _mm_srli_epi16(v, 8);
        const __m128i newBlueRed = _mm_mullo_epi16(_mm_mulhi_epu16(blueRed, blueRedReciprocals), steps);
        const __m128i newGreen = _mm_mullo_epi16(_mm_mulhi_epu16(greenFourth, greenReciprocals), steps);
        return _mm_or_si128(_mm_or_si128(newBlueRed, _mm_slli_epi16(newGreen, 8)), _mm_and_si128(v, fourth));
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

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// A 256-entry byte table with AVX2's 16-entry byte shuffles, eight pixels at
// a time.  The table's sixteen chunks of 16 go in two halves, bytes below
// 128 and (with their top bit flipped) the rest.  Within a half, chunk k is
// shuffled with the index v + 112 - 16k, saturated: 112..127 for v in chunk
// k (its low nibble v's), 128 or more, which shuffles to 0, for v above it,
// and below 112, still with v's low nibble, for v below it.  So for v in
// chunk j the chunks k >= j all answer, each with its entry at v's low
// nibble; shuffling the XOR of each chunk with the next instead, their XOR
// is chunk j's entry.  Returns the pixels done.
KO_TIER_AVX2 size_t ApplyTableAvx2(uint8_t *bytes, size_t count, const uint8_t table[256]) {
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

template <CpuTier Tier>
KO_INLINE_BODY void ApplyTableOnTier(Pixels pixels, const uint8_t table[256]) {
    size_t done = 0;
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if constexpr (Tier != CpuTier::Baseline) done = ApplyTableAvx2(pixels.bits, pixels.Count(), table);
#endif
    ApplyChannelTableBody(pixels, table, done);
}

#if defined(KO_HAS_AVX512_TIER)
KO_AVX512_WARNINGS_OFF
// A 256-entry byte table is two permutes per 64 bytes with AVX-512 VBMI.
KO_TIER_AVX512_VBMI size_t ApplyTableVbmi(uint8_t *bytes, size_t count, const uint8_t table[256]) {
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

KO_KERNEL_ON_EVERY_TIER(AddOffsets, AddOffsetsBody)
KO_KERNEL_ON_EVERY_TIER(DistanceFromLevel, DistanceFromLevelBody)
KO_KERNEL_ON_EVERY_TIER(InvertChannels, InvertChannelsBody)
KO_KERNEL_ON_LOWER_TIERS_BY_TIER(RoundDownToStep, RoundDownToStepBody)
KO_KERNEL_ON_LOWER_TIERS_BY_TIER(ApplyChannelTable, ApplyTableOnTier)

#if defined(KO_HAS_AVX512_TIER)
KO_TIER_AVX512 void avx512::ApplyChannelTable(Pixels pixels, const uint8_t table[256]) {
    ApplyChannelTableBody(pixels, table, ApplyTableAvx2(pixels.bits, pixels.Count(), table));
}

KO_TIER_AVX512 void avx512::RoundDownToStep(Pixels pixels, int32_t step) { RoundDownToStepBody<CpuTier::Avx512>(pixels, step); }

KO_TIER_AVX512 void avx512vbmi::ApplyChannelTable(Pixels pixels, const uint8_t table[256]) {
    ApplyChannelTableBody(pixels, table, ApplyTableVbmi(pixels.bits, pixels.Count(), table));
}

// With VBMI permutes the steps are a table too.
KO_TIER_AVX512 void avx512vbmi::RoundDownToStep(Pixels pixels, int32_t step) {
    if (step == 1) {
        RoundDownToStepBody<CpuTier::Avx512>(pixels, step);
        return;
    }
    uint8_t table[256];
    for (int v = 0; v < 256; ++v) table[v] = static_cast<uint8_t>(step > 255 ? 0 : v - v % step);
    avx512vbmi::ApplyChannelTable(pixels, table);
}
#endif

namespace {

uint32_t OldWord(const Replacement &r) { return ChannelWord(r.oldBlue, r.oldGreen, r.oldRed); }
uint32_t NewWord(const Replacement &r) { return ChannelWord(r.newBlue, r.newGreen, r.newRed); }

KO_INLINE_BODY void ReplaceExactWords(uint32_t *words, size_t count, uint32_t oldColour, uint32_t newColour) {
    auto replace = [=](uint32_t w) { return (w & 0x00FFFFFF) == oldColour ? (w & 0xFF000000u) | newColour : w; };
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i old = _mm_set1_epi32(static_cast<int>(oldColour));
    const __m128i change = _mm_set1_epi32(static_cast<int>(oldColour ^ newColour));
    const __m128i colours = _mm_set1_epi32(0x00FFFFFF);
    // A matching pixel's colour bytes are the old colour's, so XORing in
    // old ^ new makes them the new colour's beside the pixel's fourth byte.
    i = EachFourInPlace(reinterpret_cast<uint8_t *>(words), count, [&](__m128i v) {
        return _mm_xor_si128(v, _mm_and_si128(_mm_cmpeq_epi32(_mm_and_si128(v, colours), old), change));
    });
#endif
    for (; i < count; ++i) words[i] = replace(words[i]);
}

#if defined(__SSE2__)
// The bytes within the tolerance (1 to 255) of the old colour's lie from
// `lowest` to `highest`, each channel's bounds saturated to 0..255.  The
// fourth byte's bounds are 0 and 255, so it always passes.
struct ReachBounds {
    uint32_t lowest, highest;
};

ReachBounds ReachOf(uint32_t oldColour, int32_t tolerance) {
    const int reach = tolerance - 1;
    ReachBounds bounds{0, 0xFF000000u};
    for (int shift = 0; shift < 24; shift += 8) {
        const int channel = static_cast<int>((oldColour >> shift) & 0xFF);
        bounds.lowest |= static_cast<uint32_t>(std::max(channel - reach, 0)) << shift;
        bounds.highest |= static_cast<uint32_t>(std::min(channel + reach, 255)) << shift;
    }
    return bounds;
}
#endif

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// ReplaceWithinWords' SSE2 steps on eight pixels.  Returns the pixels done.
KO_TIER_AVX2 size_t ReplaceWithinAvx2(uint32_t *words, size_t count, uint32_t oldColour, uint32_t newColour,
                                      int32_t tolerance) {
    const ReachBounds bounds = ReachOf(oldColour, tolerance);
    const __m256i lowest = _mm256_set1_epi32(static_cast<int>(bounds.lowest));
    const __m256i highest = _mm256_set1_epi32(static_cast<int>(bounds.highest));
    const __m256i newColours = _mm256_set1_epi32(static_cast<int>(newColour));
    const __m256i colours = _mm256_set1_epi32(0x00FFFFFF);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        auto *p = reinterpret_cast<__m256i *>(words + i);
        PrefetchAhead(p);
        const __m256i v = _mm256_loadu_si256(p);
        // A pixel matches where no byte lies below its lowest or above its
        // highest; the change is XORed in, so the fourth byte stays.
        const __m256i outside = _mm256_or_si256(_mm256_subs_epu8(lowest, v), _mm256_subs_epu8(v, highest));
        const __m256i match = _mm256_cmpeq_epi32(outside, _mm256_setzero_si256());
        const __m256i change = _mm256_and_si256(_mm256_xor_si256(v, newColours), colours);
        _mm256_storeu_si256(p, _mm256_xor_si256(v, _mm256_and_si256(match, change)));
    }
    return i;
}
#endif

// The absolute differences of each channel are compared strictly with the
// tolerance; the three tests are combined without branches so the loop
// vectorises.
template <CpuTier Tier>
KO_INLINE_BODY void ReplaceWithinWords(uint32_t *words, size_t count, Replacement r, int32_t tolerance) {
    const uint32_t newColour = NewWord(r);
    if (tolerance <= 0) return;  // no difference is below 0
    size_t i = 0;
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if constexpr (Tier != CpuTier::Baseline) i = ReplaceWithinAvx2(words, count, OldWord(r), newColour, tolerance);
#endif
#if defined(__SSE2__)
    if constexpr (Tier == CpuTier::Baseline) {
    const ReachBounds bounds = ReachOf(OldWord(r), tolerance);
    const __m128i lowest = _mm_set1_epi32(static_cast<int>(bounds.lowest));
    const __m128i highest = _mm_set1_epi32(static_cast<int>(bounds.highest));
    const __m128i newColours = _mm_set1_epi32(static_cast<int>(newColour));
    const __m128i colours = _mm_set1_epi32(0x00FFFFFF);
    i = EachFourInPlace(reinterpret_cast<uint8_t *>(words), count, [&](__m128i v) {
        const __m128i outside = _mm_or_si128(_mm_subs_epu8(lowest, v), _mm_subs_epu8(v, highest));
        const __m128i match = _mm_cmpeq_epi32(outside, _mm_setzero_si128());
        const __m128i change = _mm_and_si128(_mm_xor_si128(v, newColours), colours);
        return _mm_xor_si128(v, _mm_and_si128(match, change));
    });
    }
#endif
    for (; i < count; ++i) {
        const uint32_t w = words[i];
        const int32_t blue = static_cast<int32_t>(w & 0xFF) - r.oldBlue;
        const int32_t green = static_cast<int32_t>((w >> 8) & 0xFF) - r.oldGreen;
        const int32_t red = static_cast<int32_t>((w >> 16) & 0xFF) - r.oldRed;
        const bool match = ((blue < 0 ? -blue : blue) < tolerance) & ((green < 0 ? -green : green) < tolerance) &
                           ((red < 0 ? -red : red) < tolerance);
        words[i] = match ? (w & 0xFF000000u) | newColour : w;
    }
}


KO_INLINE_BODY void ReplaceExactBody(Pixels pixels, Replacement r) {
    ReplaceExactWords(reinterpret_cast<uint32_t *>(pixels.bits), pixels.Count(), OldWord(r), NewWord(r));
}

template <CpuTier Tier>
KO_INLINE_BODY void ReplaceWithinBody(Pixels pixels, Replacement r, int32_t tolerance) {
    ReplaceWithinWords<Tier>(reinterpret_cast<uint32_t *>(pixels.bits), pixels.Count(), r, tolerance);
}

}  // namespace

KO_KERNEL_ON_EVERY_TIER(ReplaceExact, ReplaceExactBody)
KO_KERNEL_ON_EVERY_TIER_BY_TIER(ReplaceWithin, ReplaceWithinBody)

// The routines, each on the active tier.

}  // namespace ko
