/*
 * A source-compatible subset of the Win32 GDI and USER interface, implemented
 * by libkodevice on Linux.  Code written against these declarations compiles
 * unchanged against the real <windows.h> of the Windows SDK or mingw-w64.
 *
 * Types keep their Win32 sizes: LONG, DWORD and COLORREF are 32-bit, handles
 * are pointer-sized opaque values.  Every handle is checked before use; a
 * stale, foreign or made-up handle makes the call fail the way GDI does.
 */
#ifndef KO_DEVICE_WINDOWS_H
#define KO_DEVICE_WINDOWS_H

#include <stddef.h>
#include <stdint.h>

#if defined(KODEVICE_BUILD)
#define KODEVICE_API __attribute__((visibility("default")))
#else
#define KODEVICE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define WINAPI
#define APIENTRY
#define CALLBACK

typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int INT;
typedef unsigned int UINT;
typedef char CHAR;
typedef const char *LPCSTR;
typedef char *LPSTR;
typedef void VOID;
typedef void *LPVOID;
typedef const void *LPCVOID;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef DWORD COLORREF;
typedef void *HANDLE;
typedef void *HGDIOBJ;

#define KO_DECLARE_HANDLE(name) typedef struct name##__ { int unused; } *name
KO_DECLARE_HANDLE(HDC);
KO_DECLARE_HANDLE(HBITMAP);
KO_DECLARE_HANDLE(HBRUSH);
KO_DECLARE_HANDLE(HFONT);
KO_DECLARE_HANDLE(HWND);
KO_DECLARE_HANDLE(HICON);
KO_DECLARE_HANDLE(HINSTANCE);
#undef KO_DECLARE_HANDLE
typedef HICON HCURSOR;
typedef HINSTANCE HMODULE;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define RGB(r, g, b) ((COLORREF)(((BYTE)(r)) | (((WORD)((BYTE)(g))) << 8) | (((DWORD)((BYTE)(b))) << 16)))
#define GetRValue(rgb) ((BYTE)(rgb))
#define GetGValue(rgb) ((BYTE)(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) ((BYTE)((rgb) >> 16))
#define CLR_INVALID 0xFFFFFFFF

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT, *LPPOINT;

typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT, *LPRECT;
typedef const RECT *LPCRECT;

typedef struct tagSIZE {
    LONG cx;
    LONG cy;
} SIZE, *LPSIZE;

typedef struct tagBITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
} BITMAPINFOHEADER;

typedef struct tagRGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
} RGBQUAD;

typedef struct tagBITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
} BITMAPINFO;

typedef struct tagBITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
} BITMAP;

#define BI_RGB 0
#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1

/* Ternary raster operations: bits 16..23 hold the truth table over
   pattern (0xF0), source (0xCC) and destination (0xAA). */
#define SRCCOPY 0x00CC0020
#define SRCPAINT 0x00EE0086
#define SRCAND 0x008800C6
#define SRCINVERT 0x00660046
#define SRCERASE 0x00440328
#define NOTSRCCOPY 0x00330008
#define NOTSRCERASE 0x001100A6
#define MERGECOPY 0x00C000CA
#define MERGEPAINT 0x00BB0226
#define PATCOPY 0x00F00021
#define PATPAINT 0x00FB0A09
#define PATINVERT 0x005A0049
#define DSTINVERT 0x00550009
#define BLACKNESS 0x00000042
#define WHITENESS 0x00FF0062

#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4
#define STRETCH_ANDSCANS BLACKONWHITE
#define STRETCH_ORSCANS WHITEONBLACK
#define STRETCH_DELETESCANS COLORONCOLOR
#define STRETCH_HALFTONE HALFTONE

#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_MEMDC 10

#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

/* Device contexts and objects */
KODEVICE_API HDC WINAPI CreateCompatibleDC(HDC hdc);
KODEVICE_API BOOL WINAPI DeleteDC(HDC hdc);
KODEVICE_API HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO *info, UINT usage, void **bits,
                                             HANDLE section, DWORD offset);
KODEVICE_API HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int width, int height);
KODEVICE_API HBRUSH WINAPI CreateSolidBrush(COLORREF color);
KODEVICE_API HGDIOBJ WINAPI GetStockObject(int index);
KODEVICE_API HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ object);
KODEVICE_API BOOL WINAPI DeleteObject(HGDIOBJ object);
KODEVICE_API DWORD WINAPI GetObjectType(HGDIOBJ object);
KODEVICE_API int WINAPI GetObjectA(HGDIOBJ object, int size, LPVOID out);
#define GetObject GetObjectA
KODEVICE_API BOOL WINAPI GdiFlush(void);

/* Drawing */
KODEVICE_API int WINAPI SetStretchBltMode(HDC hdc, int mode);
KODEVICE_API int WINAPI GetStretchBltMode(HDC hdc);
KODEVICE_API BOOL WINAPI BitBlt(HDC hdcDest, int xDest, int yDest, int width, int height, HDC hdcSrc, int xSrc,
                                int ySrc, DWORD rop);
KODEVICE_API BOOL WINAPI StretchBlt(HDC hdcDest, int xDest, int yDest, int width, int height, HDC hdcSrc,
                                    int xSrc, int ySrc, int srcWidth, int srcHeight, DWORD rop);
KODEVICE_API BOOL WINAPI PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop);
KODEVICE_API COLORREF WINAPI GetPixel(HDC hdc, int x, int y);
KODEVICE_API COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF color);

/* Rectangles */
KODEVICE_API BOOL WINAPI SetRect(LPRECT rect, int left, int top, int right, int bottom);
KODEVICE_API BOOL WINAPI PtInRect(const RECT *rect, POINT point);

#ifdef __cplusplus
}
#endif

#endif
