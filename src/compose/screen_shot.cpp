// Screen capture: the whole primary screen, the cursor drawn in if asked,
// stretched into a rectangle of the destination.  A FilterPass variant with
// no pixel routine: the buffer is the screen's size, filled by a plain copy
// of the desktop DC, written back by a stretch in the destination's mode.
#include "ko.h"
#include "passes.h"

namespace {

// The desktop window's DC, released on every path.
class DesktopDC {
public:
    DesktopDC() : window_(GetDesktopWindow()), dc_(GetDC(window_)) {}
    ~DesktopDC() {
        if (dc_) ReleaseDC(window_, dc_);
    }
    DesktopDC(const DesktopDC &) = delete;
    DesktopDC &operator=(const DesktopDC &) = delete;
    HDC Get() const { return dc_; }

private:
    HWND window_;
    HDC dc_;
};

// The cursor, when it is on the screen, drawn into the capture with its hot
// spot on the cursor position.
void DrawCursor(HDC capture, int32_t screenWidth, int32_t screenHeight) {
    POINT position{};
    if (!GetCursorPos(&position)) return;
    RECT screen;
    SetRect(&screen, 0, 0, screenWidth, screenHeight);
    if (!PtInRect(&screen, position)) return;
    HCURSOR cursor = GetCursor();
    ICONINFO info{};
    LONG hotX = 0, hotY = 0;
    if (GetIconInfo(cursor, &info)) {
        hotX = static_cast<LONG>(info.xHotspot);
        hotY = static_cast<LONG>(info.yHotspot);
        if (info.hbmMask) DeleteObject(info.hbmMask);
        if (info.hbmColor) DeleteObject(info.hbmColor);
    }
    DrawIconEx(capture, position.x - hotX, position.y - hotY, cursor, 0, 0, 0, nullptr, DI_NORMAL);
}

}  // namespace

extern "C" {

KO_EXPORT int32_t KO_API koScreenShot(HDC hdcDest, int32_t xDest, int32_t yDest, int32_t width, int32_t height,
                                      int32_t showCursor, int32_t /*reserved*/) {
    DesktopDC desktop;
    const int32_t screenWidth = GetDeviceCaps(desktop.Get(), HORZRES);
    const int32_t screenHeight = GetDeviceCaps(desktop.Get(), VERTRES);
    const ko::FilterPlan plan{screenWidth,
                              screenHeight,
                              desktop.Get(),
                              ko::FillKind::PlainCopy,
                              ko::FillBlit{desktop.Get(), 0, 0, 0, 0},
                              ko::WriteBack{hdcDest, xDest, yDest, width > 0 ? width : screenWidth,
                                            height > 0 ? height : screenHeight, 0, 0, true, screenWidth,
                                            screenHeight}};
    const bool cursor = (static_cast<uint32_t>(showCursor) & 0xFF) != 0;
    return ko::FilterPass(plan, [](ko::Pixels) {}, [&](HDC capture) {
        if (cursor) DrawCursor(capture, screenWidth, screenHeight);
    });
}

}  // extern "C"
