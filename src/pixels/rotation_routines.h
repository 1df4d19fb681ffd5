// Rotation of a square layer about its pivot pixel, into the background.
#pragma once

#include <cstdint>

#include "work_buffer.h"

namespace ko {

struct Rotation {
    double sine, cosine;
    uint32_t key;   // the key as a pixel word (KeyAsPixelWord)
    int32_t alpha;  // the layer's share of each blend; 255 copies
};

// For every background pixel of an n x n square, the nearest layer pixel
// under the inverse rotation about (half, half); when it lies inside the
// square and is not the key colour, the layer pixel is blended into the
// background pixel by koShadeColors(background, layer, alpha).
#define KO_ROUTINE_RotateLayerIntoBackground (Pixels background, Pixels layer, const Rotation &rotation), (background, layer, rotation)

}  // namespace ko
