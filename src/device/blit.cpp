// BitBlt, StretchBlt, PatBlt, GetPixel and SetPixel: resolve the DCs under
// the table lock, then draw without it.
#include <mutex>

#include "objects.h"
#include "raster.h"

using namespace kodevice;

namespace {

// A snapshot of what one drawing call needs from a DC, so that no table object is touched once the
// lock is released.
struct DcState {
    Surface surface;
    std::shared_ptr<void> owner;  // keeps the pixels alive for the blit
    uint32_t pattern = 0x00FFFFFF;
    int stretchMode = BLACKONWHITE;
};

// The caller must hold TableLock(), since the table's objects are read through bare pointers. Both
// failure returns come before the first write, so a failed call leaves state as it was.
bool Resolve(HDC hdc, DcState &state) {
    Object *dc = FindObject(hdc, Kind::DeviceContext);
    if (!dc) return false;
    Object *bitmap = FindObject(dc->dc.bitmap, Kind::Bitmap);
    if (!bitmap) return false;
    state.surface = bitmap->bitmap.surface;
    state.owner = bitmap->bitmap.owner;
    // A brush handle that does not resolve is no failure: pattern keeps its default, white.
    if (Object *brush = FindObject(dc->dc.brush, Kind::Brush)) state.pattern = PixelFromColor(brush->brush.color);
    state.stretchMode = dc->dc.stretchMode;
    return true;
}

// Resolves the destination and, when the operation reads it, the source.
bool ResolvePair(HDC hdcDest, HDC hdcSrc, uint8_t rop3, DcState &dest, DcState &source) {
    // One lock spans both lookups, so no table change can fall between them. Resolve takes no lock
    // itself; a std::mutex must not be locked twice by one thread.
    std::lock_guard<std::mutex> guard(TableLock());
    if (!Resolve(hdcDest, dest)) return false;
    // When the operation reads no source, hdcSrc is never looked up, so a null or stale handle
    // there does not fail the call.
    return !RopUsesSource(rop3) || Resolve(hdcSrc, source);
}

}  // namespace

extern "C" {

BOOL WINAPI BitBlt(HDC hdcDest, int xDest, int yDest, int width, int height, HDC hdcSrc, int xSrc, int ySrc,
                   DWORD rop) {
    const uint8_t rop3 = RopIndex(rop);
    DcState dest, source;
    BOOL result = FALSE;
    // ConsumeBlitFailure() is asked first: when it returns true, no DC is resolved and the result
    // stays FALSE.
    if (!ConsumeBlitFailure() && ResolvePair(hdcDest, hdcSrc, rop3, dest, source)) {
        CopyRect(dest.surface, xDest, yDest, width, height, RopUsesSource(rop3) ? &source.surface : nullptr, xSrc,
                 ySrc, dest.pattern, rop3);
        result = TRUE;
    }
    TraceCall("BitBlt", {TraceHandle(hdcDest), xDest, yDest, width, height, TraceHandle(hdcSrc), xSrc, ySrc, rop},
              result);
    return result;
}

BOOL WINAPI StretchBlt(HDC hdcDest, int xDest, int yDest, int width, int height, HDC hdcSrc, int xSrc, int ySrc,
                       int srcWidth, int srcHeight, DWORD rop) {
    const uint8_t rop3 = RopIndex(rop);
    DcState dest, source;
    BOOL result = FALSE;
    if (!ConsumeBlitFailure() && ResolvePair(hdcDest, hdcSrc, rop3, dest, source)) {
        if (RopUsesSource(rop3)) {
            // The stretch mode comes from the destination DC; the one resolved for the source is
            // ignored.
            StretchRect(dest.surface, xDest, yDest, width, height, source.surface, xSrc, ySrc, srcWidth, srcHeight,
                        dest.pattern, rop3, dest.stretchMode);
        } else {
            // With no source there is nothing to scale, so the source position and size are
            // dropped and the destination rectangle is filled directly.
            CopyRect(dest.surface, xDest, yDest, width, height, nullptr, 0, 0, dest.pattern, rop3);
        }
        result = TRUE;
    }
    TraceCall("StretchBlt",
              {TraceHandle(hdcDest), xDest, yDest, width, height, TraceHandle(hdcSrc), xSrc, ySrc, srcWidth, srcHeight,
               rop},
              result);
    return result;
}

BOOL WINAPI PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop) {
    const uint8_t rop3 = RopIndex(rop);
    // ResolvePair needs a second state to fill, but the operations let through below never resolve
    // one.
    DcState dest, unused;
    BOOL result = FALSE;
    // PatBlt takes only operations that do not read a source.
    if (!RopUsesSource(rop3) && !ConsumeBlitFailure() && ResolvePair(hdc, nullptr, rop3, dest, unused)) {
        CopyRect(dest.surface, x, y, width, height, nullptr, 0, 0, dest.pattern, rop3);
        result = TRUE;
    }
    TraceCall("PatBlt", {TraceHandle(hdc), x, y, width, height, rop}, result);
    return result;
}

COLORREF WINAPI GetPixel(HDC hdc, int x, int y) {
    DcState state;
    {
        std::lock_guard<std::mutex> guard(TableLock());
        if (!Resolve(hdc, state)) return CLR_INVALID;
    }
    const Surface &s = state.surface;
    // The pixel address below is computed without further checks, so coordinates off the surface
    // must be turned away here.
    if (x < 0 || y < 0 || x >= s.width || y >= s.height) return CLR_INVALID;
    // The offset is in bytes: x = 5 is byte 15 of the row at 24 bits per pixel and byte 20 at 32.
    const uint8_t *p = s.Row(y) + static_cast<ptrdiff_t>(x) * (s.bitCount / 8);
    // Pixels are stored blue, green, red, while a COLORREF has red in its lowest byte, hence the
    // reversed order.
    return RGB(p[2], p[1], p[0]);
}

COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF color) {
    DcState state;
    {
        std::lock_guard<std::mutex> guard(TableLock());
        if (!Resolve(hdc, state)) return CLR_INVALID;
    }
    const Surface &s = state.surface;
    if (x < 0 || y < 0 || x >= s.width || y >= s.height) return CLR_INVALID;
    uint8_t *p = s.Row(y) + static_cast<ptrdiff_t>(x) * (s.bitCount / 8);
    p[0] = GetBValue(color);
    p[1] = GetGValue(color);
    p[2] = GetRValue(color);
    // Only 32-bit pixels have a fourth byte; at 24 bits p[3] would be the next pixel's blue.
    if (s.bitCount == 32) p[3] = 0;
    // The result is the requested colour without its top byte, not a value read back from the
    // surface.
    return color & 0x00FFFFFF;
}

}  // extern "C"
