// Pixel routines of the overlays and the spot light.
#pragma once

#include <cstdint>

#include "colour_mix.h"
#include "device.h"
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

// The spot light over a (2 radius) x (2 radius) buffer.
struct SpotLight {
    int32_t radius;     // 0 or more
    int32_t intensity;  // 0..255
    int32_t amount;     // 0..255; 0 in mode 1
    double factor;      // mode 1 (and other modes): amount x 0.01 or 0.0
    int32_t mode;
    int32_t blue, green, red;  // the light's channels
};
SpotLight SpotLightOf(COLORREF lightColor, int32_t radius, int32_t intensity, int32_t amount, int32_t mode);

// Radii up to this have their weights worked out per row (on the stack);
// larger ones, whose squares hardly fit in memory, compute each weight.
// Both give the same pixels; tests lower the threshold to compare them.
constexpr int32_t kLargestWalkedRadius = 4096;
void CastLight(Pixels square, const SpotLight &light, int32_t largestWalkedRadius = kLargestWalkedRadius);

}  // namespace ko
