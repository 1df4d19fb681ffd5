// The keyed and blended blits' pixel routines: the layer keyed out, its key
// pixels blended, or the whole layer blended over the background.
#include "blend_routines.h"

#include <cstddef>

#include "colour.h"
#include "lanes.h"
#include "pixel_routines.h"
#include "numbers.h"
#include "sse2.h"

namespace ko::KO_TIER_NAMESPACE {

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
    static constexpr size_t kCount = 4;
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
    static bool NoneSet(__m128i mask) { return _mm_movemask_epi8(mask) == 0; }
    // A shade (fourth byte 0) into the keyed pixels of `layer`.  A keyed
    // pixel's colour bytes are the key's and the key's fourth byte is 0, so
    // XORing key ^ shade into it leaves the shade beside its fourth byte.
    __m128i ShadeIntoKeyed(__m128i layer, __m128i isKey, __m128i shade) const {
        return _mm_xor_si128(layer, _mm_and_si128(isKey, _mm_xor_si128(key, shade)));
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

#if defined(__AVX2__)
// Eight pixels at a time with AVX2.  koShadeColors takes each pixel's
// channels in two 16-bit lane pairs without any shuffle: blue and red where
// they are, green and the fourth byte shifted down by 8; the products' sums
// stay below 65536, blue and red are shifted back down, green is already in
// its lanes' high byte.  Each loop returns the pixels done.
struct EightPixels {
    static constexpr size_t kCount = 8;
    __m256i colours, all, key, lowBytes, green, firstShares, secondShares;
    __m256i keyBlueRed, keyGreen;  // the key's channels times the first share
    EightPixels(uint32_t keyWord, ShadeShares shares)
        : colours(_mm256_set1_epi32(0x00FFFFFF)),
          all(_mm256_set1_epi32(-1)),
          key(_mm256_set1_epi32(static_cast<int>(keyWord))),
          lowBytes(_mm256_set1_epi32(0x00FF00FF)),
          green(_mm256_set1_epi32(0x0000FF00)),
          firstShares(_mm256_set1_epi16(static_cast<short>(shares.first))),
          secondShares(_mm256_set1_epi16(static_cast<short>(shares.second))),
          keyBlueRed(_mm256_mullo_epi16(_mm256_and_si256(key, lowBytes), firstShares)),
          keyGreen(_mm256_mullo_epi16(_mm256_srli_epi16(key, 8), firstShares)) {}

    KO_INLINE_BODY static __m256i Load(const uint32_t *words) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(words));
    }
    KO_INLINE_BODY static void Store(uint32_t *words, __m256i v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(words), v);
    }
    KO_INLINE_BODY __m256i IsKey(__m256i layer) const {
        return _mm256_cmpeq_epi32(_mm256_and_si256(layer, colours), key);
    }
    KO_INLINE_BODY static __m256i Choose(__m256i mask, __m256i yes, __m256i no) {
        return _mm256_blendv_epi8(no, yes, mask);
    }
    KO_INLINE_BODY static bool NoneSet(__m256i mask) { return _mm256_testz_si256(mask, mask); }
    KO_INLINE_BODY __m256i ShadeIntoKeyed(__m256i layer, __m256i isKey, __m256i shade) const {
        return Choose(_mm256_and_si256(isKey, colours), shade, layer);
    }
    // The colour bytes of ShadeWords(first, second), fourth byte 0.
    KO_INLINE_BODY __m256i Shade(__m256i first, __m256i second) const {
        return ShadeFrom(_mm256_mullo_epi16(_mm256_and_si256(first, lowBytes), firstShares),
                         _mm256_mullo_epi16(_mm256_srli_epi16(first, 8), firstShares), second);
    }
    // Shade(layer, second) where the layer's colour bytes are the key's (see
    // FourPixels::ShadeOverKey).
    KO_INLINE_BODY __m256i ShadeOverKey(__m256i second) const {
        return ShadeFrom(keyBlueRed, keyGreen, second);
    }
    KO_INLINE_BODY __m256i ShadeFrom(__m256i firstBlueRed, __m256i firstGreen, __m256i second) const {
        const __m256i blueRed = _mm256_srli_epi16(
            _mm256_add_epi16(firstBlueRed, _mm256_mullo_epi16(_mm256_and_si256(second, lowBytes), secondShares)), 8);
        const __m256i greenOnly = _mm256_and_si256(
            _mm256_add_epi16(firstGreen, _mm256_mullo_epi16(_mm256_srli_epi16(second, 8), secondShares)), green);
        return _mm256_or_si256(blueRed, greenOnly);
    }
};

size_t BlendLayerAvx2(const uint32_t *background, uint32_t *layer, size_t count, uint32_t key,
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

#if defined(__SSE2__)
// Keyed pixels of the layer take the background's colour bytes (Mix
// false) or their mix with them, and keep their own fourth byte; Lanes
// is FourPixels, or EightPixels where the tier has AVX2.  Returns the
// pixels done.
template <class Lanes, bool Mix>
KO_INLINE_BODY size_t KeyedIntoLayer(const uint32_t *background, uint32_t *layer, size_t count, uint32_t key,
                                     ShadeShares shares) {
    const Lanes lanes(key, shares);
    size_t i = 0;
    for (; i + Lanes::kCount <= count; i += Lanes::kCount) {
        FetchAhead(background, layer, i);
        const auto l = lanes.Load(layer + i);
        const auto isKey = lanes.IsKey(l);
        if (Lanes::NoneSet(isKey)) continue;  // no keyed pixel: the layer stays
        const auto b = lanes.Load(background + i);
        if constexpr (Mix) {
            Lanes::Store(layer + i, lanes.ShadeIntoKeyed(l, isKey, lanes.ShadeOverKey(b)));
        } else {
            Lanes::Store(layer + i, Lanes::Choose(lanes::And(isKey, lanes.colours), b, l));
        }
    }
    return i;
}

// The widest lanes of the tier being built.
#if defined(__AVX2__)
using WidestPixels = EightPixels;
#else
using WidestPixels = FourPixels;
#endif
#endif

KO_INLINE_BODY void KeyOutWords(const uint32_t *background, uint32_t *layer, size_t count, uint32_t key) {
    size_t i = 0;
#if defined(__SSE2__)
    i = KeyedIntoLayer<WidestPixels, false>(background, layer, count, key, ShadeSharesOf(0));
#endif
    for (; i < count; ++i) {
        const uint32_t l = layer[i];
        layer[i] = (l & 0x00FFFFFF) == key ? (l & 0xFF000000u) | (background[i] & 0x00FFFFFF) : l;
    }
}

KO_INLINE_BODY void BlendKeyWords(const uint32_t *background, uint32_t *layer, size_t count, uint32_t key,
                                  ShadeShares shares) {
    size_t i = 0;
#if defined(__SSE2__)
    i = KeyedIntoLayer<WidestPixels, true>(background, layer, count, key, shares);
#endif
    for (; i < count; ++i) {
        const uint32_t l = layer[i];
        layer[i] = (l & 0x00FFFFFF) == key ? (l & 0xFF000000u) | ShadeWords(l, background[i], shares) : l;
    }
}

KO_INLINE_BODY void BlendLayerWords(const uint32_t *background, uint32_t *layer, size_t count, uint32_t key,
                                    ShadeShares shares) {
    size_t i = 0;
#if defined(__AVX2__)
    i = BlendLayerAvx2(background, layer, count, key, shares);
#elif defined(__SSE2__)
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
#endif
    for (; i < count; ++i) {
        const uint32_t l = layer[i], b = background[i];
        const uint32_t colour = (l & 0x00FFFFFF) == key ? b & 0x00FFFFFF : ShadeWords(b, l, shares);
        layer[i] = (l & 0xFF000000u) | colour;
    }
}

}  // namespace

KO_INLINE_BODY void KeyOutLayerBody(Pixels background, Pixels layer, COLORREF keyColor) {
    KeyOutWords(Words(background), Words(layer), layer.Count(), KeyAsPixelWord(keyColor));
}

KO_INLINE_BODY void BlendKeyIntoBackgroundBody(Pixels background, Pixels layer, COLORREF keyColor, int32_t transparency) {
    BlendKeyWords(Words(background), Words(layer), layer.Count(), KeyAsPixelWord(keyColor),
                  ShadeSharesOf(transparency));
}

KO_INLINE_BODY void BlendLayerOverBackgroundBody(Pixels background, Pixels layer, int32_t alpha, COLORREF keyColor) {
    // A negative key switches keying off.
    const uint32_t key = static_cast<int32_t>(keyColor) < 0 ? kNoPixel : KeyAsPixelWord(keyColor);
    BlendLayerWords(Words(background), Words(layer), layer.Count(), key, ShadeSharesOf(alpha));
}

KO_ROUTINE_FROM(KeyOutLayer, KeyOutLayerBody)
KO_ROUTINE_FROM(BlendKeyIntoBackground, BlendKeyIntoBackgroundBody)
KO_ROUTINE_FROM(BlendLayerOverBackground, BlendLayerOverBackgroundBody)


}  // namespace ko::KO_TIER_NAMESPACE
