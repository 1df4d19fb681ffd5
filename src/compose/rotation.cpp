// Rotation and rendering: a square of the source, turned (and for rendering
// scaled and blended) about its centre, laid over the destination centred
// on a point.  A CompositePass with square buffers whose background takes
// the result.
#include "rotation.h"

#include <cmath>
#include <cstddef>

#include "colour.h"
#include "kernels.h"
#include "keyed_blits.h"
#include "ko.h"
#include "numbers.h"
#include "passes.h"

namespace ko {

double RotationRadians(double degrees) {
    const double angle = ClampReal(degrees, -360.0, 360.0);
    if (angle == 0.0 || angle == 360.0 || angle == -360.0) return 0.0;
    return angle * 0.017453292519943295;  // the double nearest to pi / 180
}

namespace {

// koShadeColors(D, L, alpha) on a background pixel, its fourth byte kept;
// the shares are the background's (first) and the layer's (second).
using Shares = ShadeShares;
inline uint32_t Blend(uint32_t d, uint32_t l, Shares s) { return (d & 0xFF000000u) | ShadeWords(d, l, s); }

// One memory row r: the row terms A = dy * sin and B = dy * cos are given;
// each column's source point is (dx * cos - A + h + 0.5, dx * sin + B + h +
// 0.5), summed left to right and truncated toward zero.  Index is the type
// that addresses the layer: 32 bits let the loop vectorise with gathers and
// hold every index of a square up to 65535 pixels wide.
template <typename Index>
[[gnu::always_inline]] inline void RotateRowWith(uint32_t *__restrict out, const uint32_t *__restrict layer, int n,
                                                 int half, int first, int end, double sine, double cosine, double a,
                                                 double b, uint32_t key, Shares shares) {
    const double h = half;
    for (int k = first; k < end; ++k) {
        const double dx = k - half;
        // |sums| stay below 3n, far inside the int range for any n whose
        // buffer exists.
        const int sx = static_cast<int>(dx * cosine - a + h + 0.5);
        const int sy = static_cast<int>(dx * sine + b + h + 0.5);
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

KO_INLINE_BODY void RotateRow(uint32_t *out, const uint32_t *layer, int n, int half, int first, int end, double sine,
                             double cosine, double a, double b, uint32_t key, Shares shares) {
    RotateRowWith<uint32_t>(out, layer, n, half, first, end, sine, cosine, a, b, key, shares);
}

KO_INLINE_BODY void RotateWideRow(uint32_t *out, const uint32_t *layer, int n, int half, int first, int end, double sine,
                   double cosine, double a, double b, uint32_t key, Shares shares) {
    RotateRowWith<size_t>(out, layer, n, half, first, end, sine, cosine, a, b, key, shares);
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// ((dx * factor - a) + h) + 0.5, or ((dx * factor + a) + h) + 0.5, truncated,
// for four columns.
KO_TIER_AVX2 inline __m128i SourceCoordinate4(__m128i dx, __m256d factor, __m256d term, __m256d h, bool subtract) {
    const __m256d product = _mm256_mul_pd(_mm256_cvtepi32_pd(dx), factor);
    const __m256d sum = subtract ? _mm256_sub_pd(product, term) : _mm256_add_pd(product, term);
    return _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_add_pd(sum, h), _mm256_set1_pd(0.5)));
}

KO_TIER_AVX2 inline __m256i BlendPart8(__m256i d, __m256i l, __m256i mask, __m256i backgroundShare,
                                       __m256i layerShare) {
    const __m256i sum = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_and_si256(d, mask), backgroundShare),
                                         _mm256_mullo_epi32(_mm256_and_si256(l, mask), layerShare));
    return _mm256_and_si256(_mm256_srli_epi32(sum, 8), mask);
}

// The row with AVX2 gathers, eight columns at a time: the same doubles
// through the same operations in the same order as the plain loop.
// Returns the columns done.
KO_TIER_AVX2 int RotateRowGathering8(uint32_t *out, const uint32_t *layer, int n, int half, int first, int end,
                                     double sine, double cosine, double a, double b, uint32_t key, Shares shares) {
    const __m256d cos4 = _mm256_set1_pd(cosine), sin4 = _mm256_set1_pd(sine), a4 = _mm256_set1_pd(a),
                  b4 = _mm256_set1_pd(b), h4 = _mm256_set1_pd(half);
    const __m256i n8 = _mm256_set1_epi32(n), minusOne = _mm256_set1_epi32(-1), zero = _mm256_setzero_si256();
    const __m256i colours = _mm256_set1_epi32(0x00FFFFFF), key8 = _mm256_set1_epi32(static_cast<int>(key));
    const __m256i blueRedMask = _mm256_set1_epi32(0x00FF00FF), greenMask = _mm256_set1_epi32(0x0000FF00);
    const __m256i fourthMask = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i backgroundShare = _mm256_set1_epi32(static_cast<int>(shares.first));
    const __m256i layerShare = _mm256_set1_epi32(static_cast<int>(shares.second));
    const __m128i steps = _mm_setr_epi32(0, 1, 2, 3);
    int k = first;
    for (; k + 8 <= end; k += 8) {
        const __m128i dxLow = _mm_add_epi32(_mm_set1_epi32(k - half), steps);
        const __m128i dxHigh = _mm_add_epi32(dxLow, _mm_set1_epi32(4));
        const __m256i sx = _mm256_setr_m128i(SourceCoordinate4(dxLow, cos4, a4, h4, true),
                                             SourceCoordinate4(dxHigh, cos4, a4, h4, true));
        const __m256i sy = _mm256_setr_m128i(SourceCoordinate4(dxLow, sin4, b4, h4, false),
                                             SourceCoordinate4(dxHigh, sin4, b4, h4, false));
        // 0 <= s < n, with signed compares.
        const __m256i inside = _mm256_and_si256(
            _mm256_and_si256(_mm256_cmpgt_epi32(sx, minusOne), _mm256_cmpgt_epi32(n8, sx)),
            _mm256_and_si256(_mm256_cmpgt_epi32(sy, minusOne), _mm256_cmpgt_epi32(n8, sy)));
        // Lanes outside the square are masked off the gather: their index
        // is never used.
        const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(sy, n8), sx);
        const __m256i l = _mm256_mask_i32gather_epi32(zero, reinterpret_cast<const int *>(layer), at, inside, 4);
        const __m256i keyed = _mm256_cmpeq_epi32(_mm256_and_si256(l, colours), key8);
        const __m256i draw = _mm256_andnot_si256(keyed, inside);
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(out + k));
        const __m256i blended =
            _mm256_or_si256(_mm256_or_si256(BlendPart8(d, l, blueRedMask, backgroundShare, layerShare),
                                            BlendPart8(d, l, greenMask, backgroundShare, layerShare)),
                            _mm256_and_si256(d, fourthMask));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + k), _mm256_blendv_epi8(d, blended, draw));
    }
    return k;
}
#endif

#if defined(KO_HAS_AVX512_TIER)
#define KO_AVX512 KO_TIER_AVX512
KO_AVX512_WARNINGS_OFF

// ((dx * factor - a) + h) + 0.5, or ((dx * factor + a) + h) + 0.5, truncated.
KO_AVX512 inline __m256i SourceCoordinate(__m256i dx, __m512d factor, __m512d term, __m512d h, bool subtract) {
    const __m512d product = _mm512_mul_pd(_mm512_cvtepi32_pd(dx), factor);
    const __m512d sum = subtract ? _mm512_sub_pd(product, term) : _mm512_add_pd(product, term);
    return _mm512_cvttpd_epi32(_mm512_add_pd(_mm512_add_pd(sum, h), _mm512_set1_pd(0.5)));
}

KO_AVX512 inline __m512i BlendPart(__m512i d, __m512i l, __m512i mask, __m512i backgroundShare, __m512i layerShare) {
    const __m512i sum = _mm512_add_epi32(_mm512_mullo_epi32(_mm512_and_si512(d, mask), backgroundShare),
                                         _mm512_mullo_epi32(_mm512_and_si512(l, mask), layerShare));
    return _mm512_and_si512(_mm512_srli_epi32(sum, 8), mask);
}

// The same row with AVX-512 gathers, which compilers won't emit by
// themselves for this loop.  The doubles go through the same operations in
// the same order, so every point is the same.  Returns the columns done.
KO_AVX512 int RotateRowGathering(
    uint32_t *out, const uint32_t *layer, int n, int half, int first, int end, double sine, double cosine, double a,
    double b, uint32_t key, Shares shares) {
    const __m512d cos8 = _mm512_set1_pd(cosine), sin8 = _mm512_set1_pd(sine), a8 = _mm512_set1_pd(a),
                  b8 = _mm512_set1_pd(b), h8 = _mm512_set1_pd(half);
    const __m512i n16 = _mm512_set1_epi32(n), zero = _mm512_setzero_si512();
    const __m512i colours = _mm512_set1_epi32(0x00FFFFFF), key16 = _mm512_set1_epi32(static_cast<int>(key));
    const __m512i blueRedMask = _mm512_set1_epi32(0x00FF00FF), greenMask = _mm512_set1_epi32(0x0000FF00);
    const __m512i fourthMask = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
    const __m512i backgroundShare = _mm512_set1_epi32(static_cast<int>(shares.first));
    const __m512i layerShare = _mm512_set1_epi32(static_cast<int>(shares.second));
    const __m512i steps = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    int k = first;
    for (; k + 16 <= end; k += 16) {
        const __m512i dx = _mm512_add_epi32(_mm512_set1_epi32(k - half), steps);
        const __m256i dxLow = _mm512_castsi512_si256(dx), dxHigh = _mm512_extracti64x4_epi64(dx, 1);
        const __m512i sx = _mm512_inserti64x4(_mm512_castsi256_si512(SourceCoordinate(dxLow, cos8, a8, h8, true)),
                                              SourceCoordinate(dxHigh, cos8, a8, h8, true), 1);
        const __m512i sy = _mm512_inserti64x4(_mm512_castsi256_si512(SourceCoordinate(dxLow, sin8, b8, h8, false)),
                                              SourceCoordinate(dxHigh, sin8, b8, h8, false), 1);
        const __mmask16 inside = _mm512_cmplt_epu32_mask(sx, n16) & _mm512_cmplt_epu32_mask(sy, n16);
        // Lanes outside the square are masked off the gather: their index
        // is never used.
        const __m512i at = _mm512_add_epi32(_mm512_mullo_epi32(sy, n16), sx);
        const __m512i l = _mm512_mask_i32gather_epi32(zero, inside, at, layer, 4);
        const __mmask16 draw = inside & _mm512_cmpneq_epi32_mask(_mm512_and_si512(l, colours), key16);
        const __m512i d = _mm512_loadu_si512(out + k);
        const __m512i blended =
            _mm512_or_si512(_mm512_or_si512(BlendPart(d, l, blueRedMask, backgroundShare, layerShare),
                                            BlendPart(d, l, greenMask, backgroundShare, layerShare)),
                            _mm512_and_si512(d, fourthMask));
        _mm512_storeu_si512(out + k, _mm512_mask_blend_epi32(draw, d, blended));
    }
    return k;
}
KO_AVX512_WARNINGS_ON
#endif

// The AVX2 and AVX-512 tiers' copies gather their layer pixels 8 and 16
// at a time.
template <CpuTier Tier>
KO_INLINE_BODY void RotateLayerBody(Pixels background, Pixels layer, const Rotation &rotation) {
    const int n = background.width;
    if (!background.bits || !layer.bits || n <= 0 || background.height != n) return;
    const int half = static_cast<int>(n * 0.5);
    const Shares shares = ShadeSharesOf(rotation.alpha);
    const auto *layerWords = reinterpret_cast<const uint32_t *>(layer.bits);
    for (int r = 0; r < n; ++r) {
        const double dy = r - half;
        const double a = dy * rotation.sine, b = dy * rotation.cosine;
        auto *row = reinterpret_cast<uint32_t *>(background.Row(r));
        if (n > 65535) {
            RotateWideRow(row, layerWords, n, half, 0, n, rotation.sine, rotation.cosine, a, b, rotation.key, shares);
            continue;
        }
        int done = 0;
        if (n <= 46340) {  // the gathers' indices are signed 32-bit
#if defined(KO_HAS_AVX512_TIER)
            if constexpr (Tier == CpuTier::Avx512)
                done = RotateRowGathering(row, layerWords, n, half, 0, n, rotation.sine, rotation.cosine, a, b,
                                          rotation.key, shares);
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
            if constexpr (Tier == CpuTier::Avx2)
                done = RotateRowGathering8(row, layerWords, n, half, 0, n, rotation.sine, rotation.cosine, a, b,
                                           rotation.key, shares);
#endif
        }
        RotateRow(row, layerWords, n, half, done, n, rotation.sine, rotation.cosine, a, b, rotation.key, shares);
    }
}

}  // namespace

KO_KERNEL_ON_EVERY_TIER_BY_TIER(RotateLayerIntoBackground, RotateLayerBody,
                                (Pixels background, Pixels layer, const Rotation &rotation),
                                (background, layer, rotation))

void RotateLayerIntoBackground(Pixels background, Pixels layer, const Rotation &rotation) {
    ActiveKernels().rotateLayerIntoBackground(background, layer, rotation);
}

}  // namespace ko

namespace {

// The square's side and the top-left corner of the destination square.
struct Square {
    int32_t n, x, y;
};
Square SquareAbout(int32_t n, int32_t xCenter, int32_t yCenter) {
    const int32_t half = static_cast<int32_t>(n * 0.5);
    return Square{n, ko::WrappingSubtract(xCenter, half), ko::WrappingSubtract(yCenter, half)};
}

ko::Rotation RotationOf(double angle, COLORREF keyColor, int32_t alpha) {
    const double theta = ko::RotationRadians(angle);
    return ko::Rotation{std::sin(theta), std::cos(theta), ko::KeyAsPixelWord(keyColor), alpha};
}

}  // namespace

extern "C" {

KO_EXPORT int32_t KO_API koRotate(HDC hdcDest, int32_t xCenter, int32_t yCenter, HDC hdcSrc, int32_t xSrc,
                                  int32_t ySrc, int32_t srcWidth, int32_t srcHeight, double angle, COLORREF keyColor,
                                  int32_t /*reserved*/) {
    const ko::Rotation rotation = RotationOf(angle, keyColor, 255);
    const Square square = SquareAbout(srcWidth > srcHeight ? srcWidth : srcHeight, xCenter, yCenter);
    const ko::CompositePlan plan{square.n,
                                 square.n,
                                 hdcDest,
                                 hdcSrc,
                                 ko::FillKind::PlainCopy,
                                 ko::FillBlit{hdcSrc, xSrc, ySrc, 0, 0},
                                 ko::FillBlit{hdcDest, square.x, square.y, 0, 0},
                                 ko::Output::Background,
                                 ko::WriteBack{hdcDest, square.x, square.y, square.n, square.n}};
    return ko::CompositePass(plan, [&](ko::Pixels background, ko::Pixels layer) {
        ko::RotateLayerIntoBackground(background, layer, rotation);
    });
}

KO_EXPORT int32_t KO_API koRender(HDC hdcDest, int32_t xCenter, int32_t yCenter, HDC hdcSrc, int32_t xSrc,
                                  int32_t ySrc, int32_t srcWidth, int32_t srcHeight, int32_t alpha, double angle,
                                  double scale, COLORREF keyColor, int32_t /*reserved*/) {
    const ko::Rotation rotation = RotationOf(angle, keyColor, ko::ClampInt(alpha, 0, 255));
    const double clampedScale = ko::ClampReal(scale, 0.0, 4.0);
    const int32_t srcSize = srcWidth > srcHeight ? srcWidth : srcHeight;
    const Square square = SquareAbout(ko::TruncateToInt32OrMin(srcSize * clampedScale), xCenter, yCenter);
    const ko::CompositePlan plan{square.n,
                                 square.n,
                                 hdcDest,
                                 hdcSrc,
                                 ko::FillKind::HalftoneStretch,
                                 ko::FillBlit{hdcSrc, xSrc, ySrc, srcSize, srcSize},
                                 ko::FillBlit{hdcDest, square.x, square.y, square.n, square.n},
                                 ko::Output::Background,
                                 ko::WriteBack{hdcDest, square.x, square.y, square.n, square.n}};
    return ko::CompositePass(plan, [&](ko::Pixels background, ko::Pixels layer) {
        ko::RotateLayerIntoBackground(background, layer, rotation);
    });
}

}  // extern "C"
