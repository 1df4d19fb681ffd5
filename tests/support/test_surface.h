// A memory DC with a 32-bit top-down DIB section selected, for tests that
// draw and read pixels through Win32 calls only.
#pragma once

#include <cstdint>
#include <vector>

#include "device.h"

namespace kotest {

// An uncompressed DIB section of 24 or 32 bits; *bits receives its pixels.
inline HBITMAP CreateSection(int width, int height, int bitCount, bool topDown, void **bits) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = topDown ? -height : height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = static_cast<WORD>(bitCount);
    info.bmiHeader.biCompression = BI_RGB;
    return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}

class TestSurface {
public:
    TestSurface(int width, int height, int bitCount = 32, bool topDown = true)
        : width_(width), height_(height), bitCount_(bitCount), topDown_(topDown) {
        void *bits = nullptr;
        bitmap_ = CreateSection(width, height, bitCount, topDown, &bits);
        bits_ = static_cast<uint8_t *>(bits);
        dc_ = CreateCompatibleDC(nullptr);
        initial_ = SelectObject(dc_, bitmap_);
    }
    ~TestSurface() {
        SelectObject(dc_, initial_);
        DeleteDC(dc_);
        DeleteObject(bitmap_);
    }
    TestSurface(const TestSurface &) = delete;
    TestSurface &operator=(const TestSurface &) = delete;

    HDC Dc() const { return dc_; }
    HBITMAP Bitmap() const { return bitmap_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Valid() const { return bitmap_ && bits_ && dc_; }

    // The pixel memory and its size: rows padded to 4 bytes.
    uint8_t *Bits() const { return bits_; }
    size_t Bytes() const { return static_cast<size_t>(Stride()) * static_cast<size_t>(height_); }

    // Row y counted from the top of the picture.
    uint8_t *Row(int y) const {
        return bits_ + static_cast<ptrdiff_t>(topDown_ ? y : height_ - 1 - y) * Stride();
    }
    // The pixel as its colour bytes: 0x00RRGGBB (memory order B, G, R).
    uint32_t Pixel(int x, int y) const {
        const uint8_t *p = Row(y) + x * (bitCount_ / 8);
        return p[0] | (p[1] << 8) | (p[2] << 16);
    }
    // The whole 32-bit word of a 32-bit pixel, fourth byte included.
    uint32_t Word(int x, int y) const {
        const uint8_t *p = Row(y) + x * 4;
        return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    }
    void SetPixelWord(int x, int y, uint32_t word) {
        uint8_t *p = Row(y) + x * (bitCount_ / 8);
        p[0] = static_cast<uint8_t>(word);
        p[1] = static_cast<uint8_t>(word >> 8);
        p[2] = static_cast<uint8_t>(word >> 16);
        if (bitCount_ == 32) p[3] = static_cast<uint8_t>(word >> 24);
    }
    // A deterministic pattern that differs at every pixel and in every channel.
    void FillPattern(uint32_t seed = 0) {
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) SetPixelWord(x, y, PatternAt(x, y, seed));
    }
    static uint32_t PatternAt(int x, int y, uint32_t seed) {
        uint32_t v = (static_cast<uint32_t>(x) * 73856093u) ^ (static_cast<uint32_t>(y) * 19349663u) ^ (seed * 83492791u);
        v ^= v >> 13;
        v *= 0x5bd1e995u;
        v ^= v >> 15;
        return v & 0x00FFFFFF;
    }
    std::vector<uint32_t> Snapshot() const {
        std::vector<uint32_t> all;
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) all.push_back(Pixel(x, y));
        return all;
    }

private:
    int Stride() const { return ((width_ * bitCount_ + 31) / 32) * 4; }

    int width_, height_, bitCount_;
    bool topDown_;
    HBITMAP bitmap_ = nullptr;
    uint8_t *bits_ = nullptr;
    HDC dc_ = nullptr;
    HGDIOBJ initial_ = nullptr;
};

}  // namespace kotest
