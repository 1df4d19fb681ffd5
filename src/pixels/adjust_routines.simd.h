#include "adjust_routines.h"

#include <algorithm>
#include <cstddef>

#include "colour.h"
#include "lanes.h"
#include "pixel_routines.h"

#include "sse2.h"

namespace ko::KO_TIER_NAMESPACE {

namespace {

uint32_t ChannelWord(int32_t blue, int32_t green, int32_t red) {
    return static_cast<uint32_t>(blue) | static_cast<uint32_t>(green) << 8 | static_cast<uint32_t>(red) << 16;
}

#if defined(__SSE2__)
using lanes::EachFourInPlace;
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
#if defined(__SSE2__) && !defined(__AVX2__)  // AVX2 and above have their own loop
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

#if defined(__AVX2__)
// The same eight pixels at a time with AVX2; the grey alone is spread by a
// byte shuffle.  Returns the pixels done.
size_t MixWithGreyAvx2(uint32_t *words, size_t count, uint32_t greyShare, uint32_t channelShare) {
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

#if defined(__AVX512BW__)
KO_AVX512_WARNINGS_OFF
// The same mix with AVX-512BW, one 16-bit lane per byte: two byte shuffles
// that rotate each pixel's channels put blue + green + red in all three of
// its lanes, so the grey needs no per-pixel extraction.  Returns the pixels
// done.
size_t MixWithGreyWide(uint8_t *bytes, size_t count, uint32_t greyShare, uint32_t channelShare) {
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
KO_INLINE_BODY void MixWithGreyBody(Pixels pixels, int32_t saturation, size_t done) {
    const ShadeShares shares = ShadeSharesOf(saturation);  // the grey's, the channel's
    auto *words = reinterpret_cast<uint32_t *>(pixels.bits) + done;
    const size_t count = pixels.Count() - done;
    size_t i = 0;
#if defined(__AVX2__)
    i = MixWithGreyAvx2(words, count, shares.first, shares.second);
#elif defined(__SSE2__)
    i = saturation == 0 ? GreyWordsSse2(words, count) : MixWithGreySse2(words, count, shares.first, shares.second);
#endif
    MixWordsWithGrey(words + i, count - i, shares.first, shares.second);
}

}  // namespace

void MixWithGrey(Pixels pixels, int32_t saturation) {
    size_t done = 0;
#if defined(__AVX512BW__)
    if (saturation != 0) {
        const ShadeShares shares = ShadeSharesOf(saturation);
        done = MixWithGreyWide(pixels.bits, pixels.Count(), shares.first, shares.second);
    }
#endif
    MixWithGreyBody(pixels, saturation, done);
}

KO_ROUTINE_FROM(AddOffsets, AddOffsetsBody)
KO_ROUTINE_FROM(DistanceFromLevel, DistanceFromLevelBody)
KO_ROUTINE_FROM(InvertChannels, InvertChannelsBody)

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
// `lowest` to `lowest + span`, each channel's bounds saturated to 0..255.
// The fourth byte's span is 255, so it always passes.
struct ReachBounds {
    uint32_t lowest, span;
};

ReachBounds ReachOf(uint32_t oldColour, int32_t tolerance) {
    const int reach = tolerance - 1;
    ReachBounds bounds{0, 0xFF000000u};
    for (int shift = 0; shift < 24; shift += 8) {
        const int channel = static_cast<int>((oldColour >> shift) & 0xFF);
        const int lowest = std::max(channel - reach, 0);
        bounds.lowest |= static_cast<uint32_t>(lowest) << shift;
        bounds.span |= static_cast<uint32_t>(std::min(channel + reach, 255) - lowest) << shift;
    }
    return bounds;
}
#endif

// The absolute differences of each channel are compared strictly with the
// tolerance; the three tests are combined without branches so the loop
// vectorises.
KO_INLINE_BODY void ReplaceWithinWords(uint32_t *words, size_t count, Replacement r, int32_t tolerance) {
    const uint32_t newColour = NewWord(r);
    if (tolerance <= 0) return;  // no difference is below 0
    size_t i = 0;
#if defined(__SSE2__)
    const ReachBounds bounds = ReachOf(OldWord(r), tolerance);
    i = lanes::EachWidestInPlace(reinterpret_cast<uint8_t *>(words), count, [&](auto v) {
        using namespace lanes;
        using V = decltype(v);
        // A byte lies within its bounds where its distance above the lowest,
        // wrapping below it to 256 and more, is at most the span.  A matching
        // pixel's word of all ones, shifted, spares the fourth byte.
        const V outside = SubtractSaturatedU8(Subtract8(v, Splat32<V>(bounds.lowest)), Splat32<V>(bounds.span));
        const V match = ShiftRight32<8>(EqualWords(outside, Zero<V>()));
        return Xor(v, And(match, Xor(v, Splat32<V>(newColour))));
    });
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

KO_INLINE_BODY void ReplaceWithinBody(Pixels pixels, Replacement r, int32_t tolerance) {
    ReplaceWithinWords(reinterpret_cast<uint32_t *>(pixels.bits), pixels.Count(), r, tolerance);
}

}  // namespace

KO_ROUTINE_FROM(ReplaceExact, ReplaceExactBody)
KO_ROUTINE_FROM(ReplaceWithin, ReplaceWithinBody)

// The routines, each on the active tier.

}  // namespace ko::KO_TIER_NAMESPACE
