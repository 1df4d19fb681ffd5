// The keyed and blended blits' pixel routines: the layer keyed out, its key
// pixels blended, or the whole layer blended over the background.
#include "blend_routines.h"

#include <cstddef>

#include "colour.h"
#include "pixel_routines.h"
#include "numbers.h"
#include "sse2.h"

namespace ko {

namespace {

uint32_t *Words(const Pixels &pixels) { return reinterpret_cast<uint32_t *>(pixels.bits); }

#if defined(__SSE2__)
// Both buffers of a blit fetched ahead of pixel `at`.  Always inlined, as
// PrefetchAhead is, or GCC drops the call.
[[gnu::always_inline]] inline void FetchAhead(const uint32_t *background, const uint32_t *layer, size_t at) {
    sse2::PrefetchAhead(layer + at);
    sse2::PrefetchAhead(background + at);
}
#endif

#if defined(__SSE2__)
// Four pixels at a time with SSE2 (every build has it): koShadeColors in
// 16-bit lanes, and the key test as a 32-bit compare of the colour bytes.  The scalar loops after each
// vector loop state the same arithmetic and finish every run.
struct FourPixels {
    __m128i colours = _mm_set1_epi32(0x00FFFFFF);
    __m128i key;
    __m128i firstShares, secondShares;
    __m128i keyBlueRed, keyGreen;  // the key's channels times the first share
    FourPixels(uint32_t keyWord, ShadeShares shares)
        : key(_mm_set1_epi32(static_cast<int>(keyWord))),
          firstShares(_mm_set1_epi16(static_cast<short>(shares.first))),
          secondShares(_mm_set1_epi16(static_cast<short>(shares.second))),
          keyBlueRed(_mm_mullo_epi16(_mm_and_si128(key, _mm_set1_epi32(0x00FF00FF)), firstShares)),
          keyGreen(_mm_mullo_epi16(_mm_srli_epi16(key, 8), firstShares)) {}

    __m128i Load(const uint32_t *words) const { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(words)); }
    static void Store(uint32_t *words, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(words), v); }
    __m128i IsKey(__m128i layer) const { return _mm_cmpeq_epi32(_mm_and_si128(layer, colours), key); }
    static __m128i Choose(__m128i mask, __m128i yes, __m128i no) {
        return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
    }
    // ShadeWords on four pixels: the colour bytes, fourth byte 0.  Blue and
    // red are taken in the 16-bit lanes where they are, green shifted down
    // by 8; the products' sums stay below 65536.
    __m128i Shade(__m128i first, __m128i second) const {
        return ShadeFrom(_mm_mullo_epi16(_mm_and_si128(first, _mm_set1_epi32(0x00FF00FF)), firstShares),
                         _mm_mullo_epi16(_mm_srli_epi16(first, 8), firstShares), second);
    }
    // Shade(layer, second) where the layer's colour bytes are the key's: the
    // key's products are the same for every pixel, so only the second
    // pixel's channels are multiplied.
    __m128i ShadeOverKey(__m128i second) const { return ShadeFrom(keyBlueRed, keyGreen, second); }
    __m128i Fourth(__m128i v) const { return _mm_andnot_si128(colours, v); }

    // The first pixel's products with its share, blue and red in one vector
    // and green in the other, added to the second's.
    __m128i ShadeFrom(__m128i firstBlueRed, __m128i firstGreen, __m128i second) const {
        const __m128i lowBytes = _mm_set1_epi32(0x00FF00FF), green = _mm_set1_epi32(0x0000FF00);
        const __m128i blueRed =
            _mm_srli_epi16(_mm_add_epi16(firstBlueRed, _mm_mullo_epi16(_mm_and_si128(second, lowBytes), secondShares)), 8);
        const __m128i greenOnly =
            _mm_and_si128(_mm_add_epi16(firstGreen, _mm_mullo_epi16(_mm_srli_epi16(second, 8), secondShares)), green);
        return _mm_or_si128(blueRed, greenOnly);
    }
};
#endif

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// Eight pixels at a time with AVX2.  koShadeColors takes each pixel's
// channels in two 16-bit lane pairs without any shuffle: blue and red where
// they are, green and the fourth byte shifted down by 8; the products' sums
// stay below 65536, blue and red are shifted back down, green is already in
// its lanes' high byte.  Each loop returns the pixels done.
struct EightPixels {
    __m256i colours, all, key, lowBytes, green, firstShares, secondShares;
    __m256i keyBlueRed, keyGreen;  // the key's channels times the first share
    KO_TIER_AVX2 EightPixels(uint32_t keyWord, ShadeShares shares)
        : colours(_mm256_set1_epi32(0x00FFFFFF)),
          all(_mm256_set1_epi32(-1)),
          key(_mm256_set1_epi32(static_cast<int>(keyWord))),
          lowBytes(_mm256_set1_epi32(0x00FF00FF)),
          green(_mm256_set1_epi32(0x0000FF00)),
          firstShares(_mm256_set1_epi16(static_cast<short>(shares.first))),
          secondShares(_mm256_set1_epi16(static_cast<short>(shares.second))),
          keyBlueRed(_mm256_mullo_epi16(_mm256_and_si256(key, lowBytes), firstShares)),
          keyGreen(_mm256_mullo_epi16(_mm256_srli_epi16(key, 8), firstShares)) {}

    KO_INLINE_BODY KO_TIER_AVX2 static __m256i Load(const uint32_t *words) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(words));
    }
    KO_INLINE_BODY KO_TIER_AVX2 static void Store(uint32_t *words, __m256i v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(words), v);
    }
    KO_INLINE_BODY KO_TIER_AVX2 __m256i IsKey(__m256i layer) const {
        return _mm256_cmpeq_epi32(_mm256_and_si256(layer, colours), key);
    }
    // The colour bytes of ShadeWords(first, second), fourth byte 0.
    KO_INLINE_BODY KO_TIER_AVX2 __m256i Shade(__m256i first, __m256i second) const {
        return ShadeFrom(_mm256_mullo_epi16(_mm256_and_si256(first, lowBytes), firstShares),
                         _mm256_mullo_epi16(_mm256_srli_epi16(first, 8), firstShares), second);
    }
    // Shade(layer, second) where the layer's colour bytes are the key's (see
    // FourPixels::ShadeOverKey).
    KO_INLINE_BODY KO_TIER_AVX2 __m256i ShadeOverKey(__m256i second) const {
        return ShadeFrom(keyBlueRed, keyGreen, second);
    }
    KO_INLINE_BODY KO_TIER_AVX2 __m256i ShadeFrom(__m256i firstBlueRed, __m256i firstGreen, __m256i second) const {
        const __m256i blueRed = _mm256_srli_epi16(
            _mm256_add_epi16(firstBlueRed, _mm256_mullo_epi16(_mm256_and_si256(second, lowBytes), secondShares)), 8);
        const __m256i greenOnly = _mm256_and_si256(
            _mm256_add_epi16(firstGreen, _mm256_mullo_epi16(_mm256_srli_epi16(second, 8), secondShares)), green);
        return _mm256_or_si256(blueRed, greenOnly);
    }
};

// Keyed pixels of the layer take the background's colour bytes (Mix
// false) or their mix with them, and keep their own fourth byte.
template <bool Mix>
KO_TIER_AVX2 size_t KeyedIntoLayerAvx2(const uint32_t *background, uint32_t *layer, size_t count, uint32_t key,
                                       ShadeShares shares) {
    const EightPixels eight(key, shares);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        FetchAhead(background, layer, i);
        const __m256i l = EightPixels::Load(layer + i);
        const __m256i isKey = eight.IsKey(l);
        if (_mm256_testz_si256(isKey, isKey)) continue;  // no keyed pixel: the layer stays
        const __m256i b = EightPixels::Load(background + i);
        const __m256i keyed = _mm256_and_si256(isKey, eight.colours);
        EightPixels::Store(layer + i, _mm256_blendv_epi8(l, Mix ? eight.ShadeOverKey(b) : b, keyed));
    }
    return i;
}

KO_TIER_AVX2 size_t BlendLayerAvx2(const uint32_t *background, uint32_t *layer, size_t count, uint32_t key,
                                   ShadeShares shares) {
    const EightPixels eight(key, shares);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        FetchAhead(background, layer, i);
        const __m256i l = EightPixels::Load(layer + i), b = EightPixels::Load(background + i);
        const __m256i isKey = eight.IsKey(l);
        // Every pixel keyed (a text layer's white, say): the background's colours alone.
        const __m256i colour =
            _mm256_testc_si256(isKey, eight.all) ? b : _mm256_blendv_epi8(eight.Shade(b, l), b, isKey);
        EightPixels::Store(layer + i, _mm256_blendv_epi8(l, colour, eight.colours));
    }
    return i;
}
#endif

template <CpuTier Tier>
KO_INLINE_BODY void KeyOutWords(const uint32_t *background, uint32_t *layer, size_t count, uint32_t key) {
    size_t i = 0;
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if constexpr (Tier != CpuTier::Baseline) i = KeyedIntoLayerAvx2<false>(background, layer, count, key, ShadeSharesOf(0));
#endif
#if defined(__SSE2__)
    if constexpr (Tier == CpuTier::Baseline) {
    const FourPixels four(key, ShadeSharesOf(0));
    for (; i + 4 <= count; i += 4) {
        FetchAhead(background, layer, i);
        const __m128i l = four.Load(layer + i);
        const __m128i isKey = four.IsKey(l);
        if (_mm_movemask_epi8(isKey) == 0) continue;  // no keyed pixel: the layer stays
        const __m128i b = four.Load(background + i);
        four.Store(layer + i, four.Choose(isKey, _mm_or_si128(four.Fourth(l), _mm_and_si128(b, four.colours)), l));
    }
    }
#endif
    for (; i < count; ++i) {
        const uint32_t l = layer[i];
        layer[i] = (l & 0x00FFFFFF) == key ? (l & 0xFF000000u) | (background[i] & 0x00FFFFFF) : l;
    }
}

template <CpuTier Tier>
KO_INLINE_BODY void BlendKeyWords(const uint32_t *background, uint32_t *layer, size_t count, uint32_t key,
                                  ShadeShares shares) {
    size_t i = 0;
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if constexpr (Tier != CpuTier::Baseline) i = KeyedIntoLayerAvx2<true>(background, layer, count, key, shares);
#endif
#if defined(__SSE2__)
    if constexpr (Tier == CpuTier::Baseline) {
    const FourPixels four(key, shares);
    for (; i + 4 <= count; i += 4) {
        FetchAhead(background, layer, i);
        const __m128i l = four.Load(layer + i);
        const __m128i isKey = four.IsKey(l);
        if (_mm_movemask_epi8(isKey) == 0) continue;  // no keyed pixel: the layer stays
        // A keyed pixel's colour bytes are the key's and the key's fourth
        // byte is 0, so XORing key ^ shade into it leaves the shade beside
        // the pixel's own fourth byte.
        const __m128i shade = four.ShadeOverKey(four.Load(background + i));
        four.Store(layer + i, _mm_xor_si128(l, _mm_and_si128(isKey, _mm_xor_si128(four.key, shade))));
    }
    }
#endif
    for (; i < count; ++i) {
        const uint32_t l = layer[i];
        layer[i] = (l & 0x00FFFFFF) == key ? (l & 0xFF000000u) | ShadeWords(l, background[i], shares) : l;
    }
}

template <CpuTier Tier>
KO_INLINE_BODY void BlendLayerWords(const uint32_t *background, uint32_t *layer, size_t count, uint32_t key,
                                    ShadeShares shares) {
    size_t i = 0;
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if constexpr (Tier != CpuTier::Baseline) i = BlendLayerAvx2(background, layer, count, key, shares);
#endif
#if defined(__SSE2__)
    if constexpr (Tier == CpuTier::Baseline) {
    const FourPixels four(key, shares);
    // Four pixels over the background's, each keyed one (a text layer's
    // white, say) taking the background's colours alone.  In a run where
    // every pixel or none is keyed, the other half of the work is left out.
    enum class Keyed { None, Some, All };
    auto blendFour = [&](size_t at, Keyed keyed) {
        const __m128i l = four.Load(layer + at), b = four.Load(background + at);
        const __m128i backgroundColour = _mm_and_si128(b, four.colours);
        __m128i colour = backgroundColour;
        if (keyed == Keyed::Some) {
            colour = four.Choose(four.IsKey(l), backgroundColour, four.Shade(b, l));
        } else if (keyed == Keyed::None) {
            colour = four.Shade(b, l);
        }
        four.Store(layer + at, _mm_or_si128(four.Fourth(l), colour));
    };
    // Eight vectors a step, the keying tested over the run of 32 pixels:
    // a picture's runs mostly have no keyed pixel, a text layer's all or a few.
    for (; i + 32 <= count; i += 32) {
        for (size_t line = 0; line < 32; line += 16) FetchAhead(background, layer, i + line);
        __m128i all = four.IsKey(four.Load(layer + i)), any = all;
        for (size_t v = 4; v < 32; v += 4) {
            const __m128i isKey = four.IsKey(four.Load(layer + i + v));
            all = _mm_and_si128(all, isKey);
            any = _mm_or_si128(any, isKey);
        }
        // Each case its own loop, so that the compiler drops the others' work.
        if (_mm_movemask_epi8(all) == 0xFFFF) {
            for (size_t v = 0; v < 32; v += 4) blendFour(i + v, Keyed::All);
        } else if (_mm_movemask_epi8(any) == 0) {
            for (size_t v = 0; v < 32; v += 4) blendFour(i + v, Keyed::None);
        } else {
            for (size_t v = 0; v < 32; v += 4) blendFour(i + v, Keyed::Some);
        }
    }
    for (; i + 4 <= count; i += 4) blendFour(i, Keyed::Some);
    }
#endif
    for (; i < count; ++i) {
        const uint32_t l = layer[i], b = background[i];
        const uint32_t colour = (l & 0x00FFFFFF) == key ? b & 0x00FFFFFF : ShadeWords(b, l, shares);
        layer[i] = (l & 0xFF000000u) | colour;
    }
}

}  // namespace

template <CpuTier Tier>
KO_INLINE_BODY void KeyOutLayerBody(Pixels background, Pixels layer, COLORREF keyColor) {
    KeyOutWords<Tier>(Words(background), Words(layer), layer.Count(), KeyAsPixelWord(keyColor));
}

template <CpuTier Tier>
KO_INLINE_BODY void BlendKeyIntoBackgroundBody(Pixels background, Pixels layer, COLORREF keyColor, int32_t transparency) {
    BlendKeyWords<Tier>(Words(background), Words(layer), layer.Count(), KeyAsPixelWord(keyColor),
                  ShadeSharesOf(transparency));
}

template <CpuTier Tier>
KO_INLINE_BODY void BlendLayerOverBackgroundBody(Pixels background, Pixels layer, int32_t alpha, COLORREF keyColor) {
    // A negative key switches keying off.
    const uint32_t key = static_cast<int32_t>(keyColor) < 0 ? kNoPixel : KeyAsPixelWord(keyColor);
    BlendLayerWords<Tier>(Words(background), Words(layer), layer.Count(), key, ShadeSharesOf(alpha));
}

KO_KERNEL_ON_EVERY_TIER_BY_TIER(KeyOutLayer, KeyOutLayerBody)
KO_KERNEL_ON_EVERY_TIER_BY_TIER(BlendKeyIntoBackground, BlendKeyIntoBackgroundBody)
KO_KERNEL_ON_EVERY_TIER_BY_TIER(BlendLayerOverBackground, BlendLayerOverBackgroundBody)


}  // namespace ko
