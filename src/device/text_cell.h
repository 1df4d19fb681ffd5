// An opaque line of text drawn in one pass over its cell.  Opaque text
// fills the cell with the background colour and then blends each glyph
// into it; where no two glyphs cover the same pixel and every glyph lies
// inside the cell, each cell pixel is the background colour mixed toward
// the text colour by the coverage of at most one glyph.  So the glyphs'
// coverage is laid into one map of the cell first, and the cell's pixels
// are then worked out from the map alone, without reading them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "objects.h"

namespace kodevice {

// Bytes that must follow a glyph's coverage and a map's last row: the
// loops below read (never use) up to that many bytes past a row's end.
constexpr size_t kCoveragePadding = 16;

// ORs the rows firstRow..endRow - 1, columns firstColumn..endColumn - 1 of
// a glyph's coverage (`width` bytes a row) into `map` (`mapPitch` bytes a
// row), whose first byte takes the glyph's pixel (firstColumn, firstRow).
// False, with the map partly written, when a pixel already covered in the
// map is covered by this glyph too.
bool LayCoverage(uint8_t *map, ptrdiff_t mapPitch, const uint8_t *coverage, int width, int firstColumn, int endColumn,
                 int firstRow, int endRow);

// Surface rows y0..y0 + rows - 1, columns x0..x0 + columns - 1 (a 32-bit
// surface, all inside it) set to `background` mixed toward `colour` by the
// map's coverage (`mapPitch` bytes a row); the fourth bytes become 0, as a
// fill and a blend leave them.
void PaintCell(const Surface &surface, int64_t x0, int64_t y0, int64_t columns, int64_t rows, const uint8_t *map,
               ptrdiff_t mapPitch, uint32_t colour, uint32_t background);

// The pixel mixed toward `colour` by coverage 0..255 (255 covers it fully):
// weights out of 256, blue with red in one multiplication; fourth byte 0.
inline uint32_t Mixed(uint32_t old, uint32_t colour, unsigned coverage) {
    const uint32_t ink = coverage + (coverage >> 7), keep = 256 - ink;
    const uint32_t blueRed = (((old & 0x00FF00FF) * keep + (colour & 0x00FF00FF) * ink) >> 8) & 0x00FF00FF;
    const uint32_t green = (((old & 0x0000FF00) * keep + (colour & 0x0000FF00) * ink) >> 8) & 0x0000FF00;
    return blueRed | green;
}

}  // namespace kodevice
