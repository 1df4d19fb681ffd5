// Pixel routines of the tonal adjustments.  Each runs over a whole buffer
// (rows are contiguous, so the buffer is one run of width x height pixels),
// changes blue, green and red and never the fourth byte.  The SSE2 bodies
// and the scalar loop that finishes each run give the same values; the
// scalar loop states the arithmetic plainly.
#pragma once

#include <cstdint>

#include "work_buffer.h"

namespace ko {

// Signed per-channel offsets, each -255..255, added with clamping.
struct ChannelOffsets {
    int32_t blue, green, red;
};
#define KO_ROUTINE_AddOffsets (Pixels pixels, ChannelOffsets offsets), (pixels, offsets)

// Every channel v becomes |level - v|, level 0..255.
#define KO_ROUTINE_DistanceFromLevel (Pixels pixels, int32_t level), (pixels, level)

// Every channel v becomes 255 - v.
#define KO_ROUTINE_InvertChannels (Pixels pixels), (pixels)

// Every channel v becomes koShadeColors(grey, v, saturation), grey the
// pixel's (blue + green + red) / 3; saturation 0..255 (0 is greyscale).
#define KO_ROUTINE_MixWithGrey (Pixels pixels, int32_t saturation), (pixels, saturation)

// Every channel v becomes v - v % step, step 1..255; step 256 or more turns
// every channel to 0.
#define KO_ROUTINE_RoundDownToStep (Pixels pixels, int32_t step), (pixels, step)

// Every channel v becomes table[v].
#define KO_ROUTINE_ApplyChannelTable (Pixels pixels, const uint8_t table[256]), (pixels, table)

// Pixels whose three channels equal the old colour's get the new colour's.
struct Replacement {
    int32_t oldBlue, oldGreen, oldRed;
    int32_t newBlue, newGreen, newRed;
};
#define KO_ROUTINE_ReplaceExact (Pixels pixels, Replacement replacement), (pixels, replacement)

// Pixels whose three channels each lie strictly less than `tolerance`
// (0..255) from the old colour's get the new colour's.
#define KO_ROUTINE_ReplaceWithin (Pixels pixels, Replacement replacement, int32_t tolerance), (pixels, replacement, tolerance)

}  // namespace ko
