#include "colour_mix.h"

#include <cstddef>

#include "colour.h"
#include "lanes.h"
#include "pixel_routines.h"

#include "sse2.h"

namespace ko::KO_TIER_NAMESPACE {
namespace {

KO_INLINE_BODY void MixWithColourBody(Pixels pixels, ColourMix colour) {
    const size_t count = pixels.Count();
    uint8_t *bytes = pixels.bits;
    size_t i = 0;
#if defined(__SSE2__)
    // koShadeColors(c, v, w) as (v * channelShare + colourTerm) >> 8 in four
    // 16-bit lanes a pixel (blue, green, red, fourth); the end weights as
    // shares of 256 so they come out exact, and the fourth byte's share 256.
    const ShadeShares shares = ShadeSharesOf(colour.weight);  // the colour's, the pixel's
    auto lanesOf = [](int32_t b, int32_t g, int32_t r, int32_t a) {
        return static_cast<uint64_t>(static_cast<uint16_t>(b)) | static_cast<uint64_t>(static_cast<uint16_t>(g)) << 16 |
               static_cast<uint64_t>(static_cast<uint16_t>(r)) << 32 | static_cast<uint64_t>(static_cast<uint16_t>(a)) << 48;
    };
    const auto channelShare = static_cast<int32_t>(shares.second), colourShare = static_cast<int32_t>(shares.first);
    const uint64_t channelShares = lanesOf(channelShare, channelShare, channelShare, 256);
    const uint64_t colourTerms = lanesOf(colourShare * colour.blue, colourShare * colour.green, colourShare * colour.red, 0);
    // The unpacks and packs work within 128-bit halves, so every pixel comes
    // back to its place.
    i = lanes::EachWidestInPlace(bytes, count, [&](auto v) {
        using namespace lanes;
        using V = decltype(v);
        auto mix = [&](V lanes) {
            return ShiftRight16<8>(Add16(MultiplyLow16(lanes, Splat64<V>(channelShares)), Splat64<V>(colourTerms)));
        };
        return NarrowSaturatedU8(mix(WidenLow8(v)), mix(WidenHigh8(v)));
    });
#endif
    for (; i < count; ++i) {
        uint8_t *p = bytes + i * 4;
        p[0] = static_cast<uint8_t>(koShadeColors(colour.blue, p[0], colour.weight));
        p[1] = static_cast<uint8_t>(koShadeColors(colour.green, p[1], colour.weight));
        p[2] = static_cast<uint8_t>(koShadeColors(colour.red, p[2], colour.weight));
    }
}

}  // namespace

KO_ROUTINE_FROM(MixWithColour, MixWithColourBody)


}  // namespace ko::KO_TIER_NAMESPACE
