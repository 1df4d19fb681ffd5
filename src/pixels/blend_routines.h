// Pixel routines of the keyed and blended blits.  Each reads the layer (the
// resampled source) and the background (the captured destination) at the
// same place and writes the layer, blue, green and red only.
#pragma once

#include <cstdint>

#include "device.h"
#include "work_buffer.h"

namespace ko {

// A layer pixel's colour is koRGB(byte 2, byte 1, byte 0): the pixel word's
// colour bytes in the opposite order.  Compared as a whole 32-bit value, a
// key with a nonzero kind byte matches no pixel; the pixel word to look for
// (against the pixel word's low 24 bits) is then one no pixel can equal.
inline constexpr uint32_t kNoPixel = 0xFFFFFFFFu;
constexpr uint32_t KeyAsPixelWord(COLORREF keyColor) {
    if (keyColor & 0xFF000000u) return kNoPixel;
    return ((keyColor & 0xFF) << 16) | (keyColor & 0xFF00) | ((keyColor >> 16) & 0xFF);
}

// Key pixels of the layer show the background.
#define KO_ROUTINE_KeyOutLayer (Pixels background, Pixels layer, COLORREF keyColor), (background, layer, keyColor)

// Key pixels of the layer become koShadeColors(layer, background, transparency).
#define KO_ROUTINE_BlendKeyIntoBackground (Pixels background, Pixels layer, COLORREF keyColor, int32_t transparency), (background, layer, keyColor, transparency)

// Every layer pixel becomes koShadeColors(background, layer, alpha), except
// key pixels (keyColor 0 or more), which show the background.
#define KO_ROUTINE_BlendLayerOverBackground (Pixels background, Pixels layer, int32_t alpha, COLORREF keyColor), (background, layer, alpha, keyColor)

}  // namespace ko
