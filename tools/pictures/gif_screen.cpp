/*
 * Composes frames on a canvas of colours with a matching mask of drawn pixels. For each frame,
 * Begin comes first, then Put, Shown and End, with the same disposal given to Begin and End.
 */
#include "gif_screen.h"

#include <algorithm>

namespace kotool {

GifScreen::GifScreen(int width, int height, uint32_t background)
    : width_(width), height_(height), canvas_(width, height), shown_(canvas_.size(), 0) {
    canvas_.fill(background);
}

void GifScreen::Begin(int disposal) {
    if (disposal != 3) return;
    before_ = canvas_;
    shownBefore_ = shown_;
}

void GifScreen::Put(int column, int row, uint32_t colour) {
    if (column < 0 || column >= width_ || row < 0 || row >= height_) return;
    const size_t at = static_cast<size_t>(row) * width_ + column;
    canvas_[at] = colour;
    shown_[at] = 255;
}

Picture GifScreen::Shown(int delay) const {
    Picture picture;
    picture.width = width_;
    picture.height = height_;
    picture.pixels = canvas_;
    picture.alpha = shown_;
    picture.delay = delay;
    return picture;
}

void GifScreen::End(int left, int top, int width, int height, int disposal) {
    if (disposal == 2) {
        // Clipped to the screen; only the mask is cleared, the colours stay.
        for (int y = std::max(0, top); y < std::min(height_, top + height); ++y)
            for (int x = std::max(0, left); x < std::min(width_, left + width); ++x)
                shown_[static_cast<size_t>(y) * width_ + x] = 0;
    } else if (disposal == 3) {
        // The saved copies are moved out, so each End with disposal 3 needs its own Begin.
        canvas_ = std::move(before_);
        shown_ = std::move(shownBefore_);
    }
}

}  // namespace kotool
