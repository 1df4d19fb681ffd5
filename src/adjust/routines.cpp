/*
 * Changes the colour channels of 4-byte pixels in place (blue, green, red, then a fourth byte that
 * is kept) for the tonal adjustments and colour replacement. Each routine gets its length from
 * PixelCount and treats the buffer as one unbroken run of pixels. Where vector instructions are
 * available, a first loop takes whole groups of pixels, and the scalar loop goes on from the same
 * index to the end. Both loops must give the same bytes, or a pixel's result would depend on its
 * position. Parameters are expected in range already, and no state is kept between calls.
 */
#include "routines.h"

#include <cstddef>

#include "colour.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && !defined(_WIN32) && defined(__GNUC__)
// A 256-entry byte table is two permutes per 64 bytes with AVX-512 VBMI.
// Not on Windows: GCC doesn't align the stack there for 64-byte vectors.
#define KO_HAVE_VBMI_TABLE 1
#include <immintrin.h>
#endif

namespace ko {

namespace {

// A null or empty buffer counts as 0 pixels, which skips every loop. The sizes are widened before
// multiplying, since 65536 * 65536 would overflow an int. There is no stride, so rows must follow
// each other without gaps.
size_t PixelCount(const Pixels &pixels) {
    if (!pixels.bits || pixels.width <= 0 || pixels.height <= 0) return 0;
    return static_cast<size_t>(pixels.width) * static_cast<size_t>(pixels.height);
}

// In little-endian memory the word lies as blue, green, red, 0, like a pixel. The arguments must
// be 0 to 255, because nothing masks them: a larger or negative one would spill into its
// neighbours. 1, 2, 3 give 0x00030201.
uint32_t ChannelWord(int32_t blue, int32_t green, int32_t red) {
    return static_cast<uint32_t>(blue) | static_cast<uint32_t>(green) << 8 | static_cast<uint32_t>(red) << 16;
}

#if defined(__SSE2__)
// One 16-byte register holds four 4-byte pixels.
constexpr size_t kVectorPixels = 4;

// The unaligned forms are used because nothing here requires the buffer to start on a 16-byte
// boundary.
__m128i Load(const uint8_t *pixel) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(pixel)); }
void Store(uint8_t *pixel, __m128i value) { _mm_storeu_si128(reinterpret_cast<__m128i *>(pixel), value); }

// Four 16-bit lanes per pixel, one per byte (blue, green, red, fourth).
__m128i LaneConstants(int32_t blue, int32_t green, int32_t red, int32_t fourth) {
    // The lowest lane comes first, matching a pixel's bytes after unpacking. The casts keep the
    // low 16 bits, so constants up to 65535 work as long as the lanes are then treated as
    // unsigned.
    return _mm_setr_epi16(static_cast<short>(blue), static_cast<short>(green), static_cast<short>(red),
                          static_cast<short>(fourth), static_cast<short>(blue), static_cast<short>(green),
                          static_cast<short>(red), static_cast<short>(fourth));
}
#else
constexpr size_t kVectorPixels = 1;
#endif

// Pixels the vector body covers; the scalar loop does the rest.
size_t VectorPart(size_t count) { return count - count % kVectorPixels; }

}  // namespace

void AddOffsets(Pixels pixels, ChannelOffsets offsets) {
    const size_t count = PixelCount(pixels);
    uint8_t *bytes = pixels.bits;
    size_t i = 0;
#if defined(__SSE2__)
    // Byte arithmetic that saturates has no signed offset, so each one is split into an amount to
    // add and an amount to subtract, one of them 0. For -40 these are 0 and 40, and a channel of
    // 30 ends at 0; for 100, a channel of 200 ends at 255.
    auto positive = [](int32_t offset) { return offset > 0 ? offset : 0; };
    auto negative = [](int32_t offset) { return offset < 0 ? -offset : 0; };
    const __m128i add = _mm_set1_epi32(
        static_cast<int>(ChannelWord(positive(offsets.blue), positive(offsets.green), positive(offsets.red))));
    const __m128i subtract = _mm_set1_epi32(
        static_cast<int>(ChannelWord(negative(offsets.blue), negative(offsets.green), negative(offsets.red))));
    for (; i < VectorPart(count); i += kVectorPixels) {
        uint8_t *p = bytes + i * 4;
        Store(p, _mm_subs_epu8(_mm_adds_epu8(Load(p), add), subtract));
    }
#endif
    // With SSE2 at most three pixels are left here; without it, this loop does them all.
    for (; i < count; ++i) {
        uint8_t *p = bytes + i * 4;
        p[0] = static_cast<uint8_t>(ClampChannel(p[0] + offsets.blue));
        p[1] = static_cast<uint8_t>(ClampChannel(p[1] + offsets.green));
        p[2] = static_cast<uint8_t>(ClampChannel(p[2] + offsets.red));
    }
}

// Each channel becomes its distance from the level, which must be 0 to 255. At level 100, 30
// becomes 70 and 180 becomes 80.
void DistanceFromLevel(Pixels pixels, int32_t level) {
    const size_t count = PixelCount(pixels);
    uint8_t *bytes = pixels.bits;
    size_t i = 0;
#if defined(__SSE2__)
    // A level of 0 in the fourth byte leaves it as it is: |0 - v| = v.
    const __m128i levels = _mm_set1_epi32(static_cast<int>(ChannelWord(level, level, level)));
    for (; i < VectorPart(count); i += kVectorPixels) {
        uint8_t *p = bytes + i * 4;
        const __m128i v = Load(p);
        // One of the two saturating differences is 0, so OR gives the absolute value. For v = 30
        // and level 100 they are 0 and 70.
        Store(p, _mm_or_si128(_mm_subs_epu8(v, levels), _mm_subs_epu8(levels, v)));
    }
#endif
    auto distance = [level](int32_t v) { return static_cast<uint8_t>(ClampChannel(level > v ? level - v : v - level)); };
    for (; i < count; ++i) {
        uint8_t *p = bytes + i * 4;
        p[0] = distance(p[0]);
        p[1] = distance(p[1]);
        p[2] = distance(p[2]);
    }
}

void InvertChannels(Pixels pixels) {
    const size_t count = PixelCount(pixels);
    uint8_t *bytes = pixels.bits;
    size_t i = 0;
#if defined(__SSE2__)
    // XOR with 255 equals 255 - v, so 200 becomes 55. The zero top byte leaves the fourth byte
    // alone.
    const __m128i channels = _mm_set1_epi32(0x00FFFFFF);
    for (; i < VectorPart(count); i += kVectorPixels) {
        uint8_t *p = bytes + i * 4;
        Store(p, _mm_xor_si128(Load(p), channels));
    }
#endif
    for (; i < count; ++i) {
        uint8_t *p = bytes + i * 4;
        p[0] = static_cast<uint8_t>(255 - p[0]);
        p[1] = static_cast<uint8_t>(255 - p[1]);
        p[2] = static_cast<uint8_t>(255 - p[2]);
    }
}

// Mixes each channel with the pixel's average: 0 gives plain grey, 255 leaves the pixel as it was.
// Channels 200, 60, 40 average 100; at saturation 128 the first becomes (100 * 127 + 200 * 128) >>
// 8 = 149.
void MixWithGrey(Pixels pixels, int32_t saturation) {
    const size_t count = PixelCount(pixels);
    uint8_t *bytes = pixels.bits;
    size_t i = 0;
#if defined(__SSE2__)
    // koShadeColors(grey, v, s) as (grey * greyShare + v * channelShare) >> 8,
    // with the end weights written as shares of 256 so they come out exact.
    // Every sum stays below 65536, so 16-bit lanes hold it.
    const int32_t greyShare = saturation == 0 ? 256 : saturation == 255 ? 0 : 255 - saturation;
    // Between the ends the shares add up to 255, not 256. Using 255 at the ends as well would
    // darken an unchanged white channel to 255 * 255 >> 8 = 254.
    const int32_t channelShare = saturation == 0 ? 0 : saturation == 255 ? 256 : saturation;
    const __m128i greyShares = LaneConstants(greyShare, greyShare, greyShare, 0);
    // The fourth lane takes none of the grey and 256 of itself, so the shift by 8 returns it
    // unchanged.
    const __m128i channelShares = LaneConstants(channelShare, channelShare, channelShare, 256);
    const __m128i third = _mm_set1_epi16(static_cast<short>(0xAAAB));  // (sum * 0xAAAB) >> 17 = sum / 3
    const __m128i zero = _mm_setzero_si128();
    auto mix = [&](__m128i lanes) {
        // Rotating the channels twice and adding puts b + g + r in each.
        const __m128i once = _mm_shufflehi_epi16(_mm_shufflelo_epi16(lanes, _MM_SHUFFLE(3, 0, 2, 1)), _MM_SHUFFLE(3, 0, 2, 1));
        const __m128i twice = _mm_shufflehi_epi16(_mm_shufflelo_epi16(lanes, _MM_SHUFFLE(3, 1, 0, 2)), _MM_SHUFFLE(3, 1, 0, 2));
        // The fourth lane stays in place in both rotations and merely triples, which does no harm
        // because its grey share is 0.
        const __m128i sum = _mm_add_epi16(_mm_add_epi16(lanes, once), twice);
        // The high half of the product is already shifted by 16, so one more bit makes 17. The
        // largest sum, 765, gives exactly 255.
        const __m128i grey = _mm_srli_epi16(_mm_mulhi_epu16(sum, third), 1);
        const __m128i mixed = _mm_add_epi16(_mm_mullo_epi16(grey, greyShares), _mm_mullo_epi16(lanes, channelShares));
        return _mm_srli_epi16(mixed, 8);
    };
    for (; i < VectorPart(count); i += kVectorPixels) {
        uint8_t *p = bytes + i * 4;
        const __m128i v = Load(p);
        // Interleaving with zero widens the bytes to 16-bit lanes, two pixels per half. The mixed
        // values are at most 255, so packing them back clips nothing.
        Store(p, _mm_packus_epi16(mix(_mm_unpacklo_epi8(v, zero)), mix(_mm_unpackhi_epi8(v, zero))));
    }
#endif
    for (; i < count; ++i) {
        uint8_t *p = bytes + i * 4;
        // Taken before the first write, because all three channels must be mixed with the average
        // of the old values.
        const int32_t grey = (p[0] + p[1] + p[2]) / 3;
        p[0] = static_cast<uint8_t>(koShadeColors(grey, p[0], saturation));
        p[1] = static_cast<uint8_t>(koShadeColors(grey, p[1], saturation));
        p[2] = static_cast<uint8_t>(koShadeColors(grey, p[2], saturation));
    }
}

// The weight, 0 to 255, is the share of the pixel's own channel: 0 gives the tone colour and 255
// changes nothing. With weight 155 and tone 200, a channel of 100 becomes (100 * 200 + 155 * 100)
// >> 8 = 138.
void MixWithTone(Pixels pixels, ToneMix tone) {
    const size_t count = PixelCount(pixels);
    uint8_t *bytes = pixels.bits;
    size_t i = 0;
#if defined(__SSE2__)
    // koShadeColors(t, v, w) as (v * channelShare + toneTerm) >> 8; the end
    // weights as shares of 256 so they come out exact.
    const int32_t w = tone.weight;
    const int32_t channelShare = w == 0 ? 0 : w == 255 ? 256 : w;
    // The tone's part is the same for every pixel and is worked out once. It can reach 255 * 256 =
    // 65280, which fits a lane only as unsigned, so the later shift must be a logical one.
    auto toneTerm = [w](int32_t t) { return w == 0 ? t * 256 : w == 255 ? 0 : (255 - w) * t; };
    const __m128i channelShares = LaneConstants(channelShare, channelShare, channelShare, 256);
    const __m128i toneTerms = LaneConstants(toneTerm(tone.blue), toneTerm(tone.green), toneTerm(tone.red), 0);
    const __m128i zero = _mm_setzero_si128();
    auto mix = [&](__m128i lanes) {
        return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(lanes, channelShares), toneTerms), 8);
    };
    for (; i < VectorPart(count); i += kVectorPixels) {
        uint8_t *p = bytes + i * 4;
        const __m128i v = Load(p);
        Store(p, _mm_packus_epi16(mix(_mm_unpacklo_epi8(v, zero)), mix(_mm_unpackhi_epi8(v, zero))));
    }
#endif
    for (; i < count; ++i) {
        uint8_t *p = bytes + i * 4;
        p[0] = static_cast<uint8_t>(koShadeColors(tone.blue, p[0], tone.weight));
        p[1] = static_cast<uint8_t>(koShadeColors(tone.green, p[1], tone.weight));
        p[2] = static_cast<uint8_t>(koShadeColors(tone.red, p[2], tone.weight));
    }
}

// Lowers each channel to a multiple of the step, which must be at least 1. With step 51, 200
// becomes 153.
void RoundDownToStep(Pixels pixels, int32_t step) {
    // Every value is a multiple of 1 already. The vector path couldn't take this step either, as
    // its reciprocal of 65537 doesn't fit 16 bits.
    if (step == 1) return;
    const size_t count = PixelCount(pixels);
    uint8_t *bytes = pixels.bits;
    size_t i = 0;
    // The step exceeds every channel value, so the multiple below is 0 for all three.
    if (step > 255) {
        for (; i < count; ++i) bytes[i * 4] = bytes[i * 4 + 1] = bytes[i * 4 + 2] = 0;
        return;
    }
#if defined(__SSE2__)
    // v / step as (v * reciprocal) >> 16 with reciprocal = 65536 / step + 1:
    // exact for every v 0..255 and step 2..256.  The fourth byte's lane gets
    // quotient 0 and is put back as it was.
    const int32_t reciprocal = 65536 / step + 1;
    // For step 51 the reciprocal is 1286, and 255 * 1286 >> 16 = 5 as it should be. Without the
    // added 1 it would be 255 * 1285 >> 16 = 4, one step too low.
    const __m128i reciprocals = LaneConstants(reciprocal, reciprocal, reciprocal, 0);
    const __m128i steps = _mm_set1_epi16(static_cast<short>(step));
    const __m128i fourthLanes = LaneConstants(0, 0, 0, 0xFF);
    const __m128i zero = _mm_setzero_si128();
    auto round = [&](__m128i lanes) {
        const __m128i quotient = _mm_mulhi_epu16(lanes, reciprocals);
        return _mm_or_si128(_mm_mullo_epi16(quotient, steps), _mm_and_si128(lanes, fourthLanes));
    };
    for (; i < VectorPart(count); i += kVectorPixels) {
        uint8_t *p = bytes + i * 4;
        const __m128i v = Load(p);
        Store(p, _mm_packus_epi16(round(_mm_unpacklo_epi8(v, zero)), round(_mm_unpackhi_epi8(v, zero))));
    }
#endif
    for (; i < count; ++i) {
        uint8_t *p = bytes + i * 4;
        p[0] = static_cast<uint8_t>(p[0] - p[0] % step);
        p[1] = static_cast<uint8_t>(p[1] - p[1] % step);
        p[2] = static_cast<uint8_t>(p[2] - p[2] % step);
    }
}

#if defined(KO_HAVE_VBMI_TABLE)
namespace {

// Maps 16 pixels at a time and returns how many were done, leaving up to 15 to the caller. The
// target attribute allows these instructions in this function alone, so it may be called only
// after a check of the CPU.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) size_t ApplyTableVbmi(uint8_t *bytes, size_t count,
                                                                              const uint8_t table[256]) {
    // The table is held as four quarters of 64 entries.
    const __m512i first = _mm512_loadu_si512(table), second = _mm512_loadu_si512(table + 64);
    const __m512i third = _mm512_loadu_si512(table + 128), fourth = _mm512_loadu_si512(table + 192);
    const __mmask64 channels = 0x7777777777777777ull;  // bytes 0-2 of each pixel
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        uint8_t *p = bytes + i * 4;
        const __m512i v = _mm512_loadu_si512(p);
        // The permute uses the low seven bits of each byte: bit 6 picks the quarter and the rest
        // the entry. Both halves of the table are looked up for every byte.
        const __m512i low = _mm512_permutex2var_epi8(first, v, second);
        const __m512i high = _mm512_permutex2var_epi8(third, v, fourth);
        // The byte's top bit selects the half. For 200 the low bits are 72, which is entry 8 of
        // the fourth quarter, table[192 + 8].
        const __m512i mapped = _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), low, high);
        // Where the mask bit is clear, on every fourth byte, the original value is stored.
        _mm512_storeu_si512(p, _mm512_mask_blend_epi8(channels, v, mapped));
    }
    return i;
}

}  // namespace
#endif

void ApplyChannelTable(Pixels pixels, const uint8_t table[256]) {
    const size_t count = PixelCount(pixels);
    uint8_t *bytes = pixels.bits;
    size_t i = 0;
#if defined(KO_HAVE_VBMI_TABLE)
    // Tested at run time, because the build may run on a processor without these instructions.
    // Otherwise i stays 0 and the scalar loop does all the pixels.
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi")) {
        i = ApplyTableVbmi(bytes, count, table);
    }
#endif
    for (; i < count; ++i) {
        uint8_t *p = bytes + i * 4;
        p[0] = table[p[0]];
        p[1] = table[p[1]];
        p[2] = table[p[2]];
    }
}

// Replaces a pixel only if all three channels equal the old colour. The fourth byte takes no part
// in the comparison and survives the replacement.
void ReplaceExact(Pixels pixels, Replacement r) {
    const size_t count = PixelCount(pixels);
    uint8_t *bytes = pixels.bits;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i channels = _mm_set1_epi32(0x00FFFFFF);
    const __m128i oldColour = _mm_set1_epi32(static_cast<int>(ChannelWord(r.oldBlue, r.oldGreen, r.oldRed)));
    const __m128i newColour = _mm_set1_epi32(static_cast<int>(ChannelWord(r.newBlue, r.newGreen, r.newRed)));
    for (; i < VectorPart(count); i += kVectorPixels) {
        uint8_t *p = bytes + i * 4;
        const __m128i v = Load(p);
        // The fourth byte is masked off because oldColour has 0 there; a pixel with 255 in it
        // would otherwise never match.
        const __m128i match = _mm_cmpeq_epi32(_mm_and_si128(v, channels), oldColour);
        const __m128i replaced = _mm_or_si128(_mm_andnot_si128(channels, v), newColour);
        // The match mask is all ones or all zeros per pixel, so this selects without a branch. A
        // pixel that doesn't match is stored back with its own bytes.
        Store(p, _mm_or_si128(_mm_andnot_si128(match, v), _mm_and_si128(match, replaced)));
    }
#endif
    for (; i < count; ++i) {
        uint8_t *p = bytes + i * 4;
        if (p[0] == r.oldBlue && p[2] == r.oldRed && p[1] == r.oldGreen) {
            p[0] = static_cast<uint8_t>(r.newBlue);
            p[1] = static_cast<uint8_t>(r.newGreen);
            p[2] = static_cast<uint8_t>(r.newRed);
        }
    }
}

// Each channel must lie closer to the old colour than the tolerance, by itself and strictly. With
// an old value of 100 and tolerance 10, 91 to 109 match; tolerance 1 means an exact match.
void ReplaceWithin(Pixels pixels, Replacement r, int32_t tolerance) {
    if (tolerance <= 0) return;  // no distance is below 0
    const size_t count = PixelCount(pixels);
    uint8_t *bytes = pixels.bits;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i channels = _mm_set1_epi32(0x00FFFFFF);
    const __m128i oldColour = _mm_set1_epi32(static_cast<int>(ChannelWord(r.oldBlue, r.oldGreen, r.oldRed)));
    const __m128i newColour = _mm_set1_epi32(static_cast<int>(ChannelWord(r.newBlue, r.newGreen, r.newRed)));
    // Up to 255 fits the byte. The cast to char keeps the bits, and the saturating subtraction
    // reads them as unsigned.
    const __m128i tolerances = _mm_set1_epi8(static_cast<char>(tolerance));
    const __m128i zero = _mm_setzero_si128();
    for (; i < VectorPart(count); i += kVectorPixels) {
        uint8_t *p = bytes + i * 4;
        const __m128i v = Load(p);
        const __m128i distance = _mm_or_si128(_mm_subs_epu8(v, oldColour), _mm_subs_epu8(oldColour, v));
        // tolerance - distance saturates to 0 exactly when distance >= tolerance.
        const __m128i outside = _mm_and_si128(_mm_cmpeq_epi8(_mm_subs_epu8(tolerances, distance), zero), channels);
        // A pixel matches when none of its channel bytes is marked, so its whole word is 0. At
        // tolerance 10 a distance of 9 leaves 1 and passes, while 10 leaves 0 and is marked.
        const __m128i match = _mm_cmpeq_epi32(outside, zero);
        const __m128i replaced = _mm_or_si128(_mm_andnot_si128(channels, v), newColour);
        Store(p, _mm_or_si128(_mm_andnot_si128(match, v), _mm_and_si128(match, replaced)));
    }
#endif
    // The same strict comparison as in the vector loop, one channel at a time.
    auto within = [tolerance](int32_t a, int32_t b) { return (a > b ? a - b : b - a) < tolerance; };
    for (; i < count; ++i) {
        uint8_t *p = bytes + i * 4;
        if (within(r.oldBlue, p[0]) && within(r.oldRed, p[2]) && within(r.oldGreen, p[1])) {
            p[0] = static_cast<uint8_t>(r.newBlue);
            p[1] = static_cast<uint8_t>(r.newGreen);
            p[2] = static_cast<uint8_t>(r.newRed);
        }
    }
}

}  // namespace ko
