// Memory DCs, bitmaps, brushes and object selection.
#include <cstdlib>
#include <cstring>

#include "objects.h"
#include "pixel_memory.h"

using namespace kodevice;

namespace {

// Bytes of one row of a bitmap, rounded up to 4 bytes as in a DIB.
uint64_t RowBytes(uint64_t width, int bitCount) { return ((width * static_cast<uint64_t>(bitCount) + 31) / 32) * 4; }

// Pixel memory for a new bitmap, zero-filled.
size_t SurfaceBytes(const Surface &surface) {
    // The product AllocatePixels asked for: a 24-bit row 3 pixels wide takes 9 bytes, rounds up to
    // a stride of 12, and 5 such rows make 60 bytes. AddBitmap passes this size back on release,
    // so the two must stay in step.
    return static_cast<size_t>(surface.stride) * static_cast<size_t>(surface.height);
}

// Returns null for an empty or too large bitmap. The stride is written only once the size has
// passed the limits.
uint8_t *AllocatePixels(uint64_t width, uint64_t height, int bitCount, ptrdiff_t *stride) {
    // Neither side may be zero, which also protects the division below, and both must fit an int,
    // since Surface users cast them so.
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return nullptr;
    uint64_t rowBytes = RowBytes(width, bitCount);
    // Dividing the limit keeps the test free of overflow. With a limit of 1000 bytes and 3 rows, a
    // row may take 333 bytes: 332 passes with 996 in total, 336 is refused.
    if (rowBytes > BitmapByteLimit() / height) return nullptr;
    *stride = static_cast<ptrdiff_t>(rowBytes);
    return AllocatePixelMemory(static_cast<size_t>(rowBytes * height));
}

// Takes over surface.bits: from here on the shared owner frees them, so callers must not release
// them, even when the returned handle is null.
HBITMAP AddBitmap(const Surface &surface, bool isDib) {
    auto *object = new Object(Kind::Bitmap);
    object->bitmap.surface = surface;
    object->bitmap.isDib = isDib;
    const size_t bytes = SurfaceBytes(surface);
    // The byte count is captured by value, because the deleter can run after the Object holding
    // the surface is gone.
    object->bitmap.owner = std::shared_ptr<uint8_t>(surface.bits, [bytes](uint8_t *bits) { ReleasePixelMemory(bits, bytes); });
    std::shared_ptr<void> owner = object->bitmap.owner;  // released outside the lock, also on failure
    // Declared after `owner`, so it is destroyed first: the mutex is open again by the time the
    // local reference to the pixels is dropped.
    std::lock_guard<std::mutex> guard(TableLock());
    return static_cast<HBITMAP>(AddObject(object));
}

}  // namespace

extern "C" {

HDC WINAPI CreateCompatibleDC(HDC hdc) {
    HBITMAP stockBitmap = StockBitmap();
    HBRUSH whiteBrush = StockBrush(WHITE_BRUSH);
    HFONT systemFont = StockFont();
    HDC result = nullptr;
    // Asked before hdc is looked at, so a call with a bad handle reaches it too.
    const bool refused = ConsumeCreateDCFailure();
    if (!refused) {
        std::lock_guard<std::mutex> guard(TableLock());
        // A null hdc is accepted as it stands; any other value must name a live DC, or the result
        // stays null.
        if (!hdc || FindObject(hdc, Kind::DeviceContext)) {
            auto *object = new Object(Kind::DeviceContext);
            // The stock bitmap is put in without setting its selectedIn, as it may sit in many DCs
            // at once.
            object->dc.bitmap = stockBitmap;
            object->dc.brush = whiteBrush;
            object->dc.font = systemFont;
            result = static_cast<HDC>(AddObject(object));
        }
    }
    TraceCall("CreateCompatibleDC", {TraceHandle(hdc)}, TraceHandle(result));
    return result;
}

BOOL WINAPI DeleteDC(HDC hdc) {
    BOOL result = FALSE;
    {
        std::lock_guard<std::mutex> guard(TableLock());
        Object *object = FindObject(hdc, Kind::DeviceContext);
        // A DC of the screen is deleted too, as Windows deletes it.
        if (object) {
            // Deleting a memory DC deselects its bitmap, which may then be
            // deleted (the screen's bitmap is never selected).
            Object *bitmap = object->dc.window ? nullptr : FindObject(object->dc.bitmap, Kind::Bitmap);
            // Without this the bitmap would go on naming a DC that no longer exists, and
            // DeleteObject would keep refusing it.
            if (bitmap) bitmap->bitmap.selectedIn = nullptr;
            RemoveObject(hdc);
            result = TRUE;
        }
    }
    TraceCall("DeleteDC", {TraceHandle(hdc)}, result);
    return result;
}

HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO *info, UINT usage, void **bits, HANDLE section,
                                DWORD offset) {
    // The DC is not consulted for DIB_RGB_COLORS, as on Windows; at 24 and
    // 32 bits there is no colour table, so DIB_PAL_COLORS makes the same
    // section.
    HBITMAP result = nullptr;
    void *pixels = nullptr;
    // File-mapping sections are not supported: a non-null `section` yields null.
    if (info && (usage == DIB_RGB_COLORS || usage == DIB_PAL_COLORS) && !section) {
        const BITMAPINFOHEADER &header = info->bmiHeader;
        // Held in 64 bits so that negating INT32_MIN is well defined.
        int64_t height = header.biHeight;
        // biSize may exceed the plain header, so longer header versions pass too; only the fields
        // of BITMAPINFOHEADER are read.
        if (header.biSize >= sizeof(BITMAPINFOHEADER) && header.biPlanes == 1 &&
            (header.biBitCount == 24 || header.biBitCount == 32) && header.biCompression == BI_RGB &&
            header.biWidth > 0 && height != 0) {
            Surface surface;
            surface.width = header.biWidth;
            surface.height = static_cast<int>(height < 0 ? -height : height);
            surface.bitCount = header.biBitCount;
            // The sign gives the row order and the magnitude the size: a biHeight of -480 makes
            // 480 rows stored top first.
            surface.topDown = height < 0;
            // The magnitude of INT32_MIN, 2147483648, does not fit the int height, so no pixels
            // are allocated and the call fails.
            if (height != INT32_MIN) {
                surface.bits = AllocatePixels(static_cast<uint64_t>(surface.width),
                                              static_cast<uint64_t>(surface.height), surface.bitCount,
                                              &surface.stride);
            }
            if (surface.bits) {
                result = AddBitmap(surface, true);
                // The pointer is handed out only with a handle, since without one the pixels'
                // owner has already let go of them.
                if (result) pixels = surface.bits;
            }
        }
    }
    // Written on failure as well, so the caller finds null there and not a stale pointer.
    if (bits) *bits = pixels;
    TraceCall("CreateDIBSection",
              {TraceHandle(hdc), info ? info->bmiHeader.biWidth : 0, info ? info->bmiHeader.biHeight : 0,
               info ? info->bmiHeader.biBitCount : 0, usage, TraceHandle(section), offset},
              TraceHandle(result));
    return result;
}

HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int width, int height) {
    // Always a 32-bit colour bitmap, whatever the DC holds.
    HBITMAP result = nullptr;
    bool validDc;
    {
        std::lock_guard<std::mutex> guard(TableLock());
        // The lock covers only this check. AddBitmap takes the same non-recursive mutex, so
        // calling it with the lock held would deadlock.
        validDc = FindObject(hdc, Kind::DeviceContext) != nullptr;
    }
    if (validDc && width > 0 && height > 0) {
        Surface surface;
        surface.width = width;
        surface.height = height;
        surface.bits = AllocatePixels(static_cast<uint64_t>(width), static_cast<uint64_t>(height), 32, &surface.stride);
        if (surface.bits) result = AddBitmap(surface, false);
    }
    TraceCall("CreateCompatibleBitmap", {TraceHandle(hdc), width, height}, TraceHandle(result));
    return result;
}

HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
    auto *object = new Object(Kind::Brush);
    // Keeps the three colour bytes and drops the top one: 0x02123456 is stored as 0x00123456.
    object->brush.color = color & 0x00FFFFFF;
    std::lock_guard<std::mutex> guard(TableLock());
    return static_cast<HBRUSH>(AddObject(object));
}

HGDIOBJ WINAPI GetStockObject(int index) {
    // Index 15 falls inside the font range but is not answered with the font; it goes to
    // StockBrush like the indexes outside the range.
    if (index >= OEM_FIXED_FONT && index <= DEFAULT_GUI_FONT && index != 15) return StockFont();
    return StockBrush(index);
}

// Returns the object replaced, of the same kind as the new one, so that the caller can select it
// back. Null means nothing changed: a bad handle, a bitmap already held by another DC, or a bitmap
// offered to a screen DC.
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ handle) {
    HGDIOBJ previous = nullptr;
    {
        std::lock_guard<std::mutex> guard(TableLock());
        Object *dc = FindObject(hdc, Kind::DeviceContext);
        Object *object = FindAnyObject(handle);
        // A refused selection (test control) selects nothing and returns NULL.
        const bool bitmapSelection = dc && object && object->kind == Kind::Bitmap && !dc->dc.window;
        // Asked only when a bitmap is headed for a memory DC. Clearing `object` makes each branch
        // below fall through.
        if (bitmapSelection && ConsumeSelectBitmapFailure()) object = nullptr;
        if (dc && object && object->kind == Kind::Bitmap && !dc->dc.window) {
            Bitmap &bitmap = object->bitmap;
            // A bitmap lives in one DC at a time; the stock bitmap in any number.
            if (object->stock || !bitmap.selectedIn || bitmap.selectedIn == hdc) {
                previous = dc->dc.bitmap;
                // Must come before selectedIn is set: when the bitmap already selected is selected
                // again, `old` is that same bitmap, and the reverse order would leave it marked
                // free while still in the DC.
                if (Object *old = FindObject(previous, Kind::Bitmap)) old->bitmap.selectedIn = nullptr;
                if (!object->stock) bitmap.selectedIn = hdc;
                dc->dc.bitmap = static_cast<HBITMAP>(handle);
            }
        } else if (dc && object && object->kind == Kind::Brush) {
            // Brushes and fonts carry no selectedIn mark, so one may be in several DCs at once.
            previous = dc->dc.brush;
            dc->dc.brush = static_cast<HBRUSH>(handle);
        } else if (dc && object && object->kind == Kind::Font) {
            previous = dc->dc.font;
            dc->dc.font = static_cast<HFONT>(handle);
        }
    }
    TraceCall("SelectObject", {TraceHandle(hdc), TraceHandle(handle)}, TraceHandle(previous));
    return previous;
}

BOOL WINAPI DeleteObject(HGDIOBJ handle) {
    BOOL result = FALSE;
    std::shared_ptr<void> pixels;  // freed after the lock, unless a blit still draws on them
    {
        std::lock_guard<std::mutex> guard(TableLock());
        Object *object = FindAnyObject(handle);
        // DCs, windows and cursors are not deleted here and give FALSE.
        if (object && (object->kind == Kind::Bitmap || object->kind == Kind::Brush || object->kind == Kind::Font)) {
            if (object->stock) {
                // Deleting a stock object reports success but removes nothing, so its handle stays
                // valid.
                result = TRUE;
            } else if (object->kind == Kind::Bitmap && object->bitmap.selectedIn) {
                result = FALSE;  // still selected: GDI refuses
            } else {
                // Moved out before RemoveObject, so that removing the object does not free the
                // pixels under the lock.
                if (object->kind == Kind::Bitmap) pixels = std::move(object->bitmap.owner);
                RemoveObject(handle);
                result = TRUE;
            }
        }
    }
    pixels.reset();
    TraceCall("DeleteObject", {TraceHandle(handle)}, result);
    return result;
}

DWORD WINAPI GetObjectType(HGDIOBJ handle) {
    std::lock_guard<std::mutex> guard(TableLock());
    Object *object = FindAnyObject(handle);
    if (!object) return 0;
    switch (object->kind) {
    case Kind::Bitmap: return OBJ_BITMAP;
    case Kind::Brush: return OBJ_BRUSH;
    case Kind::DeviceContext: return object->dc.window ? OBJ_DC : OBJ_MEMDC;
    case Kind::Font: return OBJ_FONT;
    case Kind::Cursor:
    case Kind::Window: return 0;
    }
    return 0;
}

namespace {

// GetObject of a brush or a font: as much of its description as fits.
int CopyDescription(const void *description, int bytes, int size, LPVOID out) {
    // A null `out` asks for the full size, whatever `size` says. Otherwise a short buffer gets the
    // leading bytes: with 28 bytes for a 60-byte LOGFONTA, 28 are copied and 28 returned.
    if (!out) return bytes;
    if (size <= 0) return 0;
    const int copied = size < bytes ? size : bytes;
    std::memcpy(out, description, static_cast<size_t>(copied));
    return copied;
}

}  // namespace

int WINAPI GetObjectA(HGDIOBJ handle, int size, LPVOID out) {
    std::lock_guard<std::mutex> guard(TableLock());
    Object *object = FindAnyObject(handle);
    if (object && object->kind == Kind::Brush) {
        const LOGBRUSH brush{BS_SOLID, object->brush.color, 0};
        return CopyDescription(&brush, sizeof brush, size, out);
    }
    if (object && object->kind == Kind::Font)
        return CopyDescription(&object->font.logfont, sizeof(LOGFONTA), size, out);
    if (!object || object->kind != Kind::Bitmap) return 0;
    if (!out) return static_cast<int>(sizeof(BITMAP));
    // Unlike brushes and fonts, a bitmap's description is copied whole or not at all.
    if (size < static_cast<int>(sizeof(BITMAP))) return 0;
    const Surface &surface = object->bitmap.surface;
    BITMAP info{};
    info.bmWidth = surface.width;
    info.bmHeight = surface.height;
    info.bmWidthBytes = static_cast<LONG>(surface.stride);
    info.bmPlanes = 1;
    info.bmBitsPixel = static_cast<WORD>(surface.bitCount);
    // Only a DIB section shows its pixel address; a bitmap from CreateCompatibleBitmap reports
    // null.
    info.bmBits = object->bitmap.isDib ? surface.bits : nullptr;
    std::memcpy(out, &info, sizeof info);
    return static_cast<int>(sizeof info);
}

BOOL WINAPI GdiFlush(void) { return TRUE; }

int WINAPI SetStretchBltMode(HDC hdc, int mode) {
    int previous = 0;
    {
        std::lock_guard<std::mutex> guard(TableLock());
        Object *dc = FindObject(hdc, Kind::DeviceContext);
        // A mode out of range leaves the DC as it was and returns 0.
        if (dc && mode >= BLACKONWHITE && mode <= HALFTONE) {
            previous = dc->dc.stretchMode;
            dc->dc.stretchMode = mode;
        }
    }
    TraceCall("SetStretchBltMode", {TraceHandle(hdc), mode}, previous);
    return previous;
}

int WINAPI GetStretchBltMode(HDC hdc) {
    std::lock_guard<std::mutex> guard(TableLock());
    Object *dc = FindObject(hdc, Kind::DeviceContext);
    return dc ? dc->dc.stretchMode : 0;
}

// A DC has no clip region of its own here: what can be drawn is its
// selected surface (the screen's for a screen DC, the stock bitmap's one
// pixel for a fresh memory DC).
int WINAPI GetClipBox(HDC hdc, LPRECT rect) {
    // Stays ERROR, with the rectangle untouched, when `rect` is null or hdc is no DC.
    int result = ERROR;
    if (rect) {
        std::lock_guard<std::mutex> guard(TableLock());
        Object *dc = FindObject(hdc, Kind::DeviceContext);
        Object *bitmap = dc ? FindObject(dc->dc.bitmap, Kind::Bitmap) : nullptr;
        if (dc) {
            // If the DC's bitmap can't be found, the box is empty and the result is NULLREGION,
            // not an error.
            const int width = bitmap ? bitmap->bitmap.surface.width : 0;
            const int height = bitmap ? bitmap->bitmap.surface.height : 0;
            *rect = RECT{0, 0, width, height};
            result = width > 0 && height > 0 ? SIMPLEREGION : NULLREGION;
        }
    }
    TraceCall("GetClipBox", {TraceHandle(hdc)}, result);
    return result;
}

BOOL WINAPI SetRect(LPRECT rect, int left, int top, int right, int bottom) {
    // The edges are stored as given, without being put in order.
    if (!rect) return FALSE;
    *rect = RECT{left, top, right, bottom};
    return TRUE;
}

BOOL WINAPI PtInRect(const RECT *rect, POINT point) {
    if (!rect) return FALSE;
    // The right and bottom edges are outside: for (0, 0, 10, 10) the point (9, 9) is in and (10,
    // 5) is not. An empty or inverted rectangle contains no point.
    return point.x >= rect->left && point.x < rect->right && point.y >= rect->top && point.y < rect->bottom;
}

}  // extern "C"
