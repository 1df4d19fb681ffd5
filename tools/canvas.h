// A picture held in a memory DC (a 32-bit top-down DIB section), for the
// tool's calls of the exports; released with the object.
#pragma once

#include <algorithm>

#include "device.h"
#include "picture_io.h"

namespace kotool {

class Canvas {
public:
    explicit Canvas(const Picture &picture) : Canvas(picture.width, picture.height) {
        std::copy(picture.pixels.begin(), picture.pixels.end(), bits_);
    }
    // A second canvas holding the same pixels.
    Canvas(const Canvas &other, bool) : Canvas(other.width_, other.height_) {
        std::copy(other.bits_, other.bits_ + static_cast<size_t>(width_) * height_, bits_);
    }
    ~Canvas() { Release(); }
    Canvas(const Canvas &) = delete;
    Canvas &operator=(const Canvas &) = delete;
    HDC Dc() const { return dc_; }
    Picture Take() const {
        Picture out{width_, height_, {}, {}};
        out.pixels.resize(static_cast<size_t>(width_) * height_);
        for (size_t i = 0; i < out.pixels.size(); ++i) out.pixels[i] = bits_[i] & 0x00FFFFFF;
        return out;
    }

private:
    Canvas(int width, int height) : width_(width), height_(height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width_;
        info.bmiHeader.biHeight = -height_;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void *bits = nullptr;
        bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        dc_ = CreateCompatibleDC(nullptr);
        if (!bitmap_ || !bits || !dc_) {
            Release();  // a throwing constructor runs no destructor
            throw Failure("the picture is too large to hold");
        }
        initial_ = SelectObject(dc_, bitmap_);
        bits_ = static_cast<uint32_t *>(bits);
    }

    // A bitmap can't be deleted while a DC holds it, so it is deselected first.
    void Release() {
        if (dc_ && initial_) SelectObject(dc_, initial_);
        if (dc_) DeleteDC(dc_);
        if (bitmap_) DeleteObject(bitmap_);
    }

    int width_, height_;
    HBITMAP bitmap_ = nullptr;
    HDC dc_ = nullptr;
    HGDIOBJ initial_ = nullptr;
    uint32_t *bits_ = nullptr;
};

}  // namespace kotool
