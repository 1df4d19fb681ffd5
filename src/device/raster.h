// Pixel-level work of the blits: raster operations, copies and resampling.
// Everything here works on Surfaces that the caller has resolved from DCs;
// nothing touches the handle table.
#pragma once

#include <cstdint>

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

// Draws the source rectangle (or only the pattern, when `source` is null)
// onto the destination at the same size, clipped to both surfaces.  Source
// and destination may be the same surface with overlapping rectangles.
void CopyRect(const Surface &dest, int64_t xDest, int64_t yDest, int64_t width, int64_t height,
              const Surface *source, int64_t xSrc, int64_t ySrc, uint32_t pattern, uint8_t rop3);

// Resamples the source rectangle into the destination rectangle.  Negative
// extents mirror; `halftone` averages by area, otherwise the nearest source
// pixel is taken.  Equal extents take CopyRect's exact path.
void StretchRect(const Surface &dest, int64_t xDest, int64_t yDest, int64_t width, int64_t height,
                 const Surface &source, int64_t xSrc, int64_t ySrc, int64_t srcWidth, int64_t srcHeight,
                 uint32_t pattern, uint8_t rop3, bool halftone);

}  // namespace kodevice
