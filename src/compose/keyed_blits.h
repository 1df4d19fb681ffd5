// Pixel routines of the keyed and blended blits.  Each reads the layer (the
// resampled source) and the background (the captured destination) at the
// same place and writes the layer, blue, green and red only.
#pragma once

#include <cstdint>

#include "device.h"
#include "work_buffer.h"

namespace ko {

// Key pixels of the layer show the background.
void KeyOutLayer(Pixels background, Pixels layer, COLORREF keyColor);

// Key pixels of the layer become koShadeColors(layer, background, transparency).
void BlendKeyIntoBackground(Pixels background, Pixels layer, COLORREF keyColor, int32_t transparency);

// Every layer pixel becomes koShadeColors(background, layer, alpha), except
// key pixels (keyColor 0 or more), which show the background.
void BlendLayerOverBackground(Pixels background, Pixels layer, int32_t alpha, COLORREF keyColor);

}  // namespace ko
