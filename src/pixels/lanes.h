// Thin wrappers over SSE2's 128-bit and AVX2's 256-bit integer vectors, so
// that a loop's step is written once, as a generic lambda taking `auto v`,
// and built for four pixels a vector and, where the tier has AVX2, for
// eight.  Only the operations the shared steps use; each is the one
// instruction of its width.  Always inlined: a tier's build must not leave
// an out-of-line copy that another tier's code could be linked to.
#pragma once

#if defined(__SSE2__)
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "cpu_tiers.h"
#include "sse2.h"

namespace ko::lanes {

using Narrow = __m128i;  // four pixels

template <class V> KO_INLINE_BODY V Splat16(int32_t x);
template <class V> KO_INLINE_BODY V Splat32(uint32_t x);
template <class V> KO_INLINE_BODY V Splat64(uint64_t x);
template <class V> KO_INLINE_BODY V Zero();

template <> KO_INLINE_BODY Narrow Splat16<Narrow>(int32_t x) { return _mm_set1_epi16(static_cast<short>(x)); }
template <> KO_INLINE_BODY Narrow Splat32<Narrow>(uint32_t x) { return _mm_set1_epi32(static_cast<int>(x)); }
template <> KO_INLINE_BODY Narrow Splat64<Narrow>(uint64_t x) { return _mm_set1_epi64x(static_cast<long long>(x)); }
template <> KO_INLINE_BODY Narrow Zero<Narrow>() { return _mm_setzero_si128(); }
KO_INLINE_BODY Narrow Load(const uint8_t *p, Narrow) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
KO_INLINE_BODY void Store(uint8_t *p, Narrow v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }
KO_INLINE_BODY Narrow And(Narrow a, Narrow b) { return _mm_and_si128(a, b); }
KO_INLINE_BODY Narrow Or(Narrow a, Narrow b) { return _mm_or_si128(a, b); }
KO_INLINE_BODY Narrow Xor(Narrow a, Narrow b) { return _mm_xor_si128(a, b); }
KO_INLINE_BODY Narrow SubtractSaturatedU8(Narrow a, Narrow b) { return _mm_subs_epu8(a, b); }
KO_INLINE_BODY Narrow Subtract8(Narrow a, Narrow b) { return _mm_sub_epi8(a, b); }
KO_INLINE_BODY Narrow EqualWords(Narrow a, Narrow b) { return _mm_cmpeq_epi32(a, b); }
KO_INLINE_BODY Narrow Add16(Narrow a, Narrow b) { return _mm_add_epi16(a, b); }
KO_INLINE_BODY Narrow MultiplyLow16(Narrow a, Narrow b) { return _mm_mullo_epi16(a, b); }
KO_INLINE_BODY Narrow MultiplyHighU16(Narrow a, Narrow b) { return _mm_mulhi_epu16(a, b); }
template <int N> KO_INLINE_BODY Narrow ShiftRight16(Narrow a) { return _mm_srli_epi16(a, N); }
template <int N> KO_INLINE_BODY Narrow ShiftLeft16(Narrow a) { return _mm_slli_epi16(a, N); }
template <int N> KO_INLINE_BODY Narrow ShiftRight32(Narrow a) { return _mm_srli_epi32(a, N); }
// Bytes to 16-bit lanes and back, within each 128-bit half.
KO_INLINE_BODY Narrow WidenLow8(Narrow a) { return _mm_unpacklo_epi8(a, _mm_setzero_si128()); }
KO_INLINE_BODY Narrow WidenHigh8(Narrow a) { return _mm_unpackhi_epi8(a, _mm_setzero_si128()); }
KO_INLINE_BODY Narrow NarrowSaturatedU8(Narrow low, Narrow high) { return _mm_packus_epi16(low, high); }

#if defined(__AVX2__)
using Wide = __m256i;  // eight pixels

template <> KO_INLINE_BODY Wide Splat16<Wide>(int32_t x) { return _mm256_set1_epi16(static_cast<short>(x)); }
template <> KO_INLINE_BODY Wide Splat32<Wide>(uint32_t x) { return _mm256_set1_epi32(static_cast<int>(x)); }
template <> KO_INLINE_BODY Wide Splat64<Wide>(uint64_t x) { return _mm256_set1_epi64x(static_cast<long long>(x)); }
template <> KO_INLINE_BODY Wide Zero<Wide>() { return _mm256_setzero_si256(); }
KO_INLINE_BODY Wide Load(const uint8_t *p, Wide) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
KO_INLINE_BODY void Store(uint8_t *p, Wide v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }
KO_INLINE_BODY Wide And(Wide a, Wide b) { return _mm256_and_si256(a, b); }
KO_INLINE_BODY Wide Or(Wide a, Wide b) { return _mm256_or_si256(a, b); }
KO_INLINE_BODY Wide Xor(Wide a, Wide b) { return _mm256_xor_si256(a, b); }
KO_INLINE_BODY Wide SubtractSaturatedU8(Wide a, Wide b) { return _mm256_subs_epu8(a, b); }
KO_INLINE_BODY Wide Subtract8(Wide a, Wide b) { return _mm256_sub_epi8(a, b); }
KO_INLINE_BODY Wide EqualWords(Wide a, Wide b) { return _mm256_cmpeq_epi32(a, b); }
KO_INLINE_BODY Wide Add16(Wide a, Wide b) { return _mm256_add_epi16(a, b); }
KO_INLINE_BODY Wide MultiplyLow16(Wide a, Wide b) { return _mm256_mullo_epi16(a, b); }
KO_INLINE_BODY Wide MultiplyHighU16(Wide a, Wide b) { return _mm256_mulhi_epu16(a, b); }
template <int N> KO_INLINE_BODY Wide ShiftRight16(Wide a) { return _mm256_srli_epi16(a, N); }
template <int N> KO_INLINE_BODY Wide ShiftLeft16(Wide a) { return _mm256_slli_epi16(a, N); }
template <int N> KO_INLINE_BODY Wide ShiftRight32(Wide a) { return _mm256_srli_epi32(a, N); }
KO_INLINE_BODY Wide WidenLow8(Wide a) { return _mm256_unpacklo_epi8(a, _mm256_setzero_si256()); }
KO_INLINE_BODY Wide WidenHigh8(Wide a) { return _mm256_unpackhi_epi8(a, _mm256_setzero_si256()); }
KO_INLINE_BODY Wide NarrowSaturatedU8(Wide low, Wide high) { return _mm256_packus_epi16(low, high); }
#endif

// Replaces every vector v of V's width in a run of pixels by step(v): a
// cache line at a time with one fetch ahead per line, then single vectors.
// Returns the pixels done; the caller finishes the rest.
template <class V, class Step>
KO_INLINE_BODY size_t EachVectorInPlace(uint8_t *bytes, size_t count, Step step) {
    constexpr size_t kPixels = sizeof(V) / 4, kPerLine = 64 / sizeof(V);
    size_t i = 0;
    for (; i + kPixels * kPerLine <= count; i += kPixels * kPerLine) {
        uint8_t *p = bytes + i * 4;
        sse2::PrefetchAhead(p);
        V v[kPerLine];
        for (size_t k = 0; k < kPerLine; ++k) v[k] = Load(p + k * sizeof(V), V{});
        for (size_t k = 0; k < kPerLine; ++k) Store(p + k * sizeof(V), step(v[k]));
    }
    for (; i + kPixels <= count; i += kPixels) Store(bytes + i * 4, step(Load(bytes + i * 4, V{})));
    return i;
}

// Four pixels a vector, on every tier: for steps written for SSE2 alone.
template <class Step>
KO_INLINE_BODY size_t EachFourInPlace(uint8_t *bytes, size_t count, Step step) {
    return EachVectorInPlace<Narrow>(bytes, count, step);
}

// The same with the tier's widest vector first, then (for the last four to
// seven pixels on AVX2) the narrow one.
template <class Step>
KO_INLINE_BODY size_t EachWidestInPlace(uint8_t *bytes, size_t count, Step step) {
    size_t i = 0;
#if defined(__AVX2__)
    i = EachVectorInPlace<Wide>(bytes, count, step);
#endif
    return i + EachVectorInPlace<Narrow>(bytes + i * 4, count - i, step);
}

}  // namespace ko::lanes
#endif
