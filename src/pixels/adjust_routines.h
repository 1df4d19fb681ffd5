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
void AddOffsets(Pixels pixels, ChannelOffsets offsets);

// Every channel v becomes |level - v|, level 0..255.
void DistanceFromLevel(Pixels pixels, int32_t level);

// Every channel v becomes 255 - v.
void InvertChannels(Pixels pixels);

// Every channel v becomes koShadeColors(grey, v, saturation), grey the
// pixel's (blue + green + red) / 3; saturation 0..255 (0 is greyscale).
void MixWithGrey(Pixels pixels, int32_t saturation);

// Every channel v becomes v - v % step, step 1..255; step 256 or more turns
// every channel to 0.
void RoundDownToStep(Pixels pixels, int32_t step);

// Every channel v becomes table[v].
void ApplyChannelTable(Pixels pixels, const uint8_t table[256]);

// Pixels whose three channels equal the old colour's get the new colour's.
struct Replacement {
    int32_t oldBlue, oldGreen, oldRed;
    int32_t newBlue, newGreen, newRed;
};
void ReplaceExact(Pixels pixels, Replacement replacement);

// Pixels whose three channels each lie strictly less than `tolerance`
// (0..255) from the old colour's get the new colour's.
void ReplaceWithin(Pixels pixels, Replacement replacement, int32_t tolerance);

}  // namespace ko
