// The overlays: line patterns and their routine, and the spot light's values.
#pragma once

#include <cstdint>

#include "colour_mix.h"
#include "device.h"
#include "light_routines.h"
#include "work_buffer.h"

namespace ko {

// Lines of one colour mixed over the picture: row lines on the picture rows
// 0, period, 2 period, ... from the top, column lines on the columns 0,
// period, ... from the left; period 1 tints every pixel once.
struct LinePattern {
    ColourMix tint;  // the line colour and the transparency
    int32_t period;  // 1..255
    bool rows, columns;
};
LinePattern LinePatternOf(COLORREF lineColor, int32_t transparency, int32_t spacing, bool rows, bool columns);
void DrawLines(Pixels pixels, const LinePattern &pattern);

// The spot light of an export's values, clamped.
SpotLight SpotLightOf(COLORREF lightColor, int32_t radius, int32_t intensity, int32_t amount, int32_t mode);

}  // namespace ko
