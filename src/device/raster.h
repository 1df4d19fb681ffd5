// Pixel-level work of the blits: raster operations, copies and resampling.
// Everything here works on Surfaces that the caller has resolved from DCs;
// nothing touches the handle table.
#pragma once

#include <cstdint>
#include <vector>

#include "objects.h"

namespace kodevice {

// The truth-table byte of a ternary raster operation (bits 16..23 of the code).
inline uint8_t RopIndex(DWORD rop) { return static_cast<uint8_t>(rop >> 16); }
// Whether the result depends on the source, or on the pattern.
inline bool RopUsesSource(uint8_t rop3) { return ((rop3 >> 2) & 0x33) != (rop3 & 0x33); }
inline bool RopUsesPattern(uint8_t rop3) { return ((rop3 >> 4) & 0x0F) != (rop3 & 0x0F); }

// A pixel as stored in a 32-bit surface (blue in the low byte) from a COLORREF.
inline uint32_t PixelFromColor(COLORREF color) {
    return ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
}
inline COLORREF ColorFromPixel(uint32_t pixel) { return PixelFromColor(pixel); }

// Resampled (halftone) pixels carry colour only: their fourth byte is 0.
constexpr uint32_t kColourBits = 0x00FFFFFF;

// Combines a row of source pixels (unused when the operation ignores the
// source) with a destination row in place, the operation covering the
// whole 32-bit word.
void CombineRow(uint32_t *dst, const uint32_t *src, uint32_t pattern, int count, uint8_t rop3);

// Reads `count` pixels of picture row y from column x as 32-bit words:
// straight from a 32-bit surface, converted into `scratch` from a 24-bit one.
const uint32_t *LoadRow(const Surface &surface, int64_t y, int64_t x, int count, std::vector<uint32_t> &scratch);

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

// The source a stretch reads: the source surface itself, or where it shares
// the destination's pixels, a private copy of the region it reads (so the
// result is as if the whole source were read first), whose pixel (0, 0) is
// the surface's (shiftX, shiftY).
struct SourceView {
    Surface snapshot;
    std::vector<uint32_t> store;
    const Surface *surface = nullptr;
    int64_t shiftX = 0, shiftY = 0;
};
void ViewSource(const Surface &dest, const Surface &source, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                SourceView &view);

// A stretch's rectangles with positive extents, and which of them the
// caller gave walked from their high edge (negative extents).
struct StretchRects {
    int64_t xDest, yDest, width, height, xSrc, ySrc, srcWidth, srcHeight;
    bool dstReversedX, srcReversedX, dstReversedY, srcReversedY;
    bool MirroredX() const { return dstReversedX != srcReversedX; }
    bool MirroredY() const { return dstReversedY != srcReversedY; }
};

// Each destination position of one axis, [lo, hi) clipped to its surface,
// in turn until the first one whose source lies off the source surface
// after some that lie on it: `visit(d)` says whether d's source is on it.
template <typename Visit>
int64_t WalkAxis(int64_t dstPos, int64_t dstExt, int dstLimit, Visit visit) {
    const int64_t lo = dstPos > 0 ? dstPos : 0, hi = dstPos + dstExt < dstLimit ? dstPos + dstExt : dstLimit;
    int64_t first = lo;
    bool started = false;
    for (int64_t d = lo; d < hi; ++d) {
        if (!visit(d)) {
            if (started) break;
            continue;
        }
        if (!started) first = d;
        started = true;
    }
    return first;
}

// Draws the source rectangle (or only the pattern, when `source` is null)
// onto the destination at the same size, clipped to both surfaces.  Source
// and destination may be the same surface with overlapping rectangles.
void CopyRect(const Surface &dest, int64_t xDest, int64_t yDest, int64_t width, int64_t height,
              const Surface *source, int64_t xSrc, int64_t ySrc, uint32_t pattern, uint8_t rop3);

// Resamples the source rectangle into the destination rectangle in the DC's
// stretch mode.  Negative extents mirror; HALFTONE averages by area;
// BLACKONWHITE and WHITEONBLACK merge the source pixels of each destination
// pixel when shrinking (AND, OR); otherwise the nearest source pixel is
// taken.  Equal extents take CopyRect's exact path.
void StretchRect(const Surface &dest, int64_t xDest, int64_t yDest, int64_t width, int64_t height,
                 const Surface &source, int64_t xSrc, int64_t ySrc, int64_t srcWidth, int64_t srcHeight,
                 uint32_t pattern, uint8_t rop3, int stretchMode);

}  // namespace kodevice
