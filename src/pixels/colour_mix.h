// Mixing every pixel of a buffer with one colour: the toning effect and
// the line overlays share it.
#pragma once

#include <cstdint>

#include "work_buffer.h"

namespace ko {

// Every channel v becomes koShadeColors(colour channel, v, weight): weight
// 0 gives the colour, 255 leaves the pixel.  Weight and channels 0..255;
// the fourth byte is kept.
struct ColourMix {
    int32_t blue, green, red;
    int32_t weight;
};
#define KO_ROUTINE_MixWithColour (Pixels pixels, ColourMix colour), (pixels, colour)

}  // namespace ko
