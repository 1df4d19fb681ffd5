// The spot light's pixel routine.
#pragma once

#include <cstdint>

#include "work_buffer.h"

namespace ko {

// The spot light over a (2 radius) x (2 radius) square, held in a buffer of
// that size, or (windowed) in one of a part of it: the buffer's memory row 0
// and column 0 are the square's firstRow and firstColumn, its size the part's.
struct SpotLight {
    int32_t radius;     // 0 or more
    int32_t intensity;  // 0..255
    int32_t amount;     // 0..255; 0 in mode 1
    double factor;      // mode 1 (and other modes): amount x 0.01 or 0.0
    int32_t mode;
    int32_t blue, green, red;  // the light's channels
    bool windowed = false;
    int32_t firstRow = 0, firstColumn = 0;
};

// Radii up to this have their weights worked out per row (on the stack);
// larger ones, whose squares hardly fit in memory, compute each weight.
// Both give the same pixels; tests lower the threshold to compare them.
constexpr int32_t kLargestWalkedRadius = 4096;
#define KO_ROUTINE_CastLight (Pixels square, const SpotLight &light, int32_t largestWalkedRadius), (square, light, largestWalkedRadius)

}  // namespace ko
