// The working buffer and the memory DC that holds it during a stage of a
// pass.  Both are RAII owners; the release order of a pass follows from the
// order in which it declares them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "device.h"

namespace ko {

// A view of a buffer's pixels: 4 bytes a pixel (blue, green, red, fourth
// byte), rows width * 4 bytes apart, memory row 0 the bottom of the picture.
struct Pixels {
    uint8_t *bits = nullptr;
    int width = 0;
    int height = 0;

    // Byte offsets in size_t: a buffer stays below 2 GiB (the passes refuse
    // larger ones), so they never wrap, on the 32-bit product either.
    uint8_t *Row(int memoryRow) const {
        return bits + static_cast<size_t>(memoryRow) * static_cast<size_t>(width) * 4;
    }
    // How many pixels a routine visits: none without memory or with a size
    // of 0 or less.  Rows are contiguous, so they are one run.
    size_t Count() const {
        if (!bits || width <= 0 || height <= 0) return 0;
        return static_cast<size_t>(width) * static_cast<size_t>(height);
    }
    uint8_t *At(int memoryRow, int column) const { return Row(memoryRow) + static_cast<size_t>(column) * 4; }
};

// A 32-bit bottom-up DIB section and its pixel memory.
class WorkBuffer {
public:
    WorkBuffer(HDC dc, int width, int height) : width_(width), height_(height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = height;  // positive: bottom-up
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void *bits = nullptr;
        bitmap_ = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        bits_ = static_cast<uint8_t *>(bits);
    }
    ~WorkBuffer() {
        if (bitmap_) DeleteObject(bitmap_);
    }
    WorkBuffer(const WorkBuffer &) = delete;
    WorkBuffer &operator=(const WorkBuffer &) = delete;

    HBITMAP Bitmap() const { return bitmap_; }
    bool HasPixels() const { return bitmap_ && bits_; }
    Pixels View() const { return Pixels{bits_, width_, height_}; }

private:
    HBITMAP bitmap_ = nullptr;
    uint8_t *bits_ = nullptr;
    int width_;
    int height_;
};

// A memory DC from CreateCompatibleDC(NULL).  It remembers the bitmap that
// its first selection displaced (its initial bitmap); a fill-stage context
// puts that bitmap back before it is deleted, a write-back context is deleted
// with the buffer still selected, which deselects it.
class MemoryDC {
public:
    enum Release { DeleteOnly, RestoreInitialThenDelete };

    explicit MemoryDC(Release release) : dc_(CreateCompatibleDC(nullptr)), release_(release) {}
    ~MemoryDC() {
        if (release_ == RestoreInitialThenDelete && initial_) SelectObject(dc_, initial_);
        if (dc_) DeleteDC(dc_);
    }
    MemoryDC(const MemoryDC &) = delete;
    MemoryDC &operator=(const MemoryDC &) = delete;

    HDC Get() const { return dc_; }

    // Selects a bitmap; false when the platform refused it.
    bool Select(HBITMAP bitmap) {
        HGDIOBJ previous = SelectObject(dc_, bitmap);
        if (!selectedOnce_) {
            initial_ = previous;
            selectedOnce_ = true;
        }
        return previous != nullptr;
    }

private:
    HDC dc_;
    Release release_;
    HGDIOBJ initial_ = nullptr;
    bool selectedOnce_ = false;
};

}  // namespace ko
