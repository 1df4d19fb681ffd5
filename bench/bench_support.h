// Shared fixtures of the benchmarks: 1920 x 1080 surfaces and the memcpy
// reference every ratio is taken against.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "device.h"

namespace kobench {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A memory DC holding a 32-bit DIB section filled with a fixed pattern.
class Surface {
public:
    Surface(int width, int height, bool topDown = true) : width_(width), height_(height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = topDown ? -height : height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void *bits = nullptr;
        bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        bits_ = static_cast<uint8_t *>(bits);
        dc_ = CreateCompatibleDC(nullptr);
        initial_ = SelectObject(dc_, bitmap_);
        uint32_t state = 12345;
        for (size_t i = 0; i < Bytes(); ++i) {
            state = state * 1103515245u + 12345u;
            bits_[i] = static_cast<uint8_t>(state >> 16);
        }
    }
    ~Surface() {
        SelectObject(dc_, initial_);
        DeleteDC(dc_);
        DeleteObject(bitmap_);
    }
    Surface(const Surface &) = delete;
    Surface &operator=(const Surface &) = delete;

    HDC Dc() const { return dc_; }
    uint8_t *Bits() const { return bits_; }
    size_t Bytes() const { return static_cast<size_t>(width_) * height_ * 4; }

private:
    int width_, height_;
    HBITMAP bitmap_;
    HGDIOBJ initial_;
    HDC dc_;
    uint8_t *bits_;
};

inline void SetPixelsProcessed(benchmark::State &state, int width, int height) {
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(width) * height);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(width) * height * 4);
}

}  // namespace kobench
