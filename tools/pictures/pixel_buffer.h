// A picture's pixels, held in a 32-bit top-down DIB section: an effect draws
// on them through a memory DC, so a picture read from a file goes to the
// library and back to the encoder without being copied on the way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "device.h"

namespace kotool {

// The largest picture the tool takes, in pixels: 2^28 (a 1 GiB buffer, a
// few of them at once) where the address space is 64-bit, 2^26 where it is
// 32-bit.
constexpr int64_t kMostPixels = sizeof(void *) >= 8 ? int64_t{1} << 28 : int64_t{1} << 26;

class PixelBuffer {
public:
    PixelBuffer() = default;
    // width x height words, all 0; throws Failure when they cannot be had.
    PixelBuffer(int width, int height);
    PixelBuffer(const PixelBuffer &other);
    PixelBuffer &operator=(const PixelBuffer &other);
    PixelBuffer(PixelBuffer &&other) noexcept { Swap(other); }
    PixelBuffer &operator=(PixelBuffer &&other) noexcept {
        PixelBuffer gone(static_cast<PixelBuffer &&>(other));
        Swap(gone);
        return *this;
    }
    ~PixelBuffer();

    uint32_t *data() { return bits_; }
    const uint32_t *data() const { return bits_; }
    int width() const { return width_; }
    int height() const { return height_; }
    size_t size() const { return static_cast<size_t>(width_) * static_cast<size_t>(height_); }
    bool empty() const { return size() == 0; }
    uint32_t *begin() { return bits_; }
    uint32_t *end() { return bits_ + size(); }
    const uint32_t *begin() const { return bits_; }
    const uint32_t *end() const { return bits_ + size(); }
    uint32_t &operator[](size_t i) { return bits_[i]; }
    const uint32_t &operator[](size_t i) const { return bits_[i]; }
    void fill(uint32_t value);
    // The same shape and the same words.
    bool operator==(const PixelBuffer &other) const;

    // A memory DC with the pixels selected, made on first use and kept
    // with them.
    HDC Dc();
    // What was drawn through the DC, in data() as 0x00RRGGBB words: GDI's
    // batch flushed, and the fourth byte, which drawing may set, cleared.
    void FinishDrawing();

private:
    void Swap(PixelBuffer &other) noexcept;

    int width_ = 0, height_ = 0;
    HBITMAP bitmap_ = nullptr;
    uint32_t *bits_ = nullptr;
    HDC dc_ = nullptr;
    HGDIOBJ initial_ = nullptr;
};

}  // namespace kotool
