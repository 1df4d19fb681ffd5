// The device layer's objects and the handle table that guards them.
//
// A handle is never dereferenced: it encodes a slot index and the slot's
// generation, and every lookup checks both and the object's kind under one
// lock.  A stale handle (its object deleted, the slot reused), a handle of the
// wrong kind or a made-up value simply finds nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>

#include "include/kodevice.h"
#include "include/windows.h"

namespace kodevice {

enum class Kind : uint8_t { Bitmap, Brush, DeviceContext, Font, Cursor, Window };

// Pixel memory of a bitmap: rows of `stride` bytes, picture row 0 at the top.
struct Surface {
    uint8_t *bits = nullptr;
    int width = 0;
    int height = 0;
    int bitCount = 32;  // 24 or 32
    ptrdiff_t stride = 0;
    bool topDown = true;

    uint8_t *Row(int y) const { return bits + (topDown ? y : height - 1 - y) * stride; }
};

struct Bitmap {
    Surface surface;
    // Owns the pixel memory.  Every operation that draws on the surface
    // holds a copy for its whole run, as GDI locks the objects it draws on:
    // a bitmap deleted (or the screen resized) on another thread meanwhile
    // frees its pixels only when the operation is done.  Empty for the stock
    // bitmap, whose single pixel lives as long as the process.
    std::shared_ptr<void> owner;
    bool isDib = false;
    HDC selectedIn = nullptr;
};

struct Brush {
    COLORREF color = 0;
};

struct Font {
    LOGFONTA logfont{};
};

// A cursor image: each pixel drawn as (destination AND mask) XOR colour.
struct Cursor {
    int width = 0, height = 0;
    int hotX = 0, hotY = 0;
    const uint32_t *mask = nullptr;    // 0x00FFFFFF keeps the destination, 0 replaces it
    const uint32_t *colour = nullptr;  // pixels as stored (blue low)
};

struct DeviceContext {
    HBITMAP bitmap = nullptr;
    HBRUSH brush = nullptr;
    HFONT font = nullptr;
    int stretchMode = BLACKONWHITE;
    COLORREF textColor = 0;
    COLORREF backgroundColor = 0x00FFFFFF;
    int backgroundMode = OPAQUE;
    UINT textAlign = TA_LEFT | TA_TOP;
    bool window = false;  // a DC of the screen from GetDC: released, not deleted
};

struct Object {
    explicit Object(Kind k) : kind(k) {}
    Kind kind;
    bool stock = false;
    Bitmap bitmap;
    Brush brush;
    DeviceContext dc;
    Font font;
    Cursor cursor;
};

// The one lock of the layer; held for every lookup and every change of an
// object's links, never while pixels are drawn.
std::mutex &TableLock();

// Adds an object and returns its handle; NULL when the table is full.
// Caller holds TableLock().
void *AddObject(Object *object);
// The object behind a handle if it is live and of that kind, else nullptr.
// Caller holds TableLock().
Object *FindObject(const void *handle, Kind kind);
Object *FindAnyObject(const void *handle);
// Removes a live object from the table and frees it.  Caller holds the lock.
void RemoveObject(const void *handle);

// Stock objects live for the whole process and are never counted as live.
HBITMAP StockBitmap();
HBRUSH StockBrush(int index);
HFONT StockFont();
// The desktop window, and the bitmap that holds the virtual screen.
HWND DesktopWindow();
HBITMAP ScreenBitmap();
// Replaces the screen's pixels; false when the size can't be held.
bool ResizeScreen(int width, int height);
// The two cursors: 0 the arrow, 1 the cross.
HCURSOR StockCursor(int which);

// Test control state.
uint64_t BitmapByteLimit();
bool ConsumeBlitFailure();
bool ConsumeCreateDCFailure();
bool ConsumeSelectBitmapFailure();

// Records a call when tracing is on.
void TraceCall(const char *name, std::initializer_list<int64_t> args, int64_t result);
inline int64_t TraceHandle(const void *handle) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(handle)); }

}  // namespace kodevice
