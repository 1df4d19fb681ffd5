#include "raster.h"

#include "halftone.h"

#include <algorithm>
#include <cstring>
#include <vector>


namespace kodevice {
namespace {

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

}  // namespace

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

namespace {

// One pixel of picture row y, column x, as a 32-bit word (a 24-bit pixel
// with fourth byte 0).
uint32_t ReadWord(const Surface &surface, int64_t y, int64_t x) {
    const uint8_t *row = surface.Row(static_cast<int>(y));
    if (surface.bitCount == 32) return reinterpret_cast<const uint32_t *>(row)[x];
    const uint8_t *p = row + x * 3;
    return p[0] | (p[1] << 8) | (p[2] << 16);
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

// One axis of a nearest-pixel stretch, prepared once per blit: which
// destination positions are drawn, and the source position of each.
struct NearestAxis {
    int64_t first = 0;  // first destination position drawn
    int count = 0;      // positions drawn
    // The source positions [runStart[i], runStart[i] + runLength[i]) that
    // position i takes: one, its nearest; or where a shrink merges
    // (BLACKONWHITE, WHITEONBLACK) the run that falls into it.
    std::vector<int> runStart, runLength;
    int minSource = 0;
    int maxSource = 0;
};

using Wide = __int128;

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

// The first source pixel, counted along the source's walk, of the run that
// merges into destination position `walked` when shrinking: source pixel s
// falls into destination floor((2sD + D - 1) / 2S), as in the nearest walk.
int64_t MergeRunStart(int64_t walked, int64_t dstExt, int64_t srcExt) {
    const Wide numerator = Wide(2) * walked * srcExt - dstExt + 1;
    if (numerator <= 0) return 0;
    return static_cast<int64_t>((numerator + Wide(2) * dstExt - 1) / (Wide(2) * dstExt));
}

// Builds the axis for destination [dstPos, dstPos + dstExt) over source
// [srcPos, srcPos + srcExt), both extents already positive, clipped to the
// surfaces' limits, walking both from the ends the caller gave.  Each
// position takes its nearest source pixel; with `merge`, shrinking, the run
// of source pixels that falls into it instead, clipped to the source surface
// (a destination one pixel long takes all but the last, as Windows does).
void BuildNearestAxis(int64_t dstPos, int64_t dstExt, int64_t srcPos, int64_t srcExt, bool dstReversed,
                      bool srcReversed, int dstLimit, int srcLimit, bool rowAxis, bool merge, NearestAxis &map) {
    map.count = 0;
    map.minSource = srcLimit;
    map.maxSource = -1;
    map.first = WalkAxis(dstPos, dstExt, dstLimit, [&](int64_t d) {
        const int64_t t = d - dstPos;
        const int64_t walked = dstReversed ? dstExt - 1 - t : t;
        int64_t u0, u1;  // walked source run [u0, u1)
        if (!merge || dstExt >= srcExt) {
            u0 = NearestStep(walked, dstExt, srcExt, rowAxis);
            u1 = u0 + 1;
        } else if (dstExt == 1) {
            // Walked from its start, all but the last pixel; from its high
            // edge (a mirrored source), all of them, as Windows merges.
            u0 = 0;
            u1 = srcReversed ? srcExt : srcExt - 1;
        } else {
            u0 = MergeRunStart(walked, dstExt, srcExt);
            u1 = MergeRunStart(walked + 1, dstExt, srcExt);
        }
        // In surface positions, low edge first, clipped to the surface.
        int64_t lo = srcReversed ? srcExt - u1 : u0, hi = srcReversed ? srcExt - u0 : u1;
        lo = std::max<int64_t>(lo + srcPos, 0);
        hi = std::min<int64_t>(hi + srcPos, srcLimit);
        if (lo >= hi) return false;
        map.runStart.push_back(static_cast<int>(lo));
        map.runLength.push_back(static_cast<int>(hi - lo));
        map.minSource = std::min(map.minSource, static_cast<int>(lo));
        map.maxSource = std::max(map.maxSource, static_cast<int>(hi - 1));
        ++map.count;
        return true;
    });
}

// Both axes of a nearest or (with `merge`) merging stretch, and the source
// they read; false when no destination pixel is drawn.
bool PlanNearestStretch(const Surface &dest, const Surface &source, const StretchRects &rects, bool merge,
                        NearestAxis &columns, NearestAxis &rows, SourceView &view) {
    BuildNearestAxis(rects.xDest, rects.width, rects.xSrc, rects.srcWidth, rects.dstReversedX, rects.srcReversedX,
                     dest.width, source.width, false, merge, columns);
    BuildNearestAxis(rects.yDest, rects.height, rects.ySrc, rects.srcHeight, rects.dstReversedY, rects.srcReversedY,
                     dest.height, source.height, true, merge, rows);
    if (columns.count == 0 || rows.count == 0) return false;
    ViewSource(dest, source, columns.minSource, rows.minSource, columns.maxSource + 1, rows.maxSource + 1, view);
    return true;
}

// A shrink that merges the source pixels of each destination pixel: by AND
// (BLACKONWHITE, which keeps black) or OR (WHITEONBLACK, which keeps white)
// of their whole words.  The merge is the same in any order, so each
// destination row first merges its run of source rows column by column,
// then each destination pixel its run of those columns; a row whose run is
// the one before's is drawn from the same pixels.  The cost follows the
// pixels read and written, whichever axis shrinks.
void MergeStretch(const Surface &dest, const Surface &source, const StretchRects &rects, uint32_t pattern,
                  uint8_t rop3, bool keepWhite) {
    NearestAxis columns, rows;
    SourceView view;
    if (!PlanNearestStretch(dest, source, rects, true, columns, rows, view)) return;
    const int64_t x0 = columns.minSource;
    const int width = columns.maxSource + 1 - columns.minSource;
    std::vector<uint32_t> out(static_cast<size_t>(columns.count)), merged(static_cast<size_t>(width));
    std::vector<uint32_t> srcScratch, dstScratch;
    int drawnStart = -1, drawnLength = 0;
    for (int r = 0; r < rows.count; ++r) {
        const size_t rr = static_cast<size_t>(r);
        if (rows.runStart[rr] != drawnStart || rows.runLength[rr] != drawnLength) {
            drawnStart = rows.runStart[rr];
            drawnLength = rows.runLength[rr];
            for (int k = 0; k < drawnLength; ++k) {
                const uint32_t *line =
                    LoadRow(*view.surface, drawnStart + k - view.shiftY, x0 - view.shiftX, width, srcScratch);
                if (k == 0) {
                    std::copy(line, line + width, merged.begin());
                } else if (keepWhite) {
                    for (int i = 0; i < width; ++i) merged[static_cast<size_t>(i)] |= line[i];
                } else {
                    for (int i = 0; i < width; ++i) merged[static_cast<size_t>(i)] &= line[i];
                }
            }
            for (int c = 0; c < columns.count; ++c) {
                const size_t cc = static_cast<size_t>(c);
                const uint32_t *run = merged.data() + (columns.runStart[cc] - x0);
                uint32_t value = run[0];
                for (int i = 1; i < columns.runLength[cc]; ++i) value = keepWhite ? value | run[i] : value & run[i];
                out[cc] = value;
            }
        }
        WithDestRow(dest, rows.first + r, columns.first, columns.count, dstScratch,
                    [&](uint32_t *dst) { CombineRow(dst, out.data(), pattern, columns.count, rop3); });
    }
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

void ViewSource(const Surface &dest, const Surface &source, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                SourceView &view) {
    view.surface = &source;
    view.shiftX = view.shiftY = 0;
    if (source.bits != dest.bits) return;
    view.snapshot = Snapshot(source, x0, y0, x1, y1, view.store);
    view.surface = &view.snapshot;
    view.shiftX = x0;
    view.shiftY = y0;
}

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

    // Within one surface the result is as if the whole source were read
    // first, without copying it: the rows go in the order that reads each
    // source row before it is written, and a row read from itself at another
    // column is taken aside first.  A copy of every pixel onto itself
    // changes nothing.
    const bool oneSurface = source && source->bits == dest.bits;
    if (oneSurface && offsetX == 0 && offsetY == 0 && rop3 == 0xCC) return;
    const bool upward = oneSurface && offsetY < 0;
    const bool rowAside = oneSurface && offsetY == 0 && offsetX != 0;
    std::vector<uint32_t> srcScratch, dstScratch;
    for (int64_t i = 0; i < y1 - y0; ++i) {
        const int64_t y = upward ? y1 - 1 - i : y0 + i;
        const uint32_t *src = source ? LoadRow(*source, y + offsetY, x0 + offsetX, count, srcScratch) : nullptr;
        if (rowAside && src != srcScratch.data()) {
            srcScratch.assign(src, src + count);
            src = srcScratch.data();
        }
        WithDestRow(dest, y, x0, count, dstScratch,
                    [&](uint32_t *dst) { CombineRow(dst, src, pattern, count, rop3); });
    }
}

void StretchRect(const Surface &dest, int64_t xDest, int64_t yDest, int64_t width, int64_t height,
                 const Surface &source, int64_t xSrc, int64_t ySrc, int64_t srcWidth, int64_t srcHeight,
                 uint32_t pattern, uint8_t rop3, int stretchMode) {
    if (width == 0 || height == 0 || srcWidth == 0 || srcHeight == 0) return;
    StretchRects rects{FlippedClipShift(xDest, width, xSrc, srcWidth, source.width),
                       FlippedClipShift(yDest, height, ySrc, srcHeight, source.height),
                       width, height, xSrc, ySrc, srcWidth, srcHeight,
                       width < 0, srcWidth < 0, height < 0, srcHeight < 0};
    Normalise(rects.xDest, rects.width);
    Normalise(rects.yDest, rects.height);
    Normalise(rects.xSrc, rects.srcWidth);
    Normalise(rects.ySrc, rects.srcHeight);
    if (!rects.MirroredX() && !rects.MirroredY() && rects.width == rects.srcWidth && rects.height == rects.srcHeight) {
        CopyRect(dest, rects.xDest, rects.yDest, rects.width, rects.height, &source, rects.xSrc, rects.ySrc, pattern,
                 rop3);
        return;
    }
    if (stretchMode == HALFTONE) {
        HalftoneStretch(dest, source, rects, pattern, rop3);
        return;
    }
    if ((stretchMode == BLACKONWHITE || stretchMode == WHITEONBLACK) &&
        (rects.srcWidth > rects.width || rects.srcHeight > rects.height)) {
        MergeStretch(dest, source, rects, pattern, rop3, stretchMode == WHITEONBLACK);
        return;
    }
    NearestAxis columns, rows;
    SourceView view;
    if (!PlanNearestStretch(dest, source, rects, false, columns, rows, view)) return;
    std::vector<uint32_t> out(static_cast<size_t>(columns.count)), dstScratch;
    for (int r = 0; r < rows.count; ++r) {
        const int64_t y = rows.runStart[static_cast<size_t>(r)] - view.shiftY;
        for (int c = 0; c < columns.count; ++c)
            out[static_cast<size_t>(c)] = ReadWord(*view.surface, y, columns.runStart[static_cast<size_t>(c)] - view.shiftX);
        WithDestRow(dest, rows.first + r, columns.first, columns.count, dstScratch,
                    [&](uint32_t *dst) { CombineRow(dst, out.data(), pattern, columns.count, rop3); });
    }
}

}  // namespace kodevice
