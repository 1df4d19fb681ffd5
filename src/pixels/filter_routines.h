// Pixel routines of the neighbourhood filters, on WorkBuffers (memory row 0
// the bottom of the picture, row m + 1 one row up).  Blue, green and red
// take part; the fourth byte is kept, except where the relief filter
// stores whole words.
#pragma once

#include <cstdint>

#include "work_buffer.h"

namespace ko {

// Each inner pixel, in scan order (rows upward, columns rightward), becomes
// the mean of its 3 x 3 neighbourhood as the buffer holds it at that moment.
#define KO_ROUTINE_BlurInScanOrder (Pixels pixels), (pixels)

// Each inner background pixel becomes the centre-weighted five-point mean
// (6, and 1 for each edge neighbour, over 10) of the layer.
#define KO_ROUTINE_AntiAliasLayerIntoBackground (Pixels background, Pixels layer), (background, layer)

// Each pixel but the top row and right column becomes the grey of its
// channel differences with the upper-right neighbour, scaled by depth
// (0..4): P - Q for emboss, Q - P for engrave.
enum class ReliefSign { Emboss, Engrave };
#define KO_ROUTINE_EmbossInPlace (Pixels pixels, double depth, ReliefSign sign), (pixels, depth, sign)

// The visited width x height pixels of a (width + 2) x (height + 2) buffer
// become their word minus the word two rows up and two columns right, plus
// 0x808080, clamped as a whole word.
#define KO_ROUTINE_ReliefInPlace (Pixels buffer, int32_t width, int32_t height), (buffer, width, height)

// Each pixel takes the colour of its block's bottom-left pixel; blocks of
// blockSize (at least 1) anchored at the bottom-left corner.
#define KO_ROUTINE_MosaicInPlace (Pixels pixels, int32_t blockSize), (pixels, blockSize)

}  // namespace ko
