// Fonts and the text settings of a DC, TextOutA and GetTextExtentPoint32A.
#include <cstring>
#include <mutex>

#include "fonts.h"
#include "objects.h"
#include "raster.h"

using namespace kodevice;

namespace {

// What TextOutA needs from a DC, read under the table lock.
struct TextState {
    // Stays default-constructed, like the owner below, when the caller only measures text.
    Surface surface;
    std::shared_ptr<void> owner;  // keeps the pixels alive while the text is drawn
    LOGFONTA font{};
    COLORREF textColor = 0, backgroundColor = 0x00FFFFFF;
    int backgroundMode = OPAQUE;
    UINT align = 0;
};

// Copies everything out while the lock is held, so measuring and drawing run on the copy after it
// is released. False means the handle is not a DC, or needSurface is set and the DC's bitmap is
// not in the table.
bool ResolveText(HDC hdc, TextState &state, bool needSurface) {
    std::lock_guard<std::mutex> guard(TableLock());
    Object *dc = FindObject(hdc, Kind::DeviceContext);
    if (!dc) return false;
    if (needSurface) {
        Object *bitmap = FindObject(dc->dc.bitmap, Kind::Bitmap);
        if (!bitmap) return false;
        state.surface = bitmap->bitmap.surface;
        // Must be taken under the same lock as the surface: a bitmap deleted after that still
        // leaves its pixels to this reference.
        state.owner = bitmap->bitmap.owner;
    }
    // A font deleted while selected: the DC falls back to the default font.
    if (Object *font = FindObject(dc->dc.font, Kind::Font)) {
        state.font = font->font.logfont;
    } else {
        state.font.lfHeight = 16;
        // The font starts zeroed and at most LF_FACESIZE - 1 characters are copied, so the name
        // keeps its terminator.
        std::strncpy(state.font.lfFaceName, "DejaVu Sans", LF_FACESIZE - 1);
    }
    state.textColor = dc->dc.textColor;
    state.backgroundColor = dc->dc.backgroundColor;
    state.backgroundMode = dc->dc.backgroundMode;
    state.align = dc->dc.textAlign;
    return true;
}

// Changes one setting of a DC and returns the old value, or `failed`.
template <typename Value, typename Change>
Value ChangeSetting(HDC hdc, Value failed, Change change) {
    // Held while `change` runs, so a callback must not take the table lock itself; the setters
    // therefore trace only after this returns.
    std::lock_guard<std::mutex> guard(TableLock());
    Object *dc = FindObject(hdc, Kind::DeviceContext);
    // Value is deduced from `failed`, which is why callers spell out COLORREF{...} or UINT{...}.
    return dc ? change(dc->dc) : failed;
}

}  // namespace

extern "C" {

HFONT WINAPI CreateFontIndirectA(const LOGFONTA *font) {
    if (!font) return nullptr;
    auto *object = new Object(Kind::Font);
    object->font.logfont = *font;
    // The caller's array may be filled to its last byte; ending it here cuts such a name to
    // LF_FACESIZE - 1 characters.
    object->font.logfont.lfFaceName[LF_FACESIZE - 1] = 0;
    std::lock_guard<std::mutex> guard(TableLock());
    return static_cast<HFONT>(AddObject(object));
}

HFONT WINAPI CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                         DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                         DWORD quality, DWORD pitchAndFamily, LPCSTR faceName) {
    LOGFONTA font{};
    font.lfHeight = height;
    font.lfWidth = width;
    font.lfEscapement = escapement;
    font.lfOrientation = orientation;
    font.lfWeight = weight;
    // This and the casts below keep the low byte alone: 1 stays 1, but 256 becomes 0.
    font.lfItalic = static_cast<BYTE>(italic);
    font.lfUnderline = static_cast<BYTE>(underline);
    font.lfStrikeOut = static_cast<BYTE>(strikeOut);
    font.lfCharSet = static_cast<BYTE>(charSet);
    font.lfOutPrecision = static_cast<BYTE>(outPrecision);
    font.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    font.lfQuality = static_cast<BYTE>(quality);
    font.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    // A null name leaves lfFaceName empty.
    if (faceName) std::strncpy(font.lfFaceName, faceName, LF_FACESIZE - 1);
    return CreateFontIndirectA(&font);
}

COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color) {
    const COLORREF previous = ChangeSetting(hdc, COLORREF{CLR_INVALID}, [&](DeviceContext &dc) {
        const COLORREF old = dc.textColor;
        dc.textColor = color;  // all 32 bits kept, as Windows keeps them
        return old;
    });
    TraceCall("SetTextColor", {TraceHandle(hdc), color}, previous);
    return previous;
}

COLORREF WINAPI GetTextColor(HDC hdc) {
    return ChangeSetting(hdc, COLORREF{CLR_INVALID}, [](DeviceContext &dc) { return dc.textColor; });
}

COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color) {
    return ChangeSetting(hdc, COLORREF{CLR_INVALID}, [&](DeviceContext &dc) {
        const COLORREF old = dc.backgroundColor;
        dc.backgroundColor = color;
        return old;
    });
}

COLORREF WINAPI GetBkColor(HDC hdc) {
    return ChangeSetting(hdc, COLORREF{CLR_INVALID}, [](DeviceContext &dc) { return dc.backgroundColor; });
}

int WINAPI SetBkMode(HDC hdc, int mode) {
    // Other modes are refused before the DC is looked up. Neither accepted mode is 0, so a 0
    // result means failure.
    if (mode != TRANSPARENT && mode != OPAQUE) return 0;
    return ChangeSetting(hdc, 0, [&](DeviceContext &dc) {
        const int old = dc.backgroundMode;
        dc.backgroundMode = mode;
        return old;
    });
}

int WINAPI GetBkMode(HDC hdc) { return ChangeSetting(hdc, 0, [](DeviceContext &dc) { return dc.backgroundMode; }); }

UINT WINAPI SetTextAlign(HDC hdc, UINT align) {
    // The alignment bits are stored unchecked and reach DrawText as they are.
    const UINT previous = ChangeSetting(hdc, UINT{GDI_ERROR}, [&](DeviceContext &dc) {
        const UINT old = dc.textAlign;
        dc.textAlign = align;
        return old;
    });
    TraceCall("SetTextAlign", {TraceHandle(hdc), align}, previous);
    return previous;
}

UINT WINAPI GetTextAlign(HDC hdc) {
    return ChangeSetting(hdc, UINT{GDI_ERROR}, [](DeviceContext &dc) { return dc.textAlign; });
}

BOOL WINAPI TextOutA(HDC hdc, int x, int y, LPCSTR text, int length) {
    TextState state;
    BOOL result = FALSE;
    // Arguments are tested first, so a bad call never reaches the handle table. Null text passes
    // only with length 0, which draws nothing yet succeeds if the DC and its bitmap resolve.
    if (length >= 0 && (text || length == 0) && ResolveText(hdc, state, true)) {
        result = TRUE;
        if (length > 0) {
            // Runs without the table lock. PixelFromColor swaps red and blue and drops the top
            // byte, so a text colour of 0xFF0000FF is drawn as pixel 0x00FF0000.
            DrawText(state.surface, state.font, text, length, x, y, state.align, PixelFromColor(state.textColor),
                     state.backgroundMode == OPAQUE, PixelFromColor(state.backgroundColor));
        }
    }
    TraceCall("TextOutA", {TraceHandle(hdc), x, y, length}, result);
    return result;
}

BOOL WINAPI GetTextExtentPoint32A(HDC hdc, LPCSTR text, int length, LPSIZE size) {
    TextState state;
    // No surface is asked for, so text can be measured even when the DC's bitmap is gone. On
    // failure `size` is left untouched.
    if (!size || length < 0 || (!text && length > 0) || !ResolveText(hdc, state, false)) return FALSE;
    if (length == 0) {  // nothing measured is no size at all, as on Windows
        size->cx = size->cy = 0;
        return TRUE;
    }
    TextLine line;
    if (!MeasureText(state.font, text, length, &line)) return FALSE;
    // Capped to what a LONG holds: a width of 3000000000 is reported as 2147483647 instead of
    // turning negative in the cast.
    const int64_t width = line.width > 0x7FFFFFFF ? 0x7FFFFFFF : line.width;
    size->cx = static_cast<LONG>(width);
    size->cy = line.ascent + line.descent;
    return TRUE;
}

}  // extern "C"
