#include "halftone.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <immintrin.h>

#include "cpu_tiers.h"
#include "halftone_loops.h"
#include "vector_tier.h"

namespace kodevice {
namespace {

using Wide = __int128;

// One destination position's taps in a halftone stretch: the source
// positions first..last, each weighing `middle` shares of 65536 but the
// first and the last, and the remainder that makes them sum to 65536 added
// to the first tap of the largest weight.  (Every tap between the first and
// the last lies wholly inside the footprint, so they all weigh the same.)
// Kept per position, so a map is as small as the destination however wide
// the source.
struct Taps {
    int first = 0, last = 0;  // source positions
    uint32_t firstWeight = 0, middleWeight = 0, lastWeight = 0;
    int largest = 0;  // source position of the tap that takes the remainder
    uint32_t remainder = 0;

    uint32_t Weight(int j) const {
        const uint32_t weight = j == first ? firstWeight : j == last ? lastWeight : middleWeight;
        return j == largest ? weight + remainder : weight;
    }
};

// Whether two positions blend the same source pixels alike.
bool SameTaps(const Taps &a, const Taps &b) {
    if (a.first != b.first || a.last != b.last) return false;
    for (int j = a.first; j <= a.last; ++j)
        if (a.Weight(j) != b.Weight(j)) return false;
    return true;
}

// One axis of a halftone stretch: the destination positions drawn and the
// taps of each.
struct AreaAxis {
    int64_t first = 0;  // first destination position drawn
    int count = 0;      // positions drawn
    std::vector<Taps> taps;
    int minSource = 0;
    int maxSource = 0;
};

// Builds the axis for destination [dstPos, dstPos + dstExt) over source
// [srcPos, srcPos + srcExt), both extents positive, clipped to the
// surfaces' limits: destination position t covers source [t * S / D,
// (t + 1) * S / D), counted from the other end when the axis is mirrored.
void BuildAreaAxis(int64_t dstPos, int64_t dstExt, int64_t srcPos, int64_t srcExt, bool mirrored, int dstLimit,
                   int srcLimit, AreaAxis &map) {
    map.count = 0;
    map.minSource = srcLimit;
    map.maxSource = -1;
    map.first = WalkAxis(dstPos, dstExt, dstLimit, [&](int64_t d) {
        int64_t t = d - dstPos;
        // Area footprints are symmetric: only the relative direction counts.
        if (mirrored) t = dstExt - 1 - t;
        // Footprint [t * srcExt, (t + 1) * srcExt) in units where source
        // pixel j spans [j * dstExt, (j + 1) * dstExt).
        const Wide begin = Wide(t) * srcExt;
        const Wide end = Wide(t + 1) * srcExt;
        const int64_t jFirst = std::max<int64_t>(static_cast<int64_t>(begin / dstExt), -srcPos);
        const int64_t jLast = std::min<int64_t>(static_cast<int64_t>((end + dstExt - 1) / dstExt) - 1, srcLimit - 1 - srcPos);
        if (jFirst > jLast) return false;
        auto overlapOf = [&](int64_t j) { return std::min(Wide(j + 1) * dstExt, end) - std::max(Wide(j) * dstExt, begin); };
        const int64_t n = jLast - jFirst + 1;
        const Wide firstOverlap = overlapOf(jFirst), lastOverlap = overlapOf(jLast);
        const Wide total = n == 1 ? firstOverlap : firstOverlap + Wide(n - 2) * dstExt + lastOverlap;
        auto weightOf = [&](Wide overlap) { return static_cast<uint32_t>((overlap * 65536 + total / 2) / total); };
        Taps taps;
        taps.first = static_cast<int>(jFirst + srcPos);
        taps.last = static_cast<int>(jLast + srcPos);
        taps.firstWeight = weightOf(firstOverlap);
        taps.middleWeight = weightOf(Wide(dstExt));
        taps.lastWeight = n == 1 ? taps.firstWeight : weightOf(lastOverlap);
        // The first tap of the largest weight, in source order.
        taps.largest = taps.first;
        uint32_t largestWeight = taps.firstWeight, sum = taps.firstWeight;
        if (n >= 3) {
            sum += static_cast<uint32_t>(n - 2) * taps.middleWeight;
            if (taps.middleWeight > largestWeight) largestWeight = taps.middleWeight, taps.largest = taps.first + 1;
        }
        if (n >= 2) {
            sum += taps.lastWeight;
            if (taps.lastWeight > largestWeight) taps.largest = taps.last;
        }
        taps.remainder = 65536 - sum;
        map.taps.push_back(taps);
        map.minSource = std::min(map.minSource, taps.first);
        map.maxSource = std::max(map.maxSource, taps.last);
        ++map.count;
        return true;
    });
}

// The fast halftone path's limits: nonzero taps per destination row (one
// spare for a lone tap given as two halves) and per column.
constexpr int kFlatRowTaps = 32;
constexpr int kFlatColumnTaps = 8;

// The two source rows come from memory at twice the destination's pace:
// fetched this far ahead, every cache line of each as it is reached.
constexpr int kShrinkFetchAhead = 2048;
inline void FetchSourceAhead(const uint32_t *row0, const uint32_t *row1) {
    _mm_prefetch(reinterpret_cast<const char *>(row0) + kShrinkFetchAhead, _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char *>(row1) + kShrinkFetchAhead, _MM_HINT_T0);
}

// Box average of 2 x 2 blocks: (a + b + c + d + 2) >> 2 per channel, the
// same value the general halftone path computes for an exact 2:1 shrink.
// In bytes, without widening: x = avg(a, b) and y = avg(c, d) round up
// where a + b or c + d is odd, and avg(x, y) then lies one too high exactly
// where one of those pairs was odd and x + y is odd too.
//
// Eight at a time with AVX2; returns the pixels done.  The in-lane
// shuffles leave the result's quarters crossed, which one permutation puts
// back.
KO_TIER_AVX2 int ShrinkEightsByTwo(uint32_t *out, const uint32_t *row0, const uint32_t *row1, int count) {
    const __m256i colour = _mm256_set1_epi32(static_cast<int>(kColourBits));
    const __m256i lowBits = _mm256_set1_epi32(0x00010101);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        FetchSourceAhead(row0 + 2 * i, row1 + 2 * i);
        const auto *p0 = reinterpret_cast<const __m256i *>(row0 + 2 * i);
        const auto *p1 = reinterpret_cast<const __m256i *>(row1 + 2 * i);
        const __m256i a0 = _mm256_loadu_si256(p0), a1 = _mm256_loadu_si256(p0 + 1);
        const __m256i b0 = _mm256_loadu_si256(p1), b1 = _mm256_loadu_si256(p1 + 1);
        const __m256 down0 = _mm256_castsi256_ps(_mm256_avg_epu8(a0, b0));
        const __m256 down1 = _mm256_castsi256_ps(_mm256_avg_epu8(a1, b1));
        const __m256 odd0 = _mm256_castsi256_ps(_mm256_xor_si256(a0, b0));
        const __m256 odd1 = _mm256_castsi256_ps(_mm256_xor_si256(a1, b1));
        const __m256i left = _mm256_castps_si256(_mm256_shuffle_ps(down0, down1, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m256i right = _mm256_castps_si256(_mm256_shuffle_ps(down0, down1, _MM_SHUFFLE(3, 1, 3, 1)));
        const __m256i roundedUp = _mm256_castps_si256(_mm256_or_ps(_mm256_shuffle_ps(odd0, odd1, _MM_SHUFFLE(2, 0, 2, 0)),
                                                                   _mm256_shuffle_ps(odd0, odd1, _MM_SHUFFLE(3, 1, 3, 1))));
        const __m256i tooHigh = _mm256_and_si256(_mm256_and_si256(roundedUp, _mm256_xor_si256(left, right)), lowBits);
        const __m256i average = _mm256_and_si256(_mm256_avg_epu8(left, right), colour);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i),
                            _mm256_permute4x64_epi64(_mm256_sub_epi8(average, tooHigh), _MM_SHUFFLE(3, 1, 2, 0)));
    }
    return i;
}

void ShrinkRowByTwo(uint32_t *out, const uint32_t *row0, const uint32_t *row1, int count, bool avx2) {
    int i = avx2 ? ShrinkEightsByTwo(out, row0, row1, count) : 0;
#ifdef __SSE2__
    const __m128i colour = _mm_set1_epi32(static_cast<int>(kColourBits));
    const __m128i lowBits = _mm_set1_epi32(0x00010101);
    auto load = [](const uint32_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); };
    // The even and the odd pixels of eight.
    auto evens = [](__m128i a, __m128i b) {
        return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
    };
    auto odds = [](__m128i a, __m128i b) {
        return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
    };
    for (; i + 4 <= count; i += 4) {
        if (i % 8 == 0) FetchSourceAhead(row0 + 2 * i, row1 + 2 * i);
        const __m128i a0 = load(row0 + 2 * i), a1 = load(row0 + 2 * i + 4);
        const __m128i b0 = load(row1 + 2 * i), b1 = load(row1 + 2 * i + 4);
        const __m128i down0 = _mm_avg_epu8(a0, b0), down1 = _mm_avg_epu8(a1, b1);
        const __m128i odd0 = _mm_xor_si128(a0, b0), odd1 = _mm_xor_si128(a1, b1);
        const __m128i left = evens(down0, down1), right = odds(down0, down1);
        const __m128i roundedUp = _mm_or_si128(evens(odd0, odd1), odds(odd0, odd1));
        const __m128i tooHigh = _mm_and_si128(_mm_and_si128(roundedUp, _mm_xor_si128(left, right)), lowBits);
        const __m128i average = _mm_and_si128(_mm_avg_epu8(left, right), colour);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_sub_epi8(average, tooHigh));
    }
#endif
    for (; i < count; ++i) {
        uint32_t result = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            uint32_t sum = ((row0[2 * i] >> shift) & 0xFF) + ((row0[2 * i + 1] >> shift) & 0xFF) +
                           ((row1[2 * i] >> shift) & 0xFF) + ((row1[2 * i + 1] >> shift) & 0xFF);
            result |= ((sum + 2) >> 2) << shift;
        }
        out[i] = result;
    }
}

// The nonzero taps of one position as (source position, weight) pairs with
// every weight below 65536: a lone tap of 65536 is given as two halves.
int NonzeroTaps(const Taps &taps, int (&position)[kFlatRowTaps], uint16_t (&weight)[kFlatRowTaps]) {
    int n = 0;
    for (int j = taps.first; j <= taps.last && n < kFlatRowTaps; ++j) {
        const uint32_t w = taps.Weight(j);
        if (w == 0) continue;
        if (w == 65536) {
            position[0] = position[1] = j;
            weight[0] = weight[1] = 32768;
            return 2;
        }
        position[n] = j;
        weight[n++] = static_cast<uint16_t>(w);
    }
    return n;
}

// The number of nonzero taps of the position with the most.
int MostNonzeroTaps(const std::vector<Taps> &all) {
    int most = 0;
    for (const Taps &taps : all) {
        if (taps.last - taps.first + 1 <= most) continue;
        int n = 0;
        for (int j = taps.first; j <= taps.last; ++j) n += taps.Weight(j) != 0;
        most = std::max(most, n);
    }
    return most;
}

// How a blit is resampled: every exact 2:1 shrink of a copy between two
// 32-bit surfaces by averaging blocks, every stretch with few taps on both
// axes (every enlargement, and shrinks up to about 7:1 across and 31:1
// down) through the vector loops, any other by strips.
enum class HalftonePath { ShrinkByTwo, FewTaps, Strips };

struct HalftonePlan {
    HalftonePath path = HalftonePath::Strips;
    AreaAxis columns, rows;  // for the few-taps and strip paths
    int columnTaps = 0;      // the most nonzero taps of a column
    bool avx2 = false;       // the loops' vector form for this blit
};

bool ShrinksByTwo(const Surface &dest, const Surface &source, const StretchRects &r, uint8_t rop3) {
    return rop3 == 0xCC && !r.MirroredX() && !r.MirroredY() && r.srcWidth == 2 * r.width &&
           r.srcHeight == 2 * r.height && dest.bitCount == 32 && source.bitCount == 32 && source.bits != dest.bits;
}

// The 2:1 shrink, where the source of the visible part lies on the source
// surface; false where it doesn't, for the general paths.
bool ShrinkByTwo(const Surface &dest, const Surface &source, const StretchRects &r) {
    const int64_t x0 = std::max<int64_t>(r.xDest, 0), x1 = std::min<int64_t>(r.xDest + r.width, dest.width);
    const int64_t y0 = std::max<int64_t>(r.yDest, 0), y1 = std::min<int64_t>(r.yDest + r.height, dest.height);
    if (x0 >= x1 || y0 >= y1) return true;  // nothing visible
    const int64_t sx0 = r.xSrc + 2 * (x0 - r.xDest), sy0 = r.ySrc + 2 * (y0 - r.yDest);
    const int64_t sx1 = r.xSrc + 2 * (x1 - r.xDest), sy1 = r.ySrc + 2 * (y1 - r.yDest);
    if (sx0 < 0 || sy0 < 0 || sx1 > source.width || sy1 > source.height) return false;
    const bool avx2 = UseAvx2();
    for (int64_t y = y0; y < y1; ++y) {
        const int64_t sy = sy0 + 2 * (y - y0);
        const auto *row0 = reinterpret_cast<const uint32_t *>(source.Row(static_cast<int>(sy))) + sx0;
        const auto *row1 = reinterpret_cast<const uint32_t *>(source.Row(static_cast<int>(sy + 1))) + sx0;
        auto *out = reinterpret_cast<uint32_t *>(dest.Row(static_cast<int>(y))) + x0;
        ShrinkRowByTwo(out, row0, row1, static_cast<int>(x1 - x0), avx2);
    }
    return true;
}

// The axes and the path of a stretch that is no 2:1 shrink; false when no
// destination pixel is drawn.
bool PlanAreaStretch(const Surface &dest, const Surface &source, const StretchRects &r, HalftonePlan &plan) {
    BuildAreaAxis(r.xDest, r.width, r.xSrc, r.srcWidth, r.MirroredX(), dest.width, source.width, plan.columns);
    BuildAreaAxis(r.yDest, r.height, r.ySrc, r.srcHeight, r.MirroredY(), dest.height, source.height, plan.rows);
    if (plan.columns.count == 0 || plan.rows.count == 0) return false;
    // The few-taps path blends a row spanning the source columns: bounded by
    // the destination's width (a very wide shrink whose middle taps weigh
    // nothing takes the strips).
    const int width = plan.columns.maxSource - plan.columns.minSource + 1;
    plan.columnTaps = MostNonzeroTaps(plan.columns.taps);
    const bool few = width <= std::max(4096, 4 * plan.columns.count) &&
                     MostNonzeroTaps(plan.rows.taps) <= kFlatRowTaps - 1 && plan.columnTaps <= kFlatColumnTaps;
    plan.path = few ? HalftonePath::FewTaps : HalftonePath::Strips;
    plan.avx2 = UseAvx2();
    return true;
}

// The few-taps path: the taps of the columns laid out once, each
// destination row blended down from its source rows in 16-bit sums and then
// across.  The same arithmetic as the strip path, so the same pixels.
void RunFewTaps(const Surface &dest, const HalftonePlan &plan, const SourceView &view, uint32_t pattern, uint8_t rop3) {
    const AreaAxis &columns = plan.columns, &rows = plan.rows;
    const Surface &src = *view.surface;
    const int64_t shiftX = view.shiftX, shiftY = view.shiftY;
    const int width = columns.maxSource - columns.minSource + 1;
    const int columnTapCount = plan.columnTaps;
    ColumnTaps columnTaps;
    columnTaps.Reset(columns.count, std::max(2, columnTapCount));
    for (int c = 0; c < columns.count; ++c) {
        int position[kFlatRowTaps];
        uint16_t weight[kFlatRowTaps];
        const int n = NonzeroTaps(columns.taps[static_cast<size_t>(c)], position, weight);
        for (int k = 0; k < n; ++k) columnTaps.Set(c, k, position[k] - columns.minSource, weight[k]);
    }
    columnTaps.PairUp(width);
    // One pixel more than the row: the paired layout reads past its last position.
    std::vector<uint16_t> blend(static_cast<size_t>(width + 1) * 4);
    std::vector<uint32_t> out(static_cast<size_t>(columns.count)), dstScratch;
    std::vector<std::vector<uint32_t>> rowScratch(kFlatRowTaps);
    // Copied pixels go straight into a 32-bit destination row.
    const bool direct = rop3 == 0xCC && dest.bitCount == 32;
    const uint32_t *last = nullptr;  // the last row of pixels made
    int previousPosition[kFlatRowTaps], previousTaps = 0;
    uint16_t previousWeight[kFlatRowTaps];
    for (int r = 0; r < rows.count; ++r) {
        int position[kFlatRowTaps];
        uint16_t weight[kFlatRowTaps];
        const int n = NonzeroTaps(rows.taps[static_cast<size_t>(r)], position, weight);
        uint32_t *target = direct ? reinterpret_cast<uint32_t *>(dest.Row(static_cast<int>(rows.first + r))) + columns.first
                                  : out.data();
        // Enlarging, neighbouring rows often blend the same source rows alike.
        const bool same = n == previousTaps && std::equal(position, position + n, previousPosition) &&
                          std::equal(weight, weight + n, previousWeight);
        if (same) {
            if (direct) std::memcpy(target, last, static_cast<size_t>(columns.count) * 4);
        } else {
            const uint8_t *rowBytes[kFlatRowTaps];
            for (int k = 0; k < n; ++k) {
                rowBytes[k] = reinterpret_cast<const uint8_t *>(
                    LoadRow(src, position[k] - shiftY, columns.minSource - shiftX, width, rowScratch[static_cast<size_t>(k)]));
            }
            // One source row weighing 65536 (given as two halves) is blended
            // across from its own bytes, or widened.
            const bool oneRow = n == 2 && position[0] == position[1];
            if (oneRow && columnTaps.fromBytes) {
                BlendColumnsFromRow(rowBytes[0], columnTaps, target, plan.avx2);
            } else {
                if (oneRow) WidenRow(rowBytes[0], width * 4, blend.data());
                else BlendRows(rowBytes, weight, n, width * 4, blend.data(), plan.avx2);
                BlendColumns(blend.data(), columnTaps, target, plan.avx2);
            }
            last = target;
            previousTaps = n;
            std::copy(position, position + n, previousPosition);
            std::copy(weight, weight + n, previousWeight);
        }
        if (!direct)
            WithDestRow(dest, rows.first + r, columns.first, columns.count, dstScratch,
                        [&](uint32_t *dst) { CombineRow(dst, out.data(), pattern, columns.count, rop3); });
    }
}


// The strip path, for any number of taps: the source is read in strips of
// at most kStrip columns, so the scratch stays bounded however wide the
// source; sums are exact, so the strips give the same pixels as one pass.
void RunStrips(const Surface &dest, const HalftonePlan &plan, const SourceView &view, uint32_t pattern, uint8_t rop3) {
    const AreaAxis &columns = plan.columns, &rows = plan.rows;
    const Surface &src = *view.surface;
    const int64_t shiftX = view.shiftX, shiftY = view.shiftY;
    constexpr int kStrip = 4096;
    std::vector<uint32_t> out(static_cast<size_t>(columns.count));
    std::vector<uint32_t> blend, sums(static_cast<size_t>(columns.count) * 3), srcScratch, dstScratch;
    for (int r = 0; r < rows.count; ++r) {
        const Taps &rowTaps = rows.taps[static_cast<size_t>(r)];
        // Enlarging, neighbouring rows mostly blend the same source rows
        // alike: their pixels are made once, so the cost follows the pixels
        // read and written, not the source's width times the rows.
        if (r > 0 && SameTaps(rowTaps, rows.taps[static_cast<size_t>(r - 1)])) {
            WithDestRow(dest, rows.first + r, columns.first, columns.count, dstScratch,
                        [&](uint32_t *dst) { CombineRow(dst, out.data(), pattern, columns.count, rop3); });
            continue;
        }
        std::fill(sums.begin(), sums.end(), 0u);
        for (int strip = columns.minSource; strip <= columns.maxSource; strip += kStrip) {
            const int stripEnd = std::min(columns.maxSource, strip + kStrip - 1);
            const int width = stripEnd - strip + 1;
            // Vertical taps into a row of channel sums (8 fractional bits) ...
            blend.assign(static_cast<size_t>(width) * 4, 0u);
            for (int j = rowTaps.first; j <= rowTaps.last; ++j) {
                const auto *bytes = reinterpret_cast<const uint8_t *>(LoadRow(src, j - shiftY, strip - shiftX, width, srcScratch));
                const uint32_t weight = rowTaps.Weight(j);
                for (size_t i = 0; i < blend.size(); ++i) blend[i] += weight * bytes[i];
            }
            for (uint32_t &v : blend) v = (v + 128) >> 8;
            // ... then the horizontal taps that fall in the strip.
            for (int c = 0; c < columns.count; ++c) {
                const Taps &taps = columns.taps[static_cast<size_t>(c)];
                const int from = std::max(taps.first, strip), to = std::min(taps.last, stripEnd);
                uint32_t *acc = &sums[static_cast<size_t>(c) * 3];
                for (int j = from; j <= to; ++j) {
                    const uint32_t weight = taps.Weight(j);
                    const uint32_t *px = &blend[static_cast<size_t>(j - strip) * 4];
                    acc[0] += weight * px[0];
                    acc[1] += weight * px[1];
                    acc[2] += weight * px[2];
                }
            }
        }
        for (int c = 0; c < columns.count; ++c) {
            const uint32_t *acc = &sums[static_cast<size_t>(c) * 3];
            out[static_cast<size_t>(c)] = ((acc[0] + (1u << 23)) >> 24) | (((acc[1] + (1u << 23)) >> 24) << 8) |
                                          (((acc[2] + (1u << 23)) >> 24) << 16);
        }
        WithDestRow(dest, rows.first + r, columns.first, columns.count, dstScratch,
                    [&](uint32_t *dst) { CombineRow(dst, out.data(), pattern, columns.count, rop3); });
    }
}

}  // namespace

void HalftoneStretch(const Surface &dest, const Surface &source, const StretchRects &rects, uint32_t pattern,
                     uint8_t rop3) {
    if (ShrinksByTwo(dest, source, rects, rop3) && ShrinkByTwo(dest, source, rects)) return;
    HalftonePlan plan;
    if (!PlanAreaStretch(dest, source, rects, plan)) return;
    SourceView view;
    ViewSource(dest, source, plan.columns.minSource, plan.rows.minSource, plan.columns.maxSource + 1,
               plan.rows.maxSource + 1, view);
    if (plan.path == HalftonePath::FewTaps) RunFewTaps(dest, plan, view, pattern, rop3);
    else RunStrips(dest, plan, view, pattern, rop3);
}

}  // namespace kodevice
