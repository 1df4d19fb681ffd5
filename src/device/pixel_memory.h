// Pixel memory of bitmaps: zero-filled like a DIB section on Windows.
//
// Large blocks are recycled: glibc returns a freed block of several MiB to
// the system, and the next pass of the same size then pays a page fault per
// 4 KiB, several times the cost of copying the pixels.  A few freed blocks
// are kept and handed out again, cleared, for a request of the same size;
// a block of more than 128 MiB is not kept (one of 8000 x 6000 pixels would
// otherwise stay beside the copies a caller makes of the result).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kodevice {

uint8_t *AllocatePixelMemory(size_t bytes);
void ReleasePixelMemory(uint8_t *memory, size_t bytes);
// Bytes kept for reuse now.
size_t KeptPixelBytes();

}  // namespace kodevice
