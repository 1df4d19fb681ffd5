// The virtual screen: the desktop window, DCs of it, and its size.
#include <mutex>

#include "objects.h"

using namespace kodevice;

extern "C" {

HWND WINAPI GetDesktopWindow(void) { return DesktopWindow(); }

// A DC of the whole screen for the desktop window (or NULL); it draws into
// the screen's pixels and is given back with ReleaseDC.
HDC WINAPI GetDC(HWND window) {
    HWND desktop = DesktopWindow();
    HBITMAP screen = ScreenBitmap();
    HBRUSH whiteBrush = StockBrush(WHITE_BRUSH);
    HFONT systemFont = StockFont();
    HDC result = nullptr;
    if (!window || window == desktop) {
        auto *object = new Object(Kind::DeviceContext);
        object->dc.bitmap = screen;
        object->dc.brush = whiteBrush;
        object->dc.font = systemFont;
        object->dc.window = true;
        std::lock_guard<std::mutex> guard(TableLock());
        result = static_cast<HDC>(AddObject(object));
    }
    TraceCall("GetDC", {TraceHandle(window)}, TraceHandle(result));
    return result;
}

int WINAPI ReleaseDC(HWND window, HDC hdc) {
    int result = 0;
    {
        std::lock_guard<std::mutex> guard(TableLock());
        Object *dc = FindObject(hdc, Kind::DeviceContext);
        if (dc && dc->dc.window) {
            RemoveObject(hdc);
            result = 1;
        }
    }
    TraceCall("ReleaseDC", {TraceHandle(window), TraceHandle(hdc)}, result);
    return result;
}

// Every DC reports the screen's size, as on Windows.
int WINAPI GetDeviceCaps(HDC hdc, int index) {
    HBITMAP screen = ScreenBitmap();
    int result = 0;
    {
        std::lock_guard<std::mutex> guard(TableLock());
        Object *screenBitmap = FindObject(screen, Kind::Bitmap);
        if (FindObject(hdc, Kind::DeviceContext) && screenBitmap) {
            const Surface &surface = screenBitmap->bitmap.surface;
            result = index == HORZRES      ? surface.width
                     : index == VERTRES    ? surface.height
                     : index == BITSPIXEL  ? 32
                     : index == TECHNOLOGY ? DT_RASDISPLAY  // the screen's and memory DCs alike
                                           : 0;
        }
    }
    TraceCall("GetDeviceCaps", {TraceHandle(hdc), index}, result);
    return result;
}

}  // extern "C"
