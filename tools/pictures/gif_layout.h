// A GIF's blocks as its bytes lay them out, walked by hand with bounds: the
// screen, and for each frame where it sits, how it goes away, how long it
// shows and which colour is transparent.  ko.exe lays WIC's frames over one
// another by it, and puts it into what WIC's encoder writes; both builds
// count frames by it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kotool {

struct GifFrameLayout {
    int left = 0, top = 0, width = 0, height = 0;
    int disposal = 0;      // 2: cleared to transparent after it; 3: what was before put back
    int delay = 0;         // ms
    int transparent = -1;  // the transparent colour's index; -1: none
    bool coloured = false; // it has a colour table, its own or the screen's
    size_t imageAt = 0, imageEnd = 0;  // its descriptor up to past its last sub-block
};

struct GifLayout {
    int width = 0, height = 0;
    size_t screenEnd = 0;  // past the screen descriptor and its colour table
    std::vector<GifFrameLayout> frames;
    int loops = 0;
    bool loopsGiven = false;  // a NETSCAPE2.0 block says how often it plays
};

// Frames up to the trailer or the first damage (past which none is counted).
GifLayout GifLayoutOf(const uint8_t *data, size_t size);

// A GIF written whole-frame by another encoder, given `layout`'s delays,
// disposals, transparent indices and loop count: its graphic control and
// application blocks replaced by these.  `frames` holds one entry per
// frame the encoded file holds.
std::vector<uint8_t> WithGifTiming(const std::vector<uint8_t> &encoded, const std::vector<GifFrameLayout> &frames,
                                   bool loopsGiven, int loops);

}  // namespace kotool
