#include "colour_mix.h"

#include <cstddef>

#include "colour.h"

#include "sse2.h"

namespace ko {

void MixWithColour(Pixels pixels, ColourMix colour) {
    const size_t count = pixels.bits && pixels.width > 0 && pixels.height > 0
                             ? static_cast<size_t>(pixels.width) * static_cast<size_t>(pixels.height)
                             : 0;
    uint8_t *bytes = pixels.bits;
    size_t i = 0;
#if defined(__SSE2__)
    using sse2::LaneConstants, sse2::Load, sse2::Store;
    // koShadeColors(c, v, w) as (v * channelShare + colourTerm) >> 8; the end
    // weights as shares of 256 so they come out exact.
    const int32_t w = colour.weight;
    const int32_t channelShare = w == 0 ? 0 : w == 255 ? 256 : w;
    auto colourTerm = [w](int32_t t) { return w == 0 ? t * 256 : w == 255 ? 0 : (255 - w) * t; };
    const __m128i channelShares = LaneConstants(channelShare, channelShare, channelShare, 256);
    const __m128i colourTerms = LaneConstants(colourTerm(colour.blue), colourTerm(colour.green), colourTerm(colour.red), 0);
    const __m128i zero = _mm_setzero_si128();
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

}  // namespace ko
