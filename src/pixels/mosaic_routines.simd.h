// The mosaic's pixel routine: square blocks anchored at the bottom-left
// corner, each painted with the colour of its bottom-left pixel.
#include <cstddef>

#include <immintrin.h>

#include "pixel_routines.h"
#include "filter_routines.h"
#include "sse2.h"

namespace ko::KO_TIER_NAMESPACE {

namespace {

// A sample row: every pixel takes its block's first pixel's colour, four
// at a time where a block holds four more.
void PaintSampleRow(uint32_t *row, int width, int32_t blockSize) {
    for (int start = 0; start < width; start += blockSize) {
        const uint32_t colour = row[start] & 0x00FFFFFF;
        const int end = blockSize < width - start ? start + blockSize : width;
        int n = start;
#if defined(__SSE2__)
        const __m128i fourth = _mm_set1_epi32(static_cast<int>(0xFF000000u));
        const __m128i paint = _mm_set1_epi32(static_cast<int>(colour));
        for (; n + 4 <= end; n += 4) {
            auto *p = reinterpret_cast<uint8_t *>(row + n);
            sse2::Store(p, _mm_or_si128(_mm_and_si128(sse2::Load(p), fourth), paint));
        }
#endif
        for (; n < end; ++n) row[n] = (row[n] & 0xFF000000u) | colour;
        if (blockSize >= width - start) break;
    }
}

// A row above a sample row in its blocks: the sample row's colours.
KO_INLINE_BODY void CopyColours(uint32_t *row, const uint32_t *sampleRow, int width) {
    int n = 0;
#if defined(__AVX2__)
    // A cache line at a time, fetching the row ahead; the blend keeps each
    // fourth byte.
    const __m256i colours = _mm256_set1_epi32(0x00FFFFFF);
    for (; n + 16 <= width; n += 16) {
        sse2::PrefetchAhead(row + n);
        for (int half = 0; half < 16; half += 8) {
            auto *p = reinterpret_cast<__m256i *>(row + n + half);
            const __m256i sample = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(sampleRow + n + half));
            _mm256_storeu_si256(p, _mm256_blendv_epi8(_mm256_loadu_si256(p), sample, colours));
        }
    }
#elif defined(__SSE2__)
    // A cache line at a time, fetching the row ahead.
    const __m128i fourth = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    auto copyFour = [&](int at) {
        auto *p = reinterpret_cast<uint8_t *>(row + at);
        const __m128i sample = sse2::Load(reinterpret_cast<const uint8_t *>(sampleRow + at));
        sse2::Store(p, _mm_or_si128(_mm_and_si128(sse2::Load(p), fourth), _mm_andnot_si128(fourth, sample)));
    };
    for (; n + 16 <= width; n += 16) {
        sse2::PrefetchAhead(row + n);
        copyFour(n);
        copyFour(n + 4);
        copyFour(n + 8);
        copyFour(n + 12);
    }
#endif
    for (; n < width; ++n) row[n] = (row[n] & 0xFF000000u) | (sampleRow[n] & 0x00FFFFFF);
}

}  // namespace

// The sample row of a block is painted before the rows above it, so copying
// its finished colours upward gives every pixel its block's sample colour.
KO_INLINE_BODY void MosaicInPlaceBody(Pixels pixels, int32_t blockSize) {
    const int width = pixels.width, height = pixels.height;
    if (!pixels.bits || width <= 0 || height <= 0 || blockSize <= 1) return;
    for (int m = 0; m < height; ++m) {
        auto *row = reinterpret_cast<uint32_t *>(pixels.Row(m));
        const int sample = m - m % blockSize;
        if (sample == m) {
            PaintSampleRow(row, width, blockSize);
        } else {
            CopyColours(row, reinterpret_cast<const uint32_t *>(pixels.Row(sample)), width);
        }
    }
}

KO_ROUTINE_FROM(MosaicInPlace, MosaicInPlaceBody)


}  // namespace ko::KO_TIER_NAMESPACE
