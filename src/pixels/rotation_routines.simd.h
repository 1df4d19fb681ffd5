// The rotation's pixel routine: each background pixel of the square takes
// the layer pixel its turned position falls on, keyed and blended.
#include "rotation_routines.h"

#include <cmath>
#include <cstddef>

#include "colour.h"
#include "pixel_routines.h"
#include "blend_routines.h"
#include "numbers.h"

namespace ko::KO_TIER_NAMESPACE {

namespace {

// koShadeColors(D, L, alpha) on a background pixel, its fourth byte kept;
// the shares are the background's (first) and the layer's (second).
using Shares = ShadeShares;
inline uint32_t Blend(uint32_t d, uint32_t l, Shares s) { return (d & 0xFF000000u) | ShadeWords(d, l, s); }

// One memory row r: the row terms A = dy * sin and B = dy * cos are given,
// and so are the column terms dx * cos and dx * sin of columns first..end - 1
// (the same for every row, so worked out once).  Each column's source point
// is (dx * cos - A + h + 0.5, dx * sin + B + h + 0.5), summed left to right
// and truncated toward zero.  Index is the type that addresses the layer: 32
// bits hold every index of a square up to 65535 pixels wide.
//
// A row reads the layer along a slanted line that crosses into another
// layer row every few pixels, so past a few degrees it runs more streams
// than the hardware prefetchers follow and every layer line it meets first
// would be a miss.  The vector loops prefetch, for each pixel, the layer
// pixel about kPrefetchColumns columns further along the row: `ahead` is
// the address of layer index 0 moved by that step, as a number (a hint
// only; it may point anywhere).
constexpr int kPrefetchColumns = 64;
struct RowTerms {
    int n, half, first, end;
    const double *cosines, *sines;  // dx * cos and dx * sin from column `first` on
    double a, b;
    uintptr_t ahead = 0;
};

#if defined(__SSE2__)
// Prefetches the layer pixels `ahead` of the given indices.
inline void PrefetchAhead(uintptr_t ahead, const uint32_t *indices, int count) {
    for (int lane = 0; lane < count; ++lane)
        _mm_prefetch(reinterpret_cast<const char *>(ahead + static_cast<uintptr_t>(indices[lane]) * 4), _MM_HINT_T0);
}
#endif

template <typename Index>
[[gnu::always_inline]] inline void RotateRowWith(uint32_t *__restrict out, const uint32_t *__restrict layer,
                                                 const RowTerms &row, int from, uint32_t key, Shares shares) {
    const double h = row.half;
    const int n = row.n;
    for (int k = from; k < row.end; ++k) {
        // |sums| stay below 3n, far inside the int range for any n whose
        // buffer exists.
        const int sx = static_cast<int>(row.cosines[k - row.first] - row.a + h + 0.5);
        const int sy = static_cast<int>(row.sines[k - row.first] + row.b + h + 0.5);
        // Without branches, reading a clamped pixel for points outside.
        const bool inside = (static_cast<unsigned>(sx) < static_cast<unsigned>(n)) &
                            (static_cast<unsigned>(sy) < static_cast<unsigned>(n));
        const int cx = sx < 0 ? 0 : sx >= n ? n - 1 : sx, cy = sy < 0 ? 0 : sy >= n ? n - 1 : sy;
        const Index at = static_cast<Index>(cy) * static_cast<Index>(n) + static_cast<Index>(cx);
        const uint32_t l = layer[at];
        const uint32_t d = out[k];
        out[k] = (inside & ((l & 0x00FFFFFF) != key)) ? Blend(d, l, shares) : d;
    }
}

KO_INLINE_BODY void RotateRow(uint32_t *out, const uint32_t *layer, const RowTerms &row, int from, uint32_t key,
                              Shares shares) {
    RotateRowWith<uint32_t>(out, layer, row, from, key, shares);
}

KO_INLINE_BODY void RotateWideRow(uint32_t *out, const uint32_t *layer, const RowTerms &row, int from, uint32_t key,
                                  Shares shares) {
    RotateRowWith<size_t>(out, layer, row, from, key, shares);
}

#if defined(__SSE2__)
// ((terms - a) + h) + 0.5, or ((terms + a) + h) + 0.5, truncated, for four
// columns, two doubles at a time.
inline __m128i SourceCoordinates4(const double *terms, __m128d a, __m128d h, bool subtract) {
    const __m128d half = _mm_set1_pd(0.5);
    auto two = [&](const double *t) {
        const __m128d term = _mm_loadu_pd(t);
        const __m128d sum = subtract ? _mm_sub_pd(term, a) : _mm_add_pd(term, a);
        return _mm_cvttpd_epi32(_mm_add_pd(_mm_add_pd(sum, h), half));
    };
    return _mm_unpacklo_epi64(two(terms), two(terms + 2));
}

// The row with SSE2, four columns at a time: the points as in the plain
// loop, each layer pixel read by an ordinary load (point 0 for lanes
// outside, which are not drawn); with Copy (alpha 255) a drawn pixel takes
// the layer's colour, otherwise the blend is in 16-bit lane pairs.  Returns
// the column reached.
template <bool Copy>
int RotateRowSse2(uint32_t *out, const uint32_t *layer, const RowTerms &row, uint32_t key, Shares shares) {
    const __m128d a2 = _mm_set1_pd(row.a), b2 = _mm_set1_pd(row.b), h2 = _mm_set1_pd(row.half);
    const __m128i signBit = _mm_set1_epi32(static_cast<int>(0x80000000u));
    const __m128i nFlipped = _mm_set1_epi32(static_cast<int>(static_cast<uint32_t>(row.n) ^ 0x80000000u));
    const __m128i n4 = _mm_set1_epi32(row.n);
    const __m128i colours = _mm_set1_epi32(0x00FFFFFF), key4 = _mm_set1_epi32(static_cast<int>(key));
    const __m128i lowBytes = _mm_set1_epi32(0x00FF00FF), greenByte = _mm_set1_epi32(0x0000FF00);
    const __m128i backgroundShare = _mm_set1_epi16(static_cast<short>(shares.first));
    const __m128i layerShare = _mm_set1_epi16(static_cast<short>(shares.second));
    // 0 <= s < n as one unsigned compare, made signed by flipping the top bits.
    auto within = [&](__m128i s) { return _mm_cmpgt_epi32(nFlipped, _mm_xor_si128(s, signBit)); };
    int k = row.first;
    for (; k + 4 <= row.end; k += 4) {
        const double *cosines = row.cosines + (k - row.first), *sines = row.sines + (k - row.first);
        const __m128i sx = SourceCoordinates4(cosines, a2, h2, true);
        const __m128i sy = SourceCoordinates4(sines, b2, h2, false);
        const __m128i inside = _mm_and_si128(within(sx), within(sy));
        // sy * n + sx in 32 bits, by pmuludq on lanes 0 and 2, then 1 and 3;
        // lanes outside read pixel 0.
        const __m128i even = _mm_mul_epu32(sy, n4), odd = _mm_mul_epu32(_mm_srli_epi64(sy, 32), n4);
        const __m128i products = _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(3, 1, 2, 0)),
                                                    _mm_shuffle_epi32(odd, _MM_SHUFFLE(3, 1, 2, 0)));
        alignas(16) uint32_t at[4];
        _mm_store_si128(reinterpret_cast<__m128i *>(at), _mm_and_si128(_mm_add_epi32(products, sx), inside));
        PrefetchAhead(row.ahead, at, 4);
        auto pixel = [&](int lane) { return static_cast<int>(layer[at[lane]]); };
        const __m128i l = _mm_setr_epi32(pixel(0), pixel(1), pixel(2), pixel(3));
        const __m128i keyed = _mm_cmpeq_epi32(_mm_and_si128(l, colours), key4);
        // Drawn lanes take the colour bytes only: the fourth byte stays.
        const __m128i draw = _mm_and_si128(_mm_andnot_si128(keyed, inside), colours);
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(out + k));
        __m128i drawn = l;
        if constexpr (!Copy) {
            auto mix = [&](__m128i x, __m128i y) {
                return _mm_add_epi16(_mm_mullo_epi16(x, backgroundShare), _mm_mullo_epi16(y, layerShare));
            };
            const __m128i blueRed = _mm_srli_epi16(mix(_mm_and_si128(d, lowBytes), _mm_and_si128(l, lowBytes)), 8);
            const __m128i green = _mm_and_si128(mix(_mm_srli_epi16(d, 8), _mm_srli_epi16(l, 8)), greenByte);
            drawn = _mm_or_si128(blueRed, green);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + k),
                         _mm_or_si128(_mm_and_si128(draw, drawn), _mm_andnot_si128(draw, d)));
    }
    return k;
}
#endif

#if defined(__AVX2__)
// ((term - a) + h) + 0.5, or ((term + a) + h) + 0.5, truncated, for four
// columns.
inline __m128i SourceCoordinate4(const double *terms, __m256d a, __m256d h, bool subtract) {
    const __m256d term = _mm256_loadu_pd(terms);
    const __m256d sum = subtract ? _mm256_sub_pd(term, a) : _mm256_add_pd(term, a);
    return _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_add_pd(sum, h), _mm256_set1_pd(0.5)));
}

// The row with AVX2, eight columns at a time: the same doubles
// through the same operations in the same order as the plain loop.  With
// Copy (alpha 255) a drawn pixel takes the layer's colour; otherwise
// koShadeColors (alpha 1 to 254) from pmaddubsw.  Returns the column reached.
template <bool Copy>
int RotateRowAvx2(uint32_t *out, const uint32_t *layer, const RowTerms &row, uint32_t key,
                               Shares shares) {
    const __m256d a4 = _mm256_set1_pd(row.a), b4 = _mm256_set1_pd(row.b), h4 = _mm256_set1_pd(row.half);
    const __m256i lastIndex = _mm256_set1_epi32(row.n - 1);
    const __m256i n8 = _mm256_set1_epi32(row.n);
    const __m256i colours = _mm256_set1_epi32(0x00FFFFFF), key8 = _mm256_set1_epi32(static_cast<int>(key));
    // The mix as koShadeColors' sum of products from pmaddubsw: the shares
    // (each below 256, with alpha neither 0 nor 255) side by side as
    // unsigned bytes, each pair of a background and a layer byte as signed
    // bytes moved down by 128.  The sum, moved down by 128 * 255, stays
    // within 16 signed bits.
    const __m256i shareBytes = _mm256_set1_epi16(static_cast<short>(shares.first | shares.second << 8));
    const __m256i byteBias = _mm256_set1_epi8(static_cast<char>(0x80)), sumBias = _mm256_set1_epi16(128 * 255);
    int k = row.first;
    for (; k + 8 <= row.end; k += 8) {
        const double *cosines = row.cosines + (k - row.first), *sines = row.sines + (k - row.first);
        const __m256i sx = _mm256_setr_m128i(SourceCoordinate4(cosines, a4, h4, true),
                                             SourceCoordinate4(cosines + 4, a4, h4, true));
        const __m256i sy = _mm256_setr_m128i(SourceCoordinate4(sines, b4, h4, false),
                                             SourceCoordinate4(sines + 4, b4, h4, false));
        // 0 <= s < n: s is its own unsigned minimum with n - 1.
        const __m256i inside = _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_min_epu32(sx, lastIndex), sx),
                                                _mm256_cmpeq_epi32(_mm256_min_epu32(sy, lastIndex), sy));
        // Lanes outside the square read pixel 0, which is not drawn.  Plain
        // loads: a gather is far slower on many of the CPUs that have one.
        alignas(32) uint32_t at[8];
        _mm256_store_si256(reinterpret_cast<__m256i *>(at),
                           _mm256_and_si256(_mm256_add_epi32(_mm256_mullo_epi32(sy, n8), sx), inside));
        PrefetchAhead(row.ahead, at, 8);
        const __m256i l = _mm256_setr_epi32(static_cast<int>(layer[at[0]]), static_cast<int>(layer[at[1]]),
                                            static_cast<int>(layer[at[2]]), static_cast<int>(layer[at[3]]),
                                            static_cast<int>(layer[at[4]]), static_cast<int>(layer[at[5]]),
                                            static_cast<int>(layer[at[6]]), static_cast<int>(layer[at[7]]));
        const __m256i keyed = _mm256_cmpeq_epi32(_mm256_and_si256(l, colours), key8);
        // Drawn lanes take the colour bytes only: the fourth byte stays.
        const __m256i draw = _mm256_and_si256(_mm256_andnot_si256(keyed, inside), colours);
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(out + k));
        __m256i drawn = l;
        if constexpr (!Copy) {
            const __m256i dBytes = _mm256_xor_si256(d, byteBias), lBytes = _mm256_xor_si256(l, byteBias);
            auto mixed = [&](__m256i pairs) {
                return _mm256_srli_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(shareBytes, pairs), sumBias), 8);
            };
            drawn = _mm256_packus_epi16(mixed(_mm256_unpacklo_epi8(dBytes, lBytes)),
                                        mixed(_mm256_unpackhi_epi8(dBytes, lBytes)));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + k), _mm256_blendv_epi8(d, drawn, draw));
    }
    return k;
}
#endif

#if defined(__AVX512BW__)
KO_AVX512_WARNINGS_OFF

// ((term - a) + h) + 0.5, or ((term + a) + h) + 0.5, truncated, for eight
// columns.
inline __m256i SourceCoordinate(const double *terms, __m512d a, __m512d h, bool subtract) {
    const __m512d term = _mm512_loadu_pd(terms);
    const __m512d sum = subtract ? _mm512_sub_pd(term, a) : _mm512_add_pd(term, a);
    return _mm512_cvttpd_epi32(_mm512_add_pd(_mm512_add_pd(sum, h), _mm512_set1_pd(0.5)));
}

// The same row with AVX-512 gathers, sixteen columns at a time.
template <bool Copy>
int RotateRowGathering(uint32_t *out, const uint32_t *layer, const RowTerms &row, uint32_t key,
                                 Shares shares) {
    const __m512d a8 = _mm512_set1_pd(row.a), b8 = _mm512_set1_pd(row.b), h8 = _mm512_set1_pd(row.half);
    const __m512i n16 = _mm512_set1_epi32(row.n), zero = _mm512_setzero_si512();
    const __m512i colours = _mm512_set1_epi32(0x00FFFFFF), key16 = _mm512_set1_epi32(static_cast<int>(key));
    const __m512i lowBytes = _mm512_set1_epi32(0x00FF00FF), greenByte = _mm512_set1_epi32(0x0000FF00);
    const __m512i backgroundShare = _mm512_set1_epi16(static_cast<short>(shares.first));
    const __m512i layerShare = _mm512_set1_epi16(static_cast<short>(shares.second));
    int k = row.first;
    for (; k + 16 <= row.end; k += 16) {
        const double *cosines = row.cosines + (k - row.first), *sines = row.sines + (k - row.first);
        const __m512i sx = _mm512_inserti64x4(_mm512_castsi256_si512(SourceCoordinate(cosines, a8, h8, true)),
                                              SourceCoordinate(cosines + 8, a8, h8, true), 1);
        const __m512i sy = _mm512_inserti64x4(_mm512_castsi256_si512(SourceCoordinate(sines, b8, h8, false)),
                                              SourceCoordinate(sines + 8, b8, h8, false), 1);
        const __mmask16 inside = _mm512_cmplt_epu32_mask(sx, n16) & _mm512_cmplt_epu32_mask(sy, n16);
        // Lanes outside the square are masked off the gather: their index
        // is never used.
        const __m512i at = _mm512_add_epi32(_mm512_mullo_epi32(sy, n16), sx);
        alignas(64) uint32_t indices[16];
        _mm512_store_si512(indices, _mm512_maskz_mov_epi32(inside, at));
        PrefetchAhead(row.ahead, indices, 16);
        const __m512i l = _mm512_mask_i32gather_epi32(zero, inside, at, layer, 4);
        const __mmask16 draw = inside & _mm512_cmpneq_epi32_mask(_mm512_and_si512(l, colours), key16);
        const __m512i d = _mm512_loadu_si512(out + k);
        __m512i drawn = l;
        if constexpr (!Copy) {
            auto mix = [&](__m512i x, __m512i y) {
                return _mm512_add_epi16(_mm512_mullo_epi16(x, backgroundShare), _mm512_mullo_epi16(y, layerShare));
            };
            const __m512i blueRed =
                _mm512_srli_epi16(mix(_mm512_and_si512(d, lowBytes), _mm512_and_si512(l, lowBytes)), 8);
            const __m512i green = _mm512_and_si512(mix(_mm512_srli_epi16(d, 8), _mm512_srli_epi16(l, 8)), greenByte);
            drawn = _mm512_or_si512(blueRed, green);
        }
        // Drawn pixels take the colour bytes only: the fourth byte stays.
        _mm512_storeu_si512(out + k, _mm512_ternarylogic_epi32(_mm512_maskz_mov_epi32(draw, colours), drawn, d, 0xCA));
    }
    return k;
}
KO_AVX512_WARNINGS_ON
#endif

// The AVX2 and AVX-512 tiers' copies take their layer pixels 8 and 16
// at a time.  The columns go in strips whose terms dx * cos and dx * sin are
// worked out once for all rows.
KO_INLINE_BODY void RotateLayerBody(Pixels background, Pixels layer, const Rotation &rotation) {
    const int n = background.width;
    if (!background.bits || !layer.bits || n <= 0 || background.height != n) return;
    const int half = static_cast<int>(n * 0.5);
    const Shares shares = ShadeSharesOf(rotation.alpha);
    if (shares.second == 0) return;  // alpha 0: every drawn pixel keeps the background's colours
    const bool copy = shares.first == 0;
    const auto *layerWords = reinterpret_cast<const uint32_t *>(layer.bits);
    constexpr int kStripColumns = 256;
    const ptrdiff_t step = static_cast<ptrdiff_t>(std::lround(kPrefetchColumns * rotation.sine)) * n +
                           static_cast<ptrdiff_t>(std::lround(kPrefetchColumns * rotation.cosine));
    const uintptr_t ahead = reinterpret_cast<uintptr_t>(layerWords) + static_cast<uintptr_t>(step) * 4;
    double cosines[kStripColumns], sines[kStripColumns];
    for (int first = 0; first < n; first += kStripColumns) {
        const int end = n - first > kStripColumns ? first + kStripColumns : n;
        for (int k = first; k < end; ++k) {
            const double dx = k - half;
            cosines[k - first] = dx * rotation.cosine;
            sines[k - first] = dx * rotation.sine;
        }
        for (int r = 0; r < n; ++r) {
            const double dy = r - half;
            const RowTerms terms{n, half, first, end, cosines, sines, dy * rotation.sine, dy * rotation.cosine, ahead};
            auto *row = reinterpret_cast<uint32_t *>(background.Row(r));
            if (n > 65535) {
                RotateWideRow(row, layerWords, terms, first, rotation.key, shares);
                continue;
            }
            int done = first;
            // The gathers' indices are signed 32-bit.
#if defined(__AVX512BW__)
            if (n <= 46340)
                done = copy ? RotateRowGathering<true>(row, layerWords, terms, rotation.key, shares)
                            : RotateRowGathering<false>(row, layerWords, terms, rotation.key, shares);
#elif defined(__AVX2__)
            if (n <= 46340)
                done = copy ? RotateRowAvx2<true>(row, layerWords, terms, rotation.key, shares)
                            : RotateRowAvx2<false>(row, layerWords, terms, rotation.key, shares);
#elif defined(__SSE2__)
            done = copy ? RotateRowSse2<true>(row, layerWords, terms, rotation.key, shares)
                        : RotateRowSse2<false>(row, layerWords, terms, rotation.key, shares);
#endif
            RotateRow(row, layerWords, terms, done, rotation.key, shares);
        }
    }
}

}  // namespace

KO_ROUTINE_FROM(RotateLayerIntoBackground, RotateLayerBody)

}  // namespace ko::KO_TIER_NAMESPACE
