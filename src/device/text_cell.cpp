#include "text_cell.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "vector_tier.h"

namespace kodevice {

bool LayCoverage(uint8_t *map, ptrdiff_t mapPitch, const uint8_t *coverage, int width, int firstColumn, int endColumn,
                 int firstRow, int endRow) {
    const int columns = endColumn - firstColumn;
    for (int row = firstRow; row < endRow; ++row, map += mapPitch) {
        const uint8_t *from = coverage + static_cast<size_t>(row) * width + firstColumn;
#ifdef __SSE2__
        // Sixteen bytes at a time; of a row's last sixteen, the glyph's
        // bytes past the row's end are masked off, and the map's are written
        // back as they were.
        alignas(16) static constexpr uint8_t kFirstBytes[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        const __m128i zero = _mm_setzero_si128();
        for (int c = 0; c < columns; c += 16) {
            __m128i glyph = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + c));
            if (columns - c < 16)
                glyph = _mm_and_si128(glyph, _mm_loadu_si128(reinterpret_cast<const __m128i *>(kFirstBytes + 16 - (columns - c))));
            const __m128i laid = _mm_loadu_si128(reinterpret_cast<const __m128i *>(map + c));
            const __m128i eitherBare = _mm_or_si128(_mm_cmpeq_epi8(glyph, zero), _mm_cmpeq_epi8(laid, zero));
            if (_mm_movemask_epi8(eitherBare) != 0xFFFF) return false;
            _mm_storeu_si128(reinterpret_cast<__m128i *>(map + c), _mm_or_si128(laid, glyph));
        }
#else
        for (int c = 0; c < columns; ++c) {
            if (map[c] && from[c]) return false;
            map[c] |= from[c];
        }
#endif
    }
    return true;
}

namespace {

// Per channel, background * (256 - ink) + colour * ink is background * 256
// + (colour - background) * ink: one product a channel.  The sums lie in
// 0..65280, so 16-bit lanes that wrap hold them exactly although the
// difference may be negative.  Blue and red are in the low bytes of their
// lanes and shifted down after; green's sum is kept in its own lane's high
// byte, where the pixel's green goes.  The red lane of the green vector is
// 0, and the pixel's fourth byte with it.
struct CellMix {
    uint32_t blueRedBase, blueRedStep, greenBase, greenStep;
    CellMix(uint32_t colour, uint32_t background) {
        auto step = [](uint32_t to, uint32_t from, int shift) {
            return static_cast<uint16_t>(((to >> shift) & 0xFF) - ((from >> shift) & 0xFF));
        };
        blueRedBase = (background & 0x00FF00FF) << 8;
        blueRedStep = step(colour, background, 0) | static_cast<uint32_t>(step(colour, background, 16)) << 16;
        greenBase = background & 0x0000FF00;
        greenStep = step(colour, background, 8);
    }
};

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void PaintRowAvx2(uint32_t *out, const uint8_t *coverage, int64_t columns,
                                                  const CellMix &mix) {
    const __m256i blueRedBase = _mm256_set1_epi32(static_cast<int>(mix.blueRedBase));
    const __m256i blueRedStep = _mm256_set1_epi32(static_cast<int>(mix.blueRedStep));
    const __m256i greenBase = _mm256_set1_epi32(static_cast<int>(mix.greenBase));
    const __m256i greenStep = _mm256_set1_epi32(static_cast<int>(mix.greenStep));
    const __m256i greenByte = _mm256_set1_epi32(0x0000FF00);
    auto eight = [&](int64_t at) __attribute__((target("avx2"))) {
        const __m256i c = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(coverage + at)));
        const __m256i ink = _mm256_add_epi32(c, _mm256_srli_epi32(c, 7));
        const __m256i inks = _mm256_or_si256(ink, _mm256_slli_epi32(ink, 16));
        const __m256i blueRed = _mm256_srli_epi16(_mm256_add_epi16(blueRedBase, _mm256_mullo_epi16(blueRedStep, inks)), 8);
        const __m256i green = _mm256_and_si256(_mm256_add_epi16(greenBase, _mm256_mullo_epi16(greenStep, inks)), greenByte);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + at), _mm256_or_si256(blueRed, green));
    };
    // Runs of 32 pixels without coverage (most of a line's cell) are the
    // background alone.
    const __m256i plain = _mm256_srli_epi16(blueRedBase, 8);  // ink 0: the background's colour bytes
    const __m256i background = _mm256_or_si256(plain, greenBase);
    int64_t i = 0;
    for (; i + 32 <= columns; i += 32) {
        const __m256i run = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(coverage + i));
        if (_mm256_testz_si256(run, run)) {
            for (int v = 0; v < 32; v += 8) _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i + v), background);
        } else {
            for (int v = 0; v < 32; v += 8) eight(i + v);
        }
    }
    for (; i + 8 <= columns; i += 8) eight(i);
    if (i < columns) eight(columns - 8);  // the pixels depend on the map alone: an overlap is harmless
}
#endif

#ifdef __SSE2__
void PaintRowSse2(uint32_t *out, const uint8_t *coverage, int64_t columns, const CellMix &mix) {
    const __m128i blueRedBase = _mm_set1_epi32(static_cast<int>(mix.blueRedBase));
    const __m128i blueRedStep = _mm_set1_epi32(static_cast<int>(mix.blueRedStep));
    const __m128i greenBase = _mm_set1_epi32(static_cast<int>(mix.greenBase));
    const __m128i greenStep = _mm_set1_epi32(static_cast<int>(mix.greenStep));
    const __m128i greenByte = _mm_set1_epi32(0x0000FF00), zero = _mm_setzero_si128();
    auto four = [&](int64_t at) {
        uint32_t bytes;
        __builtin_memcpy(&bytes, coverage + at, 4);
        const __m128i c = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(bytes)), zero), zero);
        const __m128i ink = _mm_add_epi32(c, _mm_srli_epi32(c, 7));
        const __m128i inks = _mm_or_si128(ink, _mm_slli_epi32(ink, 16));
        const __m128i blueRed = _mm_srli_epi16(_mm_add_epi16(blueRedBase, _mm_mullo_epi16(blueRedStep, inks)), 8);
        const __m128i green = _mm_and_si128(_mm_add_epi16(greenBase, _mm_mullo_epi16(greenStep, inks)), greenByte);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + at), _mm_or_si128(blueRed, green));
    };
    const __m128i background = _mm_or_si128(_mm_srli_epi16(blueRedBase, 8), greenBase);
    int64_t i = 0;
    for (; i + 16 <= columns; i += 16) {
        const __m128i run = _mm_loadu_si128(reinterpret_cast<const __m128i *>(coverage + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(run, zero)) == 0xFFFF) {
            for (int v = 0; v < 16; v += 4) _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + v), background);
        } else {
            for (int v = 0; v < 16; v += 4) four(i + v);
        }
    }
    for (; i + 4 <= columns; i += 4) four(i);
    if (i < columns) four(columns - 4);
}
#endif

}  // namespace

void PaintCell(const Surface &surface, int64_t x0, int64_t y0, int64_t columns, int64_t rows, const uint8_t *map,
               ptrdiff_t mapPitch, uint32_t colour, uint32_t background) {
    const CellMix mix(colour, background);
    const bool avx2 = UseAvx2();  // the rows' vector form, for the whole cell
    for (int64_t r = 0; r < rows; ++r, map += mapPitch) {
        auto *out = reinterpret_cast<uint32_t *>(surface.Row(static_cast<int>(y0 + r))) + x0;
#if defined(__x86_64__) || defined(__i386__)
        if (columns >= 8 && avx2) {
            PaintRowAvx2(out, map, columns, mix);
            continue;
        }
#endif
#ifdef __SSE2__
        if (columns >= 4) {
            PaintRowSse2(out, map, columns, mix);
            continue;
        }
#endif
        for (int64_t i = 0; i < columns; ++i) out[i] = Mixed(background, colour, map[i]);
    }
}

}  // namespace kodevice
