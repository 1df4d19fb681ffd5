// A GIF's screen as its frames leave it, as viewers show it: transparent
// where no frame has drawn yet, each frame laid over what the ones before
// it left and then taken away as its disposal says.  Both builds' readers
// put their decoded frames on one.
#pragma once

#include <cstdint>
#include <vector>

#include "picture.h"

namespace kotool {

class GifScreen {
public:
    // `background` is the colour under the transparent parts.
    GifScreen(int width, int height, uint32_t background);

    // Before a frame: one that disposal 3 takes away again keeps what it covers.
    void Begin(int disposal);
    // One of the frame's opaque pixels; places off the screen are left out.
    void Put(int column, int row, uint32_t colour);
    // The screen now, as a picture showing for `delay` ms.
    Picture Shown(int delay) const;
    // After the frame at (left, top), width x height: disposal 2 clears its
    // rectangle to transparent, 3 puts back what was before.
    void End(int left, int top, int width, int height, int disposal);

private:
    int width_, height_;
    PixelBuffer canvas_, before_;
    std::vector<uint8_t> shown_, shownBefore_;  // 255 where a frame has drawn
};

}  // namespace kotool
