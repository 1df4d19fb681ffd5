/*
 * Blends a buffer's blue, green and red bytes towards one fixed colour, in place, and leaves each
 * fourth byte as it was. The work runs in stages that share the index i: eight pixels at a time on
 * tiers above the baseline, then four at a time with SSE2, then single pixels. Each stage starts
 * where the previous one stopped, so their order matters and all must round alike.
 */
#include "colour_mix.h"

#include <cstddef>

#include "colour.h"
#include "pixel_routines.h"

#include "sse2.h"

namespace ko {
namespace {

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// The same mix eight pixels at a time with AVX2 (its unpacks and packs work
// within 128-bit halves, so every pixel comes back to its place).  Returns
// the pixels done.
KO_TIER_AVX2 size_t MixWithColourAvx2(uint8_t *bytes, size_t count, ColourMix colour) {
    const ShadeShares shares = ShadeSharesOf(colour.weight);
    // Four 16-bit lanes a pixel: blue, green, red, fourth.
    auto lanes = [](int32_t b, int32_t g, int32_t r, int32_t a) {
        // Going through uint16_t zero-extends each value, so no lane can spill bits into the ones
        // above it.
        return static_cast<long long>(static_cast<uint64_t>(static_cast<uint16_t>(b)) |
                                      static_cast<uint64_t>(static_cast<uint16_t>(g)) << 16 |
                                      static_cast<uint64_t>(static_cast<uint16_t>(r)) << 32 |
                                      static_cast<uint64_t>(static_cast<uint16_t>(a)) << 48);
    };
    const auto channelShare = static_cast<int32_t>(shares.second), colourShare = static_cast<int32_t>(shares.first);
    // The fourth lane survives the shared arithmetic: with share 256 and term 0, a byte of 200
    // gives 51200 >> 8 = 200.
    const __m256i channelShares = _mm256_set1_epi64x(lanes(channelShare, channelShare, channelShare, 256));
    const __m256i colourTerms =
        _mm256_set1_epi64x(lanes(colourShare * colour.blue, colourShare * colour.green, colourShare * colour.red, 0));
    const __m256i zero = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint8_t *p = bytes + i * 4;
        sse2::PrefetchAhead(p);
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        // The sums need all 16 bits unsigned, hence the logical shift. At weight 100, colour 200
        // and channel 50 give 155 * 200 + 100 * 50 = 36000, and 36000 >> 8 = 140; an arithmetic
        // shift would see a negative lane, which the pack would turn into 0.
        const __m256i low = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(v, zero), channelShares), colourTerms), 8);
        const __m256i high = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(v, zero), channelShares), colourTerms), 8);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), _mm256_packus_epi16(low, high));
    }
    return i;
}
#endif

template <CpuTier Tier>
KO_INLINE_BODY void MixWithColourBody(Pixels pixels, ColourMix colour) {
    const size_t count = pixels.Count();
    uint8_t *bytes = pixels.bits;
    size_t i = 0;
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    // Decided at compile time, so the baseline build holds no call to AVX2 code.
    if constexpr (Tier != CpuTier::Baseline) i = MixWithColourAvx2(bytes, count, colour);
#endif
#if defined(__SSE2__)
    using sse2::LaneConstants;
    // koShadeColors(c, v, w) as (v * channelShare + colourTerm) >> 8; the end
    // weights as shares of 256 so they come out exact.
    const ShadeShares shares = ShadeSharesOf(colour.weight);  // the colour's, the pixel's
    const auto channelShare = static_cast<int32_t>(shares.second);
    auto colourTerm = [&](int32_t t) { return static_cast<int32_t>(shares.first) * t; };
    const __m128i channelShares = LaneConstants(channelShare, channelShare, channelShare, 256);
    const __m128i colourTerms = LaneConstants(colourTerm(colour.blue), colourTerm(colour.green), colourTerm(colour.red), 0);
    const __m128i zero = _mm_setzero_si128();
    auto mix = [&](__m128i lanes) {
        return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(lanes, channelShares), colourTerms), 8);
    };
    // The count returned is relative to the offset pointer, so it is added to i. For 15 pixels
    // after the AVX2 stage, i goes from 8 to 12.
    i += sse2::EachFourInPlace(bytes + i * 4, count - i, [&](__m128i v) {
        return _mm_packus_epi16(mix(_mm_unpacklo_epi8(v, zero)), mix(_mm_unpackhi_epi8(v, zero)));
    });
#endif
    // Takes the last pixels, or the whole buffer where no vector stage is built.
    for (; i < count; ++i) {
        uint8_t *p = bytes + i * 4;
        p[0] = static_cast<uint8_t>(koShadeColors(colour.blue, p[0], colour.weight));
        p[1] = static_cast<uint8_t>(koShadeColors(colour.green, p[1], colour.weight));
        p[2] = static_cast<uint8_t>(koShadeColors(colour.red, p[2], colour.weight));
    }
}

}  // namespace

KO_KERNEL_ON_EVERY_TIER_BY_TIER(MixWithColour, MixWithColourBody)


}  // namespace ko
