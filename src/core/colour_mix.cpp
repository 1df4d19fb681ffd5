/*
 * Blends each pixel in place with one fixed colour, leaving the fourth byte alone. With SSE2, four
 * pixels go through at a time and the scalar loop takes the rest; without it, the scalar loop does
 * them all. Both paths must give the same bytes. Callers enter through the ActiveKernels table.
 */
#include "colour_mix.h"

#include <cstddef>

#include "colour.h"
#include "kernels.h"

#include "sse2.h"

namespace ko {
namespace {

// The weight is the pixel's share: 255 keeps the pixel, 0 gives the colour.
KO_INLINE_BODY void MixWithColourBody(Pixels pixels, ColourMix colour) {
    const size_t count = pixels.Count();
    uint8_t *bytes = pixels.bits;
    size_t i = 0;
#if defined(__SSE2__)
    using sse2::LaneConstants, sse2::Load, sse2::Store;
    // koShadeColors(c, v, w) as (v * channelShare + colourTerm) >> 8; the end
    // weights as shares of 256 so they come out exact.
    const ShadeShares shares = ShadeSharesOf(colour.weight);  // the colour's, the pixel's
    const auto channelShare = static_cast<int32_t>(shares.second);
    auto colourTerm = [&](int32_t t) { return static_cast<int32_t>(shares.first) * t; };
    // Share 256 with term 0 carries the fourth byte through unchanged.
    const __m128i channelShares = LaneConstants(channelShare, channelShare, channelShare, 256);
    const __m128i colourTerms = LaneConstants(colourTerm(colour.blue), colourTerm(colour.green), colourTerm(colour.red), 0);
    const __m128i zero = _mm_setzero_si128();
    // Sums reach at most 65280, so they fit unsigned 16-bit lanes, but the shift must be logical:
    // colour 200 and pixel 50 at weight 100 sum to 36000, giving 140.
    auto mix = [&](__m128i lanes) {
        return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(lanes, channelShares), colourTerms), 8);
    };
    for (; i < count - count % 4; i += 4) {
        uint8_t *p = bytes + i * 4;
        const __m128i v = Load(p);
        Store(p, _mm_packus_epi16(mix(_mm_unpacklo_epi8(v, zero)), mix(_mm_unpackhi_epi8(v, zero))));
    }
#endif
    for (; i < count; ++i) {
        uint8_t *p = bytes + i * 4;
        p[0] = static_cast<uint8_t>(koShadeColors(colour.blue, p[0], colour.weight));
        p[1] = static_cast<uint8_t>(koShadeColors(colour.green, p[1], colour.weight));
        p[2] = static_cast<uint8_t>(koShadeColors(colour.red, p[2], colour.weight));
    }
}

}  // namespace

KO_KERNEL_ON_EVERY_TIER(MixWithColour, MixWithColourBody, (Pixels pixels, ColourMix colour), (pixels, colour))

void MixWithColour(Pixels pixels, ColourMix colour) { ActiveKernels().mixWithColour(pixels, colour); }

}  // namespace ko
