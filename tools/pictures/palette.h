// A picture in at most 256 colours, as GIF holds each frame: its own colours
// where it has so few, otherwise a palette cut from its colours by the
// median, with the error of each pixel spread to its neighbours so that
// gradients do not band.
#pragma once

#include <cstdint>
#include <vector>

#include "picture.h"

namespace kotool {

struct Indexed {
    std::vector<uint32_t> colours;  // 0x00RRGGBB, 1 to 256 of them
    std::vector<uint8_t> indices;   // one a pixel, row by row from the top
    int transparent = -1;           // the index transparent pixels take; -1: none is
};

// Pixels less than half opaque are transparent, the others opaque.
Indexed InPalette(const Picture &picture);

}  // namespace kotool
