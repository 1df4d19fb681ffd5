// Plain access to the platform's blits and text output for callers that can
// only pass integers: each is one platform call (three for text) with the
// caller's values.
#include <cstring>

#include "ko.h"
#include "numbers.h"
#include "passes.h"

namespace {

int32_t WrappingAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// strlen as an int; a string longer than INT_MAX is drawn up to INT_MAX bytes.
int TextLength(const char *text) {
    const size_t length = std::strlen(text);
    return length > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(length);
}

// Whether a raster operation reads the source: its truth table differs
// between S = 0 and S = 1 somewhere.
bool ReadsSource(int32_t rop) {
    const auto table = static_cast<uint32_t>(rop) >> 16 & 0xFF;
    return ((table >> 2) & 0x33) != (table & 0x33);
}

}  // namespace

extern "C" {

KO_EXPORT int32_t KO_API koBitBlt(HDC hdcDest, int32_t xDest, int32_t yDest, int32_t width, int32_t height, HDC hdcSrc,
                                  int32_t xSrc, int32_t ySrc, int32_t rop) {
    return BitBlt(hdcDest, xDest, yDest, width, height, hdcSrc, xSrc, ySrc, static_cast<DWORD>(rop));
}

// A stretch that would crash Wine's GDI (an INT_MIN extent, or a zero
// source extent the operation reads) is not issued: 0.
KO_EXPORT int32_t KO_API koStretchBlt(KO_BLIT_PARAMETERS, int32_t rop) {
    const bool reads = ReadsSource(rop);
    if (ko::pass_detail::UnsafeStretch(width, height, reads ? srcWidth : 1, reads ? srcHeight : 1)) return 0;
    return StretchBlt(hdcDest, xDest, yDest, width, height, hdcSrc, xSrc, ySrc, srcWidth, srcHeight,
                      static_cast<DWORD>(rop));
}

// The rectangle receives the same-sized rectangle at (xSrc + lpOffset->x,
// ySrc + lpOffset->y) of the same DC.  Without an offset or a rectangle there
// is nothing to read: no blit, 0.
KO_EXPORT int32_t KO_API koScroll(HDC hdc, int32_t xSrc, int32_t ySrc, const POINT *lpOffset, const RECT *lpRect,
                                  int32_t /*reserved*/) {
    if (!lpOffset || !lpRect) return 0;
    return BitBlt(hdc, lpRect->left, lpRect->top, ko::WrappingSubtract(lpRect->right, lpRect->left),
                  ko::WrappingSubtract(lpRect->bottom, lpRect->top), hdc, WrappingAdd(xSrc, lpOffset->x),
                  WrappingAdd(ySrc, lpOffset->y), SRCCOPY);
}

// The alignment and the colour stay set in the caller's DC.  A NULL text is
// the empty string.
KO_EXPORT int32_t KO_API koText(HDC hdc, int32_t x, int32_t y, const char *text, COLORREF textColor, int32_t align,
                                int32_t /*reserved*/) {
    const char *line = text ? text : "";
    SetTextAlign(hdc, static_cast<UINT>(align));
    SetTextColor(hdc, textColor);
    return TextOutA(hdc, x, y, line, TextLength(line)) ? 1 : 0;
}

}  // extern "C"
