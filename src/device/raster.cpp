#include "raster.h"

#include "halftone.h"

#include <algorithm>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kodevice {
namespace {

// Resampled (halftone) pixels carry colour only: their fourth byte is 0.
constexpr uint32_t kColourBits = 0x00FFFFFF;

// Any raster operation from its truth table: the result has a bit set where
// the minterm of (pattern, source, destination) named by a set bit of rop3
// holds.  Bit index = P * 4 + S * 2 + D.
uint32_t Rop3(uint8_t rop3, uint32_t p, uint32_t s, uint32_t d) {
    uint32_t result = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if ((rop3 >> bit) & 1) result |= ((bit & 4) ? p : ~p) & ((bit & 2) ? s : ~s) & ((bit & 1) ? d : ~d);
    }
    return result;
}

// Combines a row of source pixels (unused when the operation ignores the
// source) with a destination row in place.  As in Wine's GDI, the operation
// covers the whole 32-bit word: a 32-bit source's fourth byte is copied,
// inverted or mixed like the colour bytes, the brush's is 0, WHITENESS sets
// all 32 bits.
void CombineRow(uint32_t *dst, const uint32_t *src, uint32_t pattern, int count, uint8_t rop3) {
    switch (rop3) {
    case 0xCC:  // SRCCOPY: S
        std::memcpy(dst, src, static_cast<size_t>(count) * 4);
        return;
    case 0x33:  // NOTSRCCOPY: ~S
        for (int i = 0; i < count; ++i) dst[i] = ~src[i];
        return;
    case 0xEE:  // SRCPAINT: S | D
        for (int i = 0; i < count; ++i) dst[i] = src[i] | dst[i];
        return;
    case 0x88:  // SRCAND: S & D
        for (int i = 0; i < count; ++i) dst[i] = src[i] & dst[i];
        return;
    case 0x66:  // SRCINVERT: S ^ D
        for (int i = 0; i < count; ++i) dst[i] = src[i] ^ dst[i];
        return;
    case 0xF0:  // PATCOPY: P
        for (int i = 0; i < count; ++i) dst[i] = pattern;
        return;
    case 0x55:  // DSTINVERT: ~D
        for (int i = 0; i < count; ++i) dst[i] = ~dst[i];
        return;
    case 0x00:  // BLACKNESS
        for (int i = 0; i < count; ++i) dst[i] = 0;
        return;
    case 0xFF:  // WHITENESS
        for (int i = 0; i < count; ++i) dst[i] = 0xFFFFFFFF;
        return;
    default:
        for (int i = 0; i < count; ++i) dst[i] = Rop3(rop3, pattern, src ? src[i] : 0, dst[i]);
        return;
    }
}

// Reads `count` pixels of picture row y from column x as 32-bit words:
// straight from a 32-bit surface, converted into `scratch` from a 24-bit one.
const uint32_t *LoadRow(const Surface &surface, int64_t y, int64_t x, int count, std::vector<uint32_t> &scratch) {
    const uint8_t *row = surface.Row(static_cast<int>(y));
    if (surface.bitCount == 32) return reinterpret_cast<const uint32_t *>(row) + x;
    scratch.resize(static_cast<size_t>(count));
    const uint8_t *p = row + x * 3;
    for (int i = 0; i < count; ++i, p += 3) scratch[static_cast<size_t>(i)] = p[0] | (p[1] << 8) | (p[2] << 16);
    return scratch.data();
}

// One pixel of picture row y, column x, as a 32-bit word (a 24-bit pixel
// with fourth byte 0).
uint32_t ReadWord(const Surface &surface, int64_t y, int64_t x) {
    const uint8_t *row = surface.Row(static_cast<int>(y));
    if (surface.bitCount == 32) return reinterpret_cast<const uint32_t *>(row)[x];
    const uint8_t *p = row + x * 3;
    return p[0] | (p[1] << 8) | (p[2] << 16);
}

// Runs `combine` on a writable 32-bit view of a destination row segment.
template <typename Combine>
void WithDestRow(const Surface &surface, int64_t y, int64_t x, int count, std::vector<uint32_t> &scratch,
                 Combine combine) {
    uint8_t *row = surface.Row(static_cast<int>(y));
    if (surface.bitCount == 32) {
        combine(reinterpret_cast<uint32_t *>(row) + x);
        return;
    }
    scratch.resize(static_cast<size_t>(count));
    uint8_t *p = row + x * 3;
    for (int i = 0; i < count; ++i) scratch[static_cast<size_t>(i)] = p[3 * i] | (p[3 * i + 1] << 8) | (p[3 * i + 2] << 16);
    combine(scratch.data());
    for (int i = 0; i < count; ++i) {
        uint32_t v = scratch[static_cast<size_t>(i)];
        p[3 * i] = static_cast<uint8_t>(v);
        p[3 * i + 1] = static_cast<uint8_t>(v >> 8);
        p[3 * i + 2] = static_cast<uint8_t>(v >> 16);
    }
}

// Normalises a rectangle edge with a possibly negative extent: returns the
// low edge and makes the extent positive.  As in Wine's GDI (and Windows), a
// negative extent w at x covers [x + w + 1, x + 1): the edge x itself is
// inside.
void Normalise(int64_t &position, int64_t &extent) {
    if (extent < 0) {
        position += extent + 1;
        extent = -extent;
    }
}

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

// One axis of a stretch, prepared once per blit: which destination positions
// are drawn, and for each the source position (nearest) or its taps
// (halftone).
struct AxisMap {
    int64_t first = 0;  // first destination position drawn
    int count = 0;      // positions drawn
    std::vector<int> nearest;
    std::vector<Taps> taps;
    int minSource = 0;
    int maxSource = 0;
};

using Wide = __int128;

// The fast halftone path's limits: nonzero taps per destination row (one
// spare for a lone tap given as two halves) and per column.
constexpr int kFlatRowTaps = 32;
constexpr int kFlatColumnTaps = 8;

// Which source pixel, counted along the source's walk, a nearest-pixel
// stretch gives destination pixel `walked` of `dstExt`, as Wine's GDI does:
// GDI walks both rectangles from their start (the high edge of a negative
// extent) with a line-drawing stepper.  Enlarging, destination pixel t takes
// source floor((2tS + S - 1) / 2D); shrinking, source pixel s falls into
// destination floor((2sD + D - 1) / 2S), and of each run a column keeps the
// last pixel, a row the first.
int64_t NearestStep(int64_t walked, int64_t dstExt, int64_t srcExt, bool rowAxis) {
    if (dstExt >= srcExt)
        return static_cast<int64_t>((Wide(2) * walked * srcExt + srcExt - 1) / (Wide(2) * dstExt));
    if (rowAxis) return static_cast<int64_t>((Wide(2) * walked * srcExt + dstExt) / (Wide(2) * dstExt));
    return static_cast<int64_t>((Wide(2) * (walked + 1) * srcExt - dstExt) / (Wide(2) * dstExt));
}

// Where Wine's GDI moves a stretch's destination along one axis: when a
// source rectangle that runs against the destination's direction does not
// fit on its surface, the destination is not flipped about the visible
// part but shifted so the visible source lands at the other end.  Takes the
// extents as the caller gave them (negative = walked from the high edge).
int64_t FlippedClipShift(int64_t dstPos, int64_t dstExt, int64_t srcPos, int64_t srcExt, int srcLimit) {
    int64_t lo = srcPos, ext = srcExt;
    if (ext < 0) {
        lo += ext + 1;
        ext = -ext;
    }
    const int64_t visLeft = std::max<int64_t>(lo, 0), visRight = std::min<int64_t>(lo + ext, srcLimit);
    if (visLeft >= visRight) return dstPos;
    // The visible source in destination units (C division: toward zero).
    const int64_t origin = srcPos + (srcExt < 0 ? 1 : 0);
    int64_t left = static_cast<int64_t>(Wide(visLeft - origin) * dstExt / srcExt);
    int64_t right = static_cast<int64_t>(Wide(visRight - origin) * dstExt / srcExt);
    if (left > right) std::swap(left, right);
    if (srcExt < 0 && dstExt > 0 && (srcPos + srcExt + 1 < visLeft || srcPos > visRight))
        return dstPos + (dstExt - right) - left;
    if (srcExt > 0 && dstExt < 0 && (srcPos < visLeft || srcPos + srcExt > visRight))
        return dstPos - (right - (dstExt - left));
    return dstPos;
}

// Builds the map for destination [dstPos, dstPos + dstExt) over source
// [srcPos, srcPos + srcExt), both extents already positive, clipped to the
// surfaces' limits.  A destination position is drawn when its source
// footprint meets the source surface.
void BuildAxis(int64_t dstPos, int64_t dstExt, int64_t srcPos, int64_t srcExt, bool dstReversed, bool srcReversed,
               int dstLimit, int srcLimit, bool halftone, bool rowAxis, AxisMap &map) {
    int64_t lo = std::max<int64_t>(dstPos, 0);
    int64_t hi = std::min<int64_t>(dstPos + dstExt, dstLimit);
    map.count = 0;
    map.minSource = srcLimit;
    map.maxSource = -1;
    bool started = false;
    for (int64_t d = lo; d < hi; ++d) {
        int64_t t = d - dstPos;
        if (!halftone) {
            const int64_t walked = dstReversed ? dstExt - 1 - t : t;
            const int64_t u = NearestStep(walked, dstExt, srcExt, rowAxis);
            const int64_t j = (srcReversed ? srcExt - 1 - u : u) + srcPos;
            if (j < 0 || j >= srcLimit) {
                if (started) break;
                continue;
            }
            if (!started) map.first = d;
            started = true;
            map.nearest.push_back(static_cast<int>(j));
            map.minSource = std::min(map.minSource, static_cast<int>(j));
            map.maxSource = std::max(map.maxSource, static_cast<int>(j));
            ++map.count;
            continue;
        }
        // Area footprints are symmetric: only the relative direction counts.
        if (dstReversed != srcReversed) t = dstExt - 1 - t;
        // Footprint [t * srcExt, (t + 1) * srcExt) in units where source
        // pixel j spans [j * dstExt, (j + 1) * dstExt).
        Wide begin = Wide(t) * srcExt;
        Wide end = Wide(t + 1) * srcExt;
        int64_t jFirst = static_cast<int64_t>(begin / dstExt);
        int64_t jLast = static_cast<int64_t>((end + dstExt - 1) / dstExt) - 1;
        jFirst = std::max<int64_t>(jFirst, -srcPos);
        jLast = std::min<int64_t>(jLast, srcLimit - 1 - srcPos);
        if (jFirst > jLast) {
            if (started) break;
            continue;
        }
        if (!started) map.first = d;
        started = true;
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
    }
}

// Box average of 2 x 2 blocks: (a + b + c + d + 2) >> 2 per channel, the
// same value the general halftone path computes for an exact 2:1 shrink.
void ShrinkRowByTwo(uint32_t *out, const uint32_t *row0, const uint32_t *row1, int count) {
    int i = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    const __m128i two = _mm_set1_epi16(2);
    const __m128i colour = _mm_set1_epi32(static_cast<int>(kColourBits));
    for (; i + 4 <= count; i += 4) {
        __m128i sums[2];
        for (int half = 0; half < 2; ++half) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row0 + 2 * i + 4 * half));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row1 + 2 * i + 4 * half));
            __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
            __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
            __m128i sum = _mm_add_epi16(_mm_unpacklo_epi64(lo, hi), _mm_unpackhi_epi64(lo, hi));
            sums[half] = _mm_srli_epi16(_mm_add_epi16(sum, two), 2);
        }
        __m128i packed = _mm_and_si128(_mm_packus_epi16(sums[0], sums[1]), colour);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), packed);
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

bool TryShrinkByTwo(const Surface &dest, int64_t xDest, int64_t yDest, int64_t width, int64_t height,
                    const Surface &source, int64_t xSrc, int64_t ySrc, int64_t srcWidth, int64_t srcHeight,
                    bool mirror) {
    if (mirror || srcWidth != 2 * width || srcHeight != 2 * height || dest.bitCount != 32 || source.bitCount != 32)
        return false;
    int64_t x0 = std::max<int64_t>(xDest, 0), x1 = std::min<int64_t>(xDest + width, dest.width);
    int64_t y0 = std::max<int64_t>(yDest, 0), y1 = std::min<int64_t>(yDest + height, dest.height);
    if (x0 >= x1 || y0 >= y1) return true;  // nothing visible
    int64_t sx0 = xSrc + 2 * (x0 - xDest), sy0 = ySrc + 2 * (y0 - yDest);
    int64_t sx1 = xSrc + 2 * (x1 - xDest), sy1 = ySrc + 2 * (y1 - yDest);
    if (sx0 < 0 || sy0 < 0 || sx1 > source.width || sy1 > source.height) return false;
    if (source.bits == dest.bits) return false;
    for (int64_t y = y0; y < y1; ++y) {
        int64_t sy = sy0 + 2 * (y - y0);
        const auto *row0 = reinterpret_cast<const uint32_t *>(source.Row(static_cast<int>(sy))) + sx0;
        const auto *row1 = reinterpret_cast<const uint32_t *>(source.Row(static_cast<int>(sy + 1))) + sx0;
        auto *out = reinterpret_cast<uint32_t *>(dest.Row(static_cast<int>(y))) + x0;
        ShrinkRowByTwo(out, row0, row1, static_cast<int>(x1 - x0));
    }
    return true;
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

// A halftone stretch whose positions have few taps on both axes (every
// enlargement, and shrinks up to about 7:1 across and 31:1 down): the taps
// of the columns laid out once, each destination row blended down from its
// source rows in 16-bit sums and then across.  The same arithmetic as the
// general path below, so the same pixels.  Returns false when the taps are
// too many for it.
bool FewTapsHalftone(const Surface &dest, const Surface &src, const AxisMap &columns, const AxisMap &rows,
                     int64_t shiftX, int64_t shiftY, uint32_t pattern, uint8_t rop3) {
    // The blended row spans the source columns: bounded by the destination's
    // width (a very wide shrink whose middle taps weigh nothing goes below).
    const int width = columns.maxSource - columns.minSource + 1;
    if (width > std::max(4096, 4 * columns.count)) return false;
    const int columnTapCount = MostNonzeroTaps(columns.taps);
    if (MostNonzeroTaps(rows.taps) > kFlatRowTaps - 1 || columnTapCount > kFlatColumnTaps) return false;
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
                BlendColumnsFromRow(rowBytes[0], columnTaps, target);
            } else {
                if (oneRow) WidenRow(rowBytes[0], width * 4, blend.data());
                else BlendRows(rowBytes, weight, n, width * 4, blend.data());
                BlendColumns(blend.data(), columnTaps, target);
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
    return true;
}

// A private copy of a source region, for blits whose source and destination
// share a surface: the result is then as if the whole source were read first.
Surface Snapshot(const Surface &source, int64_t x0, int64_t y0, int64_t x1, int64_t y1, std::vector<uint32_t> &store) {
    Surface copy;
    copy.width = static_cast<int>(x1 - x0);
    copy.height = static_cast<int>(y1 - y0);
    copy.bitCount = 32;
    copy.stride = static_cast<ptrdiff_t>(copy.width) * 4;
    copy.topDown = true;
    store.resize(static_cast<size_t>(copy.width) * static_cast<size_t>(copy.height));
    std::vector<uint32_t> scratch;
    for (int y = 0; y < copy.height; ++y) {
        const uint32_t *row = LoadRow(source, y0 + y, x0, copy.width, scratch);
        std::memcpy(store.data() + static_cast<size_t>(y) * copy.width, row, static_cast<size_t>(copy.width) * 4);
    }
    copy.bits = reinterpret_cast<uint8_t *>(store.data());
    return copy;
}

}  // namespace

void CopyRect(const Surface &dest, int64_t xDest, int64_t yDest, int64_t width, int64_t height,
              const Surface *source, int64_t xSrc, int64_t ySrc, uint32_t pattern, uint8_t rop3) {
    // A negative extent moves both rectangles alike: nothing is mirrored.
    if (width < 0) xSrc += width + 1;
    if (height < 0) ySrc += height + 1;
    Normalise(xDest, width);
    Normalise(yDest, height);
    // Clip to the destination, then (through the fixed offset) to the source.
    int64_t x0 = std::max<int64_t>(xDest, 0), x1 = std::min<int64_t>(xDest + width, dest.width);
    int64_t y0 = std::max<int64_t>(yDest, 0), y1 = std::min<int64_t>(yDest + height, dest.height);
    int64_t offsetX = xSrc - xDest, offsetY = ySrc - yDest;
    if (source) {
        x0 = std::max<int64_t>(x0, -offsetX);
        x1 = std::min<int64_t>(x1, source->width - offsetX);
        y0 = std::max<int64_t>(y0, -offsetY);
        y1 = std::min<int64_t>(y1, source->height - offsetY);
    }
    if (x0 >= x1 || y0 >= y1) return;
    int count = static_cast<int>(x1 - x0);

    std::vector<uint32_t> snapshotStore, srcScratch, dstScratch;
    Surface snapshot;
    if (source && source->bits == dest.bits) {
        snapshot = Snapshot(*source, x0 + offsetX, y0 + offsetY, x1 + offsetX, y1 + offsetY, snapshotStore);
        source = &snapshot;
        offsetX = -x0;
        offsetY = -y0;
    }
    for (int64_t y = y0; y < y1; ++y) {
        const uint32_t *src = source ? LoadRow(*source, y + offsetY, x0 + offsetX, count, srcScratch) : nullptr;
        WithDestRow(dest, y, x0, count, dstScratch,
                    [&](uint32_t *dst) { CombineRow(dst, src, pattern, count, rop3); });
    }
}

void StretchRect(const Surface &dest, int64_t xDest, int64_t yDest, int64_t width, int64_t height,
                 const Surface &source, int64_t xSrc, int64_t ySrc, int64_t srcWidth, int64_t srcHeight,
                 uint32_t pattern, uint8_t rop3, bool halftone) {
    if (width == 0 || height == 0 || srcWidth == 0 || srcHeight == 0) return;
    const bool dstReversedX = width < 0, srcReversedX = srcWidth < 0;
    const bool dstReversedY = height < 0, srcReversedY = srcHeight < 0;
    const bool mirrorX = dstReversedX != srcReversedX;
    const bool mirrorY = dstReversedY != srcReversedY;
    xDest = FlippedClipShift(xDest, width, xSrc, srcWidth, source.width);
    yDest = FlippedClipShift(yDest, height, ySrc, srcHeight, source.height);
    Normalise(xDest, width);
    Normalise(yDest, height);
    Normalise(xSrc, srcWidth);
    Normalise(ySrc, srcHeight);
    if (!mirrorX && !mirrorY && width == srcWidth && height == srcHeight) {
        CopyRect(dest, xDest, yDest, width, height, &source, xSrc, ySrc, pattern, rop3);
        return;
    }
    if (halftone && rop3 == 0xCC &&
        TryShrinkByTwo(dest, xDest, yDest, width, height, source, xSrc, ySrc, srcWidth, srcHeight, mirrorX || mirrorY))
        return;

    AxisMap columns, rows;
    BuildAxis(xDest, width, xSrc, srcWidth, dstReversedX, srcReversedX, dest.width, source.width, halftone, false, columns);
    BuildAxis(yDest, height, ySrc, srcHeight, dstReversedY, srcReversedY, dest.height, source.height, halftone, true, rows);
    if (columns.count == 0 || rows.count == 0) return;

    // Read the source through a private copy when it shares the destination.
    std::vector<uint32_t> snapshotStore;
    Surface snapshot;
    const Surface *src = &source;
    int64_t shiftX = 0, shiftY = 0;
    if (source.bits == dest.bits) {
        snapshot = Snapshot(source, columns.minSource, rows.minSource, columns.maxSource + 1, rows.maxSource + 1,
                            snapshotStore);
        src = &snapshot;
        shiftX = columns.minSource;
        shiftY = rows.minSource;
    }

    if (halftone && FewTapsHalftone(dest, *src, columns, rows, shiftX, shiftY, pattern, rop3)) return;

    // The source is read in strips of at most kStrip columns, so the scratch
    // stays bounded however wide the source; sums are exact, so the strips
    // give the same pixels as one pass.
    constexpr int kStrip = 4096;
    std::vector<uint32_t> out(static_cast<size_t>(columns.count));
    std::vector<uint32_t> blend, sums, srcScratch, dstScratch;
    if (halftone) sums.resize(static_cast<size_t>(columns.count) * 3);
    for (int r = 0; r < rows.count; ++r) {
        if (!halftone) {
            const int64_t y = rows.nearest[static_cast<size_t>(r)] - shiftY;
            for (int c = 0; c < columns.count; ++c)
                out[static_cast<size_t>(c)] = ReadWord(*src, y, columns.nearest[static_cast<size_t>(c)] - shiftX);
        } else {
            const Taps &rowTaps = rows.taps[static_cast<size_t>(r)];
            std::fill(sums.begin(), sums.end(), 0u);
            for (int strip = columns.minSource; strip <= columns.maxSource; strip += kStrip) {
                const int stripEnd = std::min(columns.maxSource, strip + kStrip - 1);
                const int width = stripEnd - strip + 1;
                // Vertical taps into a row of channel sums (8 fractional bits) ...
                blend.assign(static_cast<size_t>(width) * 4, 0u);
                for (int j = rowTaps.first; j <= rowTaps.last; ++j) {
                    const auto *bytes = reinterpret_cast<const uint8_t *>(LoadRow(*src, j - shiftY, strip - shiftX, width, srcScratch));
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
        }
        WithDestRow(dest, rows.first + r, columns.first, columns.count, dstScratch,
                    [&](uint32_t *dst) { CombineRow(dst, out.data(), pattern, columns.count, rop3); });
    }
}

}  // namespace kodevice
