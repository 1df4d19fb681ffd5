// The mouse cursor: its position, the two cursor shapes, and drawing one.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "objects.h"

using namespace kodevice;

namespace {

// Each shape drawn as (destination AND mask) XOR colour: 'X' black, '.'
// white, ' ' the destination shows through.
constexpr const char *kArrow[] = {
    "X           ", "XX          ", "X.X         ", "X..X        ", "X...X       ", "X....X      ",
    "X.....X     ", "X......X    ", "X.......X   ", "X........X  ", "X.........X ", "X......XXXXX",
    "X...X..X    ", "X..XX..X    ", "X.X  X..X   ", "XX   X..X   ", "X     X..X  ", "      X..X  ",
    "       XX   ",
};
// 15 by 15, odd both ways, so that the bars cross in one exact centre pixel, (7, 7).
constexpr const char *kCross[] = {
    "       X       ", "       X       ", "       X       ", "       X       ", "       X       ",
    "       X       ", "       X       ", "XXXXXXXXXXXXXXX", "       X       ", "       X       ",
    "       X       ", "       X       ", "       X       ", "       X       ", "       X       ",
};

// Owns a shape's pixels, one 32-bit word each, top row first and without gaps between rows.
struct Shape {
    int width = 0, height = 0;
    std::vector<uint32_t> mask, colour;
};

// Takes the width from the first row, so every row must be as long. A white '.' becomes mask 0 and
// colour 0x00FFFFFF: over a destination of 0x123456, (0x123456 AND 0) XOR 0xFFFFFF is white. A
// space has mask 0x00FFFFFF and colour 0, which gives 0x123456 back.
template <size_t Rows>
Shape ShapeOf(const char *const (&rows)[Rows]) {
    Shape shape;
    shape.height = static_cast<int>(Rows);
    shape.width = static_cast<int>(std::char_traits<char>::length(rows[0]));
    for (const char *row : rows) {
        for (int x = 0; x < shape.width; ++x) {
            shape.mask.push_back(row[x] == ' ' ? 0x00FFFFFF : 0);
            shape.colour.push_back(row[x] == '.' ? 0x00FFFFFF : 0);
        }
    }
    return shape;
}

// The arrow's hot spot is its tip, the cross's its centre.
HCURSOR MakeCursor(const Shape &shape, int hotX, int hotY) {
    auto *object = new Object(Kind::Cursor);
    object->stock = true;
    // The object gets bare pointers into the shape's vectors, so the shape must outlive it and
    // must not be changed afterwards.
    object->cursor = Cursor{shape.width, shape.height, hotX, hotY, shape.mask.data(), shape.colour.data()};
    // Taken here, so a caller must not already hold the table lock; std::mutex cannot be locked
    // twice by one thread.
    std::lock_guard<std::mutex> guard(TableLock());
    return static_cast<HCURSOR>(AddObject(object));
}

// Null until SetCursor stores a handle; GetCursor then answers with the arrow.
std::atomic<HCURSOR> currentCursor{nullptr};
// Both coordinates share one atomic, so a reader cannot get the x of one move with the y of
// another.
std::atomic<int64_t> cursorPosition{0};  // x in the low half, y in the high half

HBITMAP NewBitmapOf(int width, int height, const uint32_t *pixels) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // Negative height makes the bitmap top-down, the row order of the shapes, so the pixels can be
    // copied in one run.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // bits stays null when the section could not be created; the copy is skipped and the null
    // handle returned.
    if (bits) std::copy(pixels, pixels + static_cast<size_t>(width) * height, static_cast<uint32_t *>(bits));
    return bitmap;
}

}  // namespace

namespace kodevice {

HCURSOR StockCursor(int which) {
    // Statics, because the cursor objects point into these vectors for the rest of the process.
    // They must be initialised before the handles below, whose first creation takes the table
    // lock: call this function without holding it.
    static const Shape arrow = ShapeOf(kArrow), cross = ShapeOf(kCross);
    static const HCURSOR cursors[2] = {MakeCursor(arrow, 0, 0), MakeCursor(cross, cross.width / 2, cross.height / 2)};
    // Any value other than 1 selects the arrow.
    return which == 1 ? cursors[1] : cursors[0];
}

}  // namespace kodevice

extern "C" {

BOOL WINAPI GetCursorPos(LPPOINT point) {
    BOOL result = FALSE;
    if (point) {
        const int64_t packed = cursorPosition.load();
        // The cast to int32_t brings the sign back: a low half of 0xFFFFFFFF is x = -1, not
        // 4294967295.
        point->x = static_cast<LONG>(static_cast<int32_t>(packed & 0xFFFFFFFF));
        point->y = static_cast<LONG>(static_cast<int32_t>(static_cast<uint64_t>(packed) >> 32));
        result = TRUE;
    }
    TraceCall("GetCursorPos", {}, result);
    return result;
}

BOOL WINAPI SetCursorPos(int x, int y) {
    // Each coordinate becomes unsigned 32-bit before widening, or the sign bits of a negative x
    // would spill into y. (-1, 2) packs to 0x00000002FFFFFFFF.
    cursorPosition.store(static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(x)) |
                                              static_cast<uint64_t>(static_cast<uint32_t>(y)) << 32));
    return TRUE;
}

HCURSOR WINAPI GetCursor(void) {
    HCURSOR cursor = currentCursor.load();
    if (!cursor) cursor = StockCursor(0);
    TraceCall("GetCursor", {}, TraceHandle(cursor));
    return cursor;
}

HCURSOR WINAPI SetCursor(HCURSOR cursor) {
    // Fetched before the lock below, which the first StockCursor call needs for itself.
    HCURSOR arrow = StockCursor(0);
    {
        std::lock_guard<std::mutex> guard(TableLock());
        // An unknown handle leaves the current cursor in place. Null is accepted and stored.
        if (cursor && !FindObject(cursor, Kind::Cursor)) return nullptr;
    }
    HCURSOR previous = currentCursor.exchange(cursor);
    // A stored null is reported as the arrow, the same answer GetCursor gives for it.
    return previous ? previous : arrow;
}

HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name) {
    if (instance) return nullptr;
    // The IDC_ names are small integers cast to pointers, so they are compared as pointers and
    // never read as text.
    if (name == IDC_ARROW) return StockCursor(0);
    if (name == IDC_CROSS) return StockCursor(1);
    return nullptr;
}

// The hot spot and two new bitmaps, the mask and the colour image, which
// the caller deletes.
BOOL WINAPI GetIconInfo(HICON icon, PICONINFO info) {
    // Puts the stock cursors into the table before the lookup, while the lock is still free.
    StockCursor(0);
    Cursor cursor;
    bool found = false;
    {
        std::lock_guard<std::mutex> guard(TableLock());
        if (Object *object = FindObject(icon, Kind::Cursor)) {
            // Copied so that the object is not touched once the lock is released; the copy still
            // points at the shape's pixels.
            cursor = object->cursor;
            found = true;
        }
    }
    BOOL result = FALSE;
    if (found && info) {
        // FALSE marks a cursor rather than an icon.
        info->fIcon = FALSE;
        info->xHotspot = static_cast<DWORD>(cursor.hotX);
        info->yHotspot = static_cast<DWORD>(cursor.hotY);
        info->hbmMask = NewBitmapOf(cursor.width, cursor.height, cursor.mask);
        info->hbmColor = NewBitmapOf(cursor.width, cursor.height, cursor.colour);
        result = TRUE;
    }
    TraceCall("GetIconInfo", {TraceHandle(icon)}, result);
    return result;
}

// Draws the cursor at its own size with its top-left corner at (x, y);
// width and height other than 0 are not scaled to.
BOOL WINAPI DrawIconEx(HDC hdc, int x, int y, HICON icon, int width, int height, UINT step, HBRUSH flickerFreeBrush,
                       UINT flags) {
    StockCursor(0);
    Cursor cursor;
    Surface surface;
    std::shared_ptr<void> owner;  // keeps the pixels alive while the cursor is drawn
    BOOL result = FALSE;
    {
        std::lock_guard<std::mutex> guard(TableLock());
        Object *dc = FindObject(hdc, Kind::DeviceContext);
        Object *bitmap = dc ? FindObject(dc->dc.bitmap, Kind::Bitmap) : nullptr;
        Object *object = FindObject(icon, Kind::Cursor);
        // Both handles must resolve. A cursor that lies wholly outside the surface still returns
        // TRUE, with no pixel changed.
        if (bitmap && object) {
            surface = bitmap->bitmap.surface;
            owner = bitmap->bitmap.owner;
            cursor = object->cursor;
            result = TRUE;
        }
    }
    if (result) {
        for (int row = 0; row < cursor.height; ++row) {
            // 64-bit, so a y near the top of int cannot overflow: 2147483647 + 1 stays positive
            // and is clipped by the next test.
            const int64_t dy = static_cast<int64_t>(y) + row;
            if (dy < 0 || dy >= surface.height) continue;
            for (int column = 0; column < cursor.width; ++column) {
                const int64_t dx = static_cast<int64_t>(x) + column;
                if (dx < 0 || dx >= surface.width) continue;
                uint8_t *p = surface.Row(static_cast<int>(dy)) + dx * (surface.bitCount / 8);
                uint32_t pixel = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                 static_cast<uint32_t>(p[2]) << 16;
                // Indexed by the cursor's own row and column, so clipping at the left or top edge
                // skips shape pixels instead of shifting the shape.
                const size_t at = static_cast<size_t>(row) * cursor.width + column;
                if (flags & DI_MASK) pixel &= cursor.mask[at];
                // With both flags the pixel is (destination AND mask) XOR colour. DI_IMAGE alone
                // writes the colour image as it is, so transparent places turn black; DI_MASK
                // alone blackens the shape and keeps the rest.
                if (flags & DI_IMAGE) pixel = (flags & DI_MASK) ? pixel ^ cursor.colour[at] : cursor.colour[at];
                p[0] = static_cast<uint8_t>(pixel);
                p[1] = static_cast<uint8_t>(pixel >> 8);
                p[2] = static_cast<uint8_t>(pixel >> 16);
                if (surface.bitCount == 32) p[3] = 0;
            }
        }
    }
    TraceCall("DrawIconEx",
              {TraceHandle(hdc), x, y, TraceHandle(icon), width, height, step, TraceHandle(flickerFreeBrush), flags},
              result);
    return result;
}

}  // extern "C"
