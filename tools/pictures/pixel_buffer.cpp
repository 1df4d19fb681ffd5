#include "pixel_buffer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "failure.h"

namespace kotool {

PixelBuffer::PixelBuffer(int width, int height) {
    if (width <= 0 || height <= 0) return;  // nothing to hold
    if (static_cast<int64_t>(width) * height > kMostPixels) throw Failure("the picture is too large to hold");
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void *bits = nullptr;
    bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap_ || !bits) {
        if (bitmap_) DeleteObject(bitmap_);
        bitmap_ = nullptr;
        throw Failure("the picture is too large to hold");
    }
    bits_ = static_cast<uint32_t *>(bits);
    width_ = width;
    height_ = height;
}

PixelBuffer::PixelBuffer(const PixelBuffer &other) : PixelBuffer(other.width_, other.height_) {
    if (!empty()) std::memcpy(bits_, other.bits_, size() * sizeof(uint32_t));
}

PixelBuffer &PixelBuffer::operator=(const PixelBuffer &other) {
    if (this != &other) {
        PixelBuffer copy(other);
        Swap(copy);
    }
    return *this;
}

PixelBuffer::~PixelBuffer() {
    if (dc_) {
        SelectObject(dc_, initial_);
        DeleteDC(dc_);
    }
    if (bitmap_) DeleteObject(bitmap_);
}

bool PixelBuffer::operator==(const PixelBuffer &other) const {
    return width_ == other.width_ && height_ == other.height_ && std::equal(begin(), end(), other.begin());
}

// Through libc's memset and memcpy (the word doubled into place): in an
// instrumented build a loop of our own took seconds over the largest
// screen a GIF may ask for.
void PixelBuffer::fill(uint32_t value) {
    const size_t count = size();
    if (count == 0) return;
    if (value == 0) {
        std::memset(bits_, 0, count * sizeof(uint32_t));
        return;
    }
    bits_[0] = value;
    for (size_t done = 1; done < count;) {
        const size_t part = std::min(done, count - done);
        std::memcpy(bits_ + done, bits_, part * sizeof(uint32_t));
        done += part;
    }
}

HDC PixelBuffer::Dc() {
    if (!dc_ && bitmap_) {
        HDC dc = CreateCompatibleDC(nullptr);
        if (!dc) throw Failure("cannot make a device context for the picture");
        initial_ = SelectObject(dc, bitmap_);
        dc_ = dc;
    }
    return dc_;
}

void PixelBuffer::FinishDrawing() {
    GdiFlush();
    // Most drawing leaves the fourth byte as it was, 0: a run of words is
    // only written where one of them has it set, so a clean picture is
    // read once and nothing of it goes back to memory.
    constexpr size_t kRun = 64;
    for (size_t start = 0; start < size(); start += kRun) {
        uint32_t *run = bits_ + start;
        const size_t count = std::min(kRun, size() - start);
        uint32_t set = 0;
        for (size_t i = 0; i < count; ++i) set |= run[i];
        if (set >> 24)
            for (size_t i = 0; i < count; ++i) run[i] &= 0x00FFFFFF;
    }
}

void PixelBuffer::Swap(PixelBuffer &other) noexcept {
    std::swap(width_, other.width_);
    std::swap(height_, other.height_);
    std::swap(bitmap_, other.bitmap_);
    std::swap(bits_, other.bits_);
    std::swap(dc_, other.dc_);
    std::swap(initial_, other.initial_);
}

}  // namespace kotool
