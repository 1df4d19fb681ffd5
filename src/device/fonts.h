// Text through fontconfig and FreeType: a LOGFONT found among the installed
// fonts (DejaVu by default), laid out on one line and drawn anti-aliased.
#pragma once

#include <cstddef>

#include <cstdint>

#include "objects.h"

namespace kodevice {

// One line of text in a font: its advance width and the cell's ascent and
// descent above and below the baseline, in pixels.
struct TextLine {
    int64_t width = 0;
    int ascent = 0;
    int descent = 0;
};

// False when no font could be loaded (the line then has no size).
bool MeasureText(const LOGFONTA &font, const char *text, int length, TextLine *line);

// Draws the line at the reference point (x, y) placed by the TA_ alignment:
// the cell filled with `background` when `opaque`, the glyphs in `colour`
// blended by their coverage.  Pixels as stored (blue low); clipped to the
// surface.
void DrawText(const Surface &surface, const LOGFONTA &font, const char *text, int length, int x, int y, UINT align,
              uint32_t colour, bool opaque, uint32_t background);

// Bytes of rendered glyphs kept, and faces loaded.
void FontCacheSizes(size_t *glyphBytes, int *faces);

}  // namespace kodevice
