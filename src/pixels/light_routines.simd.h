// The spot light's pixel routine: a disc of light cast on a square, its
// weights walked from the centre outward or computed per pixel.
#include <cmath>
#include <cstddef>

#include "colour.h"
#include "pixel_routines.h"
#include "numbers.h"
#include "light_routines.h"

namespace ko::KO_TIER_NAMESPACE {

namespace {

// koShadeColors(a, b, k) for a weight k of 0..255 and non-negative a, b,
// without branches.
[[gnu::always_inline]] inline int32_t Shade(int32_t a, int32_t b, int32_t k) {
    const int32_t mixed = ((255 - k) * a + k * b) >> 8;
    return k == 0 ? a : k == 255 ? b : mixed;
}

// One channel under the formula of the mode.  Modes other than 0 to 4 take
// mode 1's formula with their own amount and a factor of 0.0.
template <int Mode>
[[gnu::always_inline]] inline int32_t LitChannel(int32_t p, int32_t light, int32_t k, const SpotLight &s) {
    if constexpr (Mode == 0) {
        return Shade(p, light, k);
    } else if constexpr (Mode == 2) {
        return ClampChannel(Shade(p, light, k) + Shade(s.amount, light, k));
    } else if constexpr (Mode == 3) {
        return ClampChannel(p + k + Shade(s.amount, light, k) + s.amount);
    } else if constexpr (Mode == 4) {
        return ClampChannel(p + k + s.amount);
    } else {
        return ClampChannel(p + static_cast<int32_t>(k * s.factor) + Shade(s.amount, light, k));
    }
}

// Pixels first..first + count - 1 of a row, all lit, with their light
// weights.  Plain loops without branches, so they vectorise.
template <int Mode>
[[gnu::always_inline]] inline void LightSpan(uint32_t *pixels, const int32_t *weights, int count, const SpotLight &s) {
    for (int t = 0; t < count; ++t) {
        const int32_t k = weights[t];
        const uint32_t w = pixels[t];
        const auto blue = static_cast<uint32_t>(LitChannel<Mode>(static_cast<int32_t>(w & 0xFF), s.blue, k, s));
        const auto green = static_cast<uint32_t>(LitChannel<Mode>(static_cast<int32_t>((w >> 8) & 0xFF), s.green, k, s));
        const auto red = static_cast<uint32_t>(LitChannel<Mode>(static_cast<int32_t>((w >> 16) & 0xFF), s.red, k, s));
        pixels[t] = blue | green << 8 | red << 16 | (w & 0xFF000000u);
    }
}

KO_INLINE_BODY void LightPixels(uint32_t *pixels, const int32_t *weights, int count, const SpotLight &s) {
    switch (s.mode) {
    case 0: LightSpan<0>(pixels, weights, count, s); break;
    case 2: LightSpan<2>(pixels, weights, count, s); break;
    case 3: LightSpan<3>(pixels, weights, count, s); break;
    case 4: LightSpan<4>(pixels, weights, count, s); break;
    default: LightSpan<1>(pixels, weights, count, s); break;
    }
}

// Modes other than 0 and 2 add to each channel a term that depends only on
// the weight and the light, and clamp at 255: p + t clamped is p plus (t
// clamped) clamped, for p and t of 0 or more, so the light of a weight is a
// saturating byte addition of that weight's word.
bool LightIsAddition(const SpotLight &s) { return s.mode != 0 && s.mode != 2; }

template <int Mode>
uint32_t AddedWord(int32_t k, const SpotLight &s) {
    return static_cast<uint32_t>(LitChannel<Mode>(0, s.blue, k, s)) |
           static_cast<uint32_t>(LitChannel<Mode>(0, s.green, k, s)) << 8 |
           static_cast<uint32_t>(LitChannel<Mode>(0, s.red, k, s)) << 16;
}

uint32_t AddedWordOf(int32_t k, const SpotLight &s) {
    switch (s.mode) {
    case 3: return AddedWord<3>(k, s);
    case 4: return AddedWord<4>(k, s);
    default: return AddedWord<1>(k, s);
    }
}

// The blue, green and red bytes of two words added, each clamped at 255;
// the first word's fourth byte kept.
KO_INLINE_BODY uint32_t AddedBytes(uint32_t w, uint32_t a) {
    uint32_t out = w & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t sum = ((w >> shift) & 0xFF) + ((a >> shift) & 0xFF);
        out |= (sum > 255 ? 255 : sum) << shift;
    }
    return out;
}

KO_INLINE_BODY void AddLight(uint32_t *pixels, const int32_t *added, int count) {
    int t = 0;
#if defined(__SSE2__)
    for (; t + 4 <= count; t += 4) {
        auto *p = reinterpret_cast<__m128i *>(pixels + t);
        _mm_storeu_si128(p, _mm_adds_epu8(_mm_loadu_si128(p), _mm_loadu_si128(reinterpret_cast<const __m128i *>(added + t))));
    }
#endif
    for (; t < count; ++t) pixels[t] = AddedBytes(pixels[t], static_cast<uint32_t>(added[t]));
}

// Modes 0 and 2 mix each channel with the light: koShadeColors(p, light, k)
// as (p * first + light * second) >> 8 with the weight's shares of 256
// (ShadeSharesOf), and mode 2 adds the same mix of its amount, clamped.  An
// entry holds the two shares, first | second << 16.
uint32_t SharesWord(int32_t k) {
    const ShadeShares shares = ShadeSharesOf(k);
    return shares.first | shares.second << 16;
}

#if defined(__AVX2__)
// The same eight pixels at a time with AVX2.  Returns the pixels done.
template <bool AddAmount>
int ShadeLightAvx2(uint32_t *pixels, const int32_t *entries, int count, const SpotLight &s) {
    const __m256i lowHalves = _mm256_set1_epi32(0xFFFF), lowBytes = _mm256_set1_epi32(0x00FF00FF);
    const __m256i greenByte = _mm256_set1_epi32(0xFF00), fourth = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i blueRedLight = _mm256_set1_epi32(s.blue | s.red << 16), greenLight = _mm256_set1_epi32(s.green);
    const __m256i amounts = _mm256_set1_epi16(static_cast<short>(s.amount)), top = _mm256_set1_epi16(255);
    int t = 0;
    for (; t + 8 <= count; t += 8) {
        const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(entries + t));
        const __m256i firstLow = _mm256_and_si256(e, lowHalves), secondLow = _mm256_srli_epi32(e, 16);
        const __m256i first = _mm256_or_si256(firstLow, _mm256_slli_epi32(firstLow, 16));
        const __m256i second = _mm256_or_si256(secondLow, _mm256_slli_epi32(secondLow, 16));
        const __m256i lightBlueRed = _mm256_mullo_epi16(second, blueRedLight);
        const __m256i lightGreen = _mm256_mullo_epi16(second, greenLight);
        auto *p = reinterpret_cast<__m256i *>(pixels + t);
        const __m256i v = _mm256_loadu_si256(p);
        __m256i blueRed = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(_mm256_and_si256(v, lowBytes), first), lightBlueRed), 8);
        __m256i green =
            _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_srli_epi16(v, 8), first), lightGreen), 8);
        if constexpr (AddAmount) {
            const __m256i amountPart = _mm256_mullo_epi16(first, amounts);
            blueRed = _mm256_min_epi16(
                _mm256_add_epi16(blueRed, _mm256_srli_epi16(_mm256_add_epi16(amountPart, lightBlueRed), 8)), top);
            green = _mm256_min_epi16(
                _mm256_add_epi16(green, _mm256_srli_epi16(_mm256_add_epi16(amountPart, lightGreen), 8)), top);
        }
        const __m256i colour = _mm256_or_si256(blueRed, _mm256_and_si256(_mm256_slli_epi16(green, 8), greenByte));
        _mm256_storeu_si256(p, _mm256_or_si256(colour, _mm256_and_si256(v, fourth)));
    }
    return t;
}
#endif

// With SSE2, four pixels at a time in 16-bit lanes: blue and red where they
// are, green (and the fourth byte, dropped) shifted down by 8; every sum of
// products is below 65536.
template <bool AddAmount>
KO_INLINE_BODY void ShadeLight(uint32_t *pixels, const int32_t *entries, int count, const SpotLight &s) {
    int t = 0;
#if defined(__AVX2__)
    t = ShadeLightAvx2<AddAmount>(pixels, entries, count, s);
#endif
#if defined(__SSE2__)
    const __m128i lowHalves = _mm_set1_epi32(0xFFFF), lowBytes = _mm_set1_epi32(0x00FF00FF);
    const __m128i greenByte = _mm_set1_epi32(0xFF00), fourth = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i blueRedLight = _mm_set1_epi32(s.blue | s.red << 16), greenLight = _mm_set1_epi32(s.green);
    const __m128i amounts = _mm_set1_epi16(static_cast<short>(s.amount)), top = _mm_set1_epi16(255);
    for (; t + 4 <= count; t += 4) {
        const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i *>(entries + t));
        const __m128i firstLow = _mm_and_si128(e, lowHalves), secondLow = _mm_srli_epi32(e, 16);
        const __m128i first = _mm_or_si128(firstLow, _mm_slli_epi32(firstLow, 16));
        const __m128i second = _mm_or_si128(secondLow, _mm_slli_epi32(secondLow, 16));
        const __m128i lightBlueRed = _mm_mullo_epi16(second, blueRedLight), lightGreen = _mm_mullo_epi16(second, greenLight);
        auto *p = reinterpret_cast<__m128i *>(pixels + t);
        const __m128i v = _mm_loadu_si128(p);
        __m128i blueRed = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(v, lowBytes), first), lightBlueRed), 8);
        __m128i green = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_srli_epi16(v, 8), first), lightGreen), 8);
        if constexpr (AddAmount) {
            const __m128i amountPart = _mm_mullo_epi16(first, amounts);
            blueRed = _mm_min_epi16(_mm_add_epi16(blueRed, _mm_srli_epi16(_mm_add_epi16(amountPart, lightBlueRed), 8)), top);
            green = _mm_min_epi16(_mm_add_epi16(green, _mm_srli_epi16(_mm_add_epi16(amountPart, lightGreen), 8)), top);
        }
        const __m128i colour = _mm_or_si128(blueRed, _mm_and_si128(_mm_slli_epi16(green, 8), greenByte));
        _mm_storeu_si128(p, _mm_or_si128(colour, _mm_and_si128(v, fourth)));
    }
#endif
    const auto light = static_cast<uint32_t>(s.blue | s.green << 8 | s.red << 16);
    const uint32_t amount = static_cast<uint32_t>(s.amount) * 0x010101u;
    for (; t < count; ++t) {
        const auto entry = static_cast<uint32_t>(entries[t]);
        const ShadeShares shares{entry & 0xFFFF, entry >> 16};
        const uint32_t w = pixels[t], mixed = (w & 0xFF000000u) | ShadeWords(w, light, shares);
        pixels[t] = AddAmount ? AddedBytes(mixed, ShadeWords(amount, light, shares)) : mixed;
    }
}

// What a pixel of weight k gets: the word its weight adds, or the shares
// of its mix.
int32_t EntryOf(int32_t k, const SpotLight &s) {
    return static_cast<int32_t>(LightIsAddition(s) ? AddedWordOf(k, s) : SharesWord(k));
}

// A span of lit pixels with one entry per pixel.
KO_INLINE_BODY void LightEntries(uint32_t *pixels, const int32_t *entries, int count, const SpotLight &s) {
    if (LightIsAddition(s)) {
        AddLight(pixels, entries, count);
    } else if (s.mode == 2) {
        ShadeLight<true>(pixels, entries, count, s);
    } else {
        ShadeLight<false>(pixels, entries, count, s);
    }
}

// The light weight of a lit pixel: (1.0 - sqrt(d2) / radius) * intensity,
// truncated.  Every step is monotonic, so the weight never grows with d2.
int32_t Weight(int64_t d2, const SpotLight &s) {
    return static_cast<int32_t>((1.0 - std::sqrt(static_cast<double>(d2)) / s.radius) * s.intensity);
}

// For each weight k, the largest d2 below radius^2 whose weight is at least
// k (-1 if none).  The weight of any d2 is then the largest k whose limit
// reaches it, found by walking: no square root per pixel, the same values.
struct WeightLimits {
    int64_t limit[256];
    int32_t top;  // the intensity: the weight at d2 = 0
};

WeightLimits LimitsOf(const SpotLight &s, int64_t r2) {
    WeightLimits limits{};
    limits.top = s.intensity;
    for (int32_t k = 0; k <= s.intensity; ++k) {
        int64_t low = -1, high = r2 - 1;  // Weight(low) >= k holds (or low is -1); find the last such d2
        while (low < high) {
            const int64_t middle = low + (high - low + 1) / 2;
            if (Weight(middle, s) >= k) {
                low = middle;
            } else {
                high = middle - 1;
            }
        }
        limits.limit[k] = low;
    }
    return limits;
}

// The largest j >= 0 with j * j < limit (limit >= 1).
int64_t LargestBelow(int64_t limit) {
    auto j = static_cast<int64_t>(std::sqrt(static_cast<double>(limit)));
    while (j > 0 && j * j >= limit) --j;
    while ((j + 1) * (j + 1) < limit) ++j;
    return j;
}


// bound[k] = the largest j >= 0 with j * j <= limit[k] - i2, or -1.  The
// rooms stay below 2^24 here, so a float holds them exactly and its square
// root is within one of the integer square root; the corrections settle it.
// Built without errno (the library never reads it), the square root is the
// instruction alone and the loop vectorises.
KO_INLINE_BODY void BoundsForRow(const int32_t *limit, int count, int32_t i2, int32_t *bound) {
    for (int k = 0; k < count; ++k) {
        const int32_t room = limit[k] - i2;
        const int32_t below = room >> 31;  // -1 where there is no room, else 0
        const int32_t reachable = room & ~below;
        int32_t b = static_cast<int32_t>(std::sqrt(static_cast<float>(reachable)));
        b -= b * b > reachable;
        b += (b + 1) * (b + 1) <= reachable;
        bound[k] = b | below;  // b is 0 where there is no room
    }
}

// Slack after the last column of a row's entries: each weight's run is
// written eight entries at a time, and what a run writes past its end the
// next (lower) weight's run writes again.
constexpr int kEntrySlack = 8;

// The part of the square the buffer holds: square rows [row0, row0 + rows)
// and columns [column0, column0 + columns).
struct LightWindow {
    int64_t row0, rows, column0, columns;
};

// A span of the square's row (its columns first..first + count - 1, the
// entries of those columns from `entries`) lit where the window holds it.
KO_INLINE_BODY void LightSpan(uint32_t *row, const LightWindow &w, int64_t first, const int32_t *entries,
                              int64_t count, const SpotLight &s) {
    const int64_t from = first > w.column0 ? first : w.column0;
    const int64_t end = first + count < w.column0 + w.columns ? first + count : w.column0 + w.columns;
    if (from >= end) return;
    LightEntries(row + (from - w.column0), entries + (from - first), static_cast<int>(end - from), s);
}

// Each row's entries from the limits: the weight of column |j| is the
// largest k whose bound reaches it.
KO_INLINE_BODY void CastWalkedLight(Pixels square, const SpotLight &s, int64_t r2, const LightWindow &w) {
    const WeightLimits limits = LimitsOf(s, r2);
    int32_t limit[256];  // below r2 <= 2^24
    int32_t entry[256];  // what a pixel of weight k gets
    for (int32_t k = 0; k <= limits.top; ++k) {
        limit[k] = static_cast<int32_t>(limits.limit[k]);
        entry[k] = EntryOf(k, s);
    }
    int32_t bound[257];
    bound[limits.top + 1] = -1;
    int32_t right[kLargestWalkedRadius + kEntrySlack], left[kLargestWalkedRadius];
    // Rows i and -i have the same entries: each is worked out once (row
    // -radius has no lit pixel: i * i = radius^2 is never below it).
    for (int32_t a = 0; a < s.radius; ++a) {
        const int64_t lower = s.radius - a, upper = s.radius + a;  // the square's rows -a and a
        const bool lowerSeen = lower >= w.row0 && lower < w.row0 + w.rows;
        const bool upperSeen = upper >= w.row0 && upper < w.row0 + w.rows;
        if (!lowerSeen && !upperSeen) continue;
        BoundsForRow(limit, limits.top + 1, a * a, bound);
        const int32_t reach = bound[0];  // limit[0] = r2 - 1: every lit column
        if (reach < 0) continue;
        for (int32_t k = limits.top; k >= 0; --k) {
            const int32_t value = entry[k];
            for (int32_t j = bound[k + 1] + 1; j <= bound[k]; j += kEntrySlack) {
                for (int m = 0; m < kEntrySlack; ++m) right[j + m] = value;
            }
        }
        const auto count = static_cast<int>(reach);
        for (int t = 0; t < count; ++t) left[t] = right[count - t];  // columns -reach..-1
        for (int32_t i = a; ; i = -a) {
            const int64_t at = s.radius + i;
            if (at >= w.row0 && at < w.row0 + w.rows) {
                auto *row = reinterpret_cast<uint32_t *>(square.Row(static_cast<int>(at - w.row0)));
                LightSpan(row, w, s.radius, right, count + 1, s);
                LightSpan(row, w, s.radius - count, left, count, s);
            }
            if (i <= 0) break;
        }
    }
}

KO_INLINE_BODY void CastComputedLight(Pixels square, const SpotLight &s, int64_t r2, const LightWindow &w) {
    constexpr int kChunk = 256;
    int32_t weights[kChunk];
    for (int64_t at = w.row0; at < w.row0 + w.rows; ++at) {
        const int64_t i = at - s.radius, i2 = i * i;
        if (i2 >= r2) continue;
        const auto reach = LargestBelow(r2 - i2);
        // The lit columns -reach..reach that the window holds.
        const int64_t first = -reach > w.column0 - s.radius ? -reach : w.column0 - s.radius;
        const int64_t last = reach < w.column0 + w.columns - 1 - s.radius ? reach : w.column0 + w.columns - 1 - s.radius;
        auto *row = reinterpret_cast<uint32_t *>(square.Row(static_cast<int>(at - w.row0)));
        for (int64_t start = first; start <= last; start += kChunk) {
            const int count = static_cast<int>(last - start + 1 < kChunk ? last - start + 1 : kChunk);
            for (int t = 0; t < count; ++t) {
                const int64_t j = start + t;
                weights[t] = Weight(i2 + j * j, s);
            }
            LightPixels(row + (s.radius + start - w.column0), weights, count, s);
        }
    }
}

}  // namespace

// Rows i = -radius..radius - 1 (memory rows 0..2 radius - 1); in each, the
// pixels with d2 = i * i + j * j strictly below radius * radius: one span
// of columns, -reach..reach.  Squares are 64-bit: no overflow for any radius.
// A windowed buffer holds only a part of the square: only that part is lit.
KO_INLINE_BODY void CastLightBody(Pixels square, const SpotLight &s, int32_t largestWalkedRadius) {
    if (!square.bits || s.radius <= 0 || square.width <= 0 || square.height <= 0) return;
    const int64_t side = 2 * static_cast<int64_t>(s.radius);
    const LightWindow w = s.windowed ? LightWindow{s.firstRow, square.height, s.firstColumn, square.width}
                                     : LightWindow{0, side, 0, side};
    if (w.row0 < 0 || w.column0 < 0 || w.row0 + square.height > side || w.column0 + square.width > side ||
        (!s.windowed && (square.width != side || square.height != side)))
        return;
    const int64_t r2 = static_cast<int64_t>(s.radius) * s.radius;
    if (s.radius <= largestWalkedRadius && s.radius <= kLargestWalkedRadius) {
        CastWalkedLight(square, s, r2, w);
    } else {
        CastComputedLight(square, s, r2, w);
    }
}

KO_ROUTINE_FROM(CastLight, CastLightBody)


}  // namespace ko::KO_TIER_NAMESPACE
