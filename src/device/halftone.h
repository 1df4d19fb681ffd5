// HALFTONE stretching: an area average of the source over each destination
// pixel, planned once per blit (the axes' taps, the path and the loops'
// vector form) and then run row by row.
#pragma once

#include <cstdint>

#include "raster.h"

namespace kodevice {

// Resamples the source rectangle into the destination rectangle by area
// (rectangles of a stretch whose extents differ or mirror).
void HalftoneStretch(const Surface &dest, const Surface &source, const StretchRects &rects, uint32_t pattern,
                     uint8_t rop3);

}  // namespace kodevice
