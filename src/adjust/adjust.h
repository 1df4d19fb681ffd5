// Per-call constants of the tonal adjustments, worked out once before the
// pass from the clamped parameters.
#pragma once

#include <cstdint>

#include "device.h"
#include "adjust_routines.h"

namespace ko {

// koAmbientLight: each channel of the light plus intensity - 255.
ChannelOffsets AmbientOffsets(COLORREF lightColor, int32_t intensity);

// koHue: the offsets of the six-band hue wheel for a hueShift -1..1.
ChannelOffsets HueOffsets(double hueShift);

// koGamma: the value of every channel for a gamma 0..10; all 0 when gamma
// is 0 or its reciprocal is not finite.
void FillGammaTable(double gamma, uint8_t table[256]);

}  // namespace ko
