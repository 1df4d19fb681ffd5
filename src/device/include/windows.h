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

/* The guards the SDK's own headers define.  Headers written for Windows
   test them to learn that <windows.h> and its GDI types are already in
   (FreeImage.h, for one, declares its own BITMAPINFO otherwise). */
#ifndef _WINDOWS_
#define _WINDOWS_
#endif
#ifndef _WINDEF_
#define _WINDEF_
#endif
#ifndef _WINGDI_
#define _WINGDI_
#endif

#include <stddef.h>
#include <stdint.h>

#if defined(KODEVICE_BUILD)
/* Keeps these functions exported even where the library is built with hidden symbol visibility;
   code that merely includes the header gets an empty macro. */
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

/* A plain int, so any nonzero value counts as true. Test results against zero or FALSE rather than
   comparing them with TRUE. */
typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
/* Fixed at 32 bits because plain long is 64 bits on 64-bit Linux, which would change the layout of
   every structure below that holds a LONG. */
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int INT;
typedef unsigned int UINT;
typedef char CHAR;
typedef const char *LPCSTR;
typedef char *LPSTR;
#ifdef __cplusplus
/* wchar_t is 32 bits on Linux, so it cannot stand in for a UTF-16 unit. char16_t matches the
   uint16_t of the C branch in size, which keeps buffers interchangeable between C and C++ callers. */
typedef char16_t WCHAR; /* UTF-16, as on Windows */
#else
typedef uint16_t WCHAR;
#endif
typedef const WCHAR *LPCWSTR;
typedef WCHAR *LPWSTR;
typedef BOOL *LPBOOL;
typedef void VOID;
typedef void *LPVOID;
typedef const void *LPCVOID;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef DWORD COLORREF;
typedef void *HANDLE;
/* Being void *, it accepts any typed handle without a cast. The way back, for example from
   SelectObject to HBITMAP, needs a cast in C++. */
typedef void *HGDIOBJ;

/* Gives each handle type a struct of its own, so the compiler rejects an HDC passed where an
   HBITMAP is expected. The struct is never meant to be read through: the pointer holds an encoded
   number, not an address. */
#define KO_DECLARE_HANDLE(name) typedef struct name##__ { int unused; } *name
KO_DECLARE_HANDLE(HDC);
KO_DECLARE_HANDLE(HBITMAP);
KO_DECLARE_HANDLE(HBRUSH);
KO_DECLARE_HANDLE(HFONT);
KO_DECLARE_HANDLE(HWND);
KO_DECLARE_HANDLE(HICON);
KO_DECLARE_HANDLE(HINSTANCE);
#undef KO_DECLARE_HANDLE
/* The same type as HICON, which is what lets GetIconInfo and DrawIconEx take a cursor without a
   cast. */
typedef HICON HCURSOR;
typedef HINSTANCE HMODULE;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

/* Packs red into the lowest byte: RGB(255, 128, 0) is 0x000080FF. Each argument is first cut to
   its low 8 bits, so 256 becomes 0 instead of spilling into the next channel. */
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r)) | (((WORD)((BYTE)(g))) << 8) | (((DWORD)((BYTE)(b))) << 16)))
#define GetRValue(rgb) ((BYTE)(rgb))
#define GetGValue(rgb) ((BYTE)(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) ((BYTE)((rgb) >> 16))
/* Its top byte is set, which RGB never produces, so it cannot be mistaken for a colour such as
   white (0x00FFFFFF). */
#define CLR_INVALID 0xFFFFFFFF

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT, *LPPOINT;

/* right and bottom lie one past the last column and row, so the width is right - left, and a
   rectangle with left equal to right is empty. */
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

/* Forty bytes, with biSize holding that size. In the Win32 format a positive biHeight means rows
   stored bottom-up and a negative one top-down, so code computing sizes must take its absolute
   value. */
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

/* Blue comes first in memory, the reverse of COLORREF. Copying a COLORREF straight into a pixel
   therefore swaps red and blue. */
typedef struct tagRGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
} RGBQUAD;

/* bmiColors is the start of a table that may run past the struct, so sizeof covers one entry only;
   a 256-colour table needs room for 255 more. */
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
    /* On a 64-bit build the fields before it take 20 bytes and padding moves this pointer to
       offset 24, making the struct 32 bytes. Pass sizeof(BITMAP) to GetObjectA, not a hand-added
       sum. */
    LPVOID bmBits;
} BITMAP;

typedef struct tagLOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    ULONG_PTR lbHatch;
} LOGBRUSH, *LPLOGBRUSH;
#define BS_SOLID 0

#define BI_RGB 0
#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1

/* Ternary raster operations: bits 16..23 hold the truth table over
   pattern (0xF0), source (0xCC) and destination (0xAA). */
#define SRCCOPY 0x00CC0020
/* The table byte follows from applying the operation to the three constants: 0xCC | 0xAA = 0xEE
   here, and 0xCC & 0xAA = 0x88 for SRCAND. */
#define SRCPAINT 0x00EE0086
#define SRCAND 0x008800C6
#define SRCINVERT 0x00660046
/* Source and not destination: 0xCC & 0x55 = 0x44. */
#define SRCERASE 0x00440328
#define NOTSRCCOPY 0x00330008
#define NOTSRCERASE 0x001100A6
#define MERGECOPY 0x00C000CA
/* Not source, or destination: 0x33 | 0xAA = 0xBB. PATPAINT also ORs in the pattern: 0xF0 | 0xBB =
   0xFB. */
#define MERGEPAINT 0x00BB0226
#define PATCOPY 0x00F00021
#define PATPAINT 0x00FB0A09
#define PATINVERT 0x005A0049
/* 0x55 is the complement of 0xAA alone, so neither source nor pattern affects the result.
   BLACKNESS and WHITENESS depend on no operand at all. */
#define DSTINVERT 0x00550009
#define BLACKNESS 0x00000042
#define WHITENESS 0x00FF0062

#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4

#define ERROR 0
#define NULLREGION 1
#define SIMPLEREGION 2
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

/* StockBrush lists its colours in the order of these five values, so the two must change together:
   2 stands for RGB(128, 128, 128). */
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

/* Fonts and text */
#define LF_FACESIZE 32
/* lfFaceName is a fixed array that includes the terminating zero, so a face name has at most 31
   characters. */
typedef struct tagLOGFONTA {
    LONG lfHeight; /* < 0: character (em) height in pixels; > 0: cell height; 0: default */
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    CHAR lfFaceName[LF_FACESIZE];
} LOGFONTA, *LPLOGFONTA;
typedef LOGFONTA LOGFONT;
#define FW_DONTCARE 0
#define FW_NORMAL 400
#define FW_BOLD 700
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define ANTIALIASED_QUALITY 4
#define DEFAULT_PITCH 0
#define FF_DONTCARE 0
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define SYSTEM_FIXED_FONT 16
#define DEFAULT_GUI_FONT 17
#define TA_NOUPDATECP 0
#define TA_UPDATECP 1
#define TA_LEFT 0
#define TA_RIGHT 2
/* Contains the TA_RIGHT bit, as TA_BASELINE (24) contains TA_BOTTOM (8). Compare align & TA_CENTER
   and align & TA_BASELINE with whole values; testing the bit for 2 would also match centred text. */
#define TA_CENTER 6
#define TA_TOP 0
#define TA_BOTTOM 8
#define TA_BASELINE 24
#define TRANSPARENT 1
#define OPAQUE 2
#define GDI_ERROR 0xFFFFFFFF

/* The screen and the cursor */
#define TECHNOLOGY 2
#define DT_RASDISPLAY 1
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
/* Carries a 16-bit number in a string pointer. The result is no address, so a function taking such
   a name must recognise small values before reading it as text. */
#define MAKEINTRESOURCEA(i) ((LPSTR)(ULONG_PTR)(WORD)(i))
#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define IDC_CROSS MAKEINTRESOURCEA(32515)
#define DI_MASK 1
#define DI_IMAGE 2
/* The OR of DI_MASK and DI_IMAGE. */
#define DI_NORMAL 3
/* By the Win32 contract fIcon is FALSE for a cursor, and the bitmaps GetIconInfo returns here
   belong to the caller, who deletes them. */
typedef struct _ICONINFO {
    BOOL fIcon;
    DWORD xHotspot;
    DWORD yHotspot;
    HBITMAP hbmMask;
    HBITMAP hbmColor;
} ICONINFO, *PICONINFO;

/* Device contexts and objects */
KODEVICE_API HDC WINAPI CreateCompatibleDC(HDC hdc);
KODEVICE_API BOOL WINAPI DeleteDC(HDC hdc);
/* In Win32, bits receives the address of the pixels, which belong to the bitmap and must not be
   used after it is deleted. */
KODEVICE_API HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO *info, UINT usage, void **bits,
                                             HANDLE section, DWORD offset);
KODEVICE_API HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int width, int height);
KODEVICE_API HBRUSH WINAPI CreateSolidBrush(COLORREF color);
KODEVICE_API HGDIOBJ WINAPI GetStockObject(int index);
/* Returns the object that was selected before. Win32 callers keep it and select it back before
   deleting their own object or the DC. */
KODEVICE_API HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ object);
KODEVICE_API BOOL WINAPI DeleteObject(HGDIOBJ object);
KODEVICE_API DWORD WINAPI GetObjectType(HGDIOBJ object);
KODEVICE_API int WINAPI GetObjectA(HGDIOBJ object, int size, LPVOID out);
/* A plain text substitution: it renames every later identifier spelled GetObject, C++ methods
   included. The other unsuffixed names below behave the same way. */
#define GetObject GetObjectA
KODEVICE_API BOOL WINAPI GdiFlush(void);

/* Drawing */
KODEVICE_API int WINAPI SetStretchBltMode(HDC hdc, int mode);
KODEVICE_API int WINAPI GetStretchBltMode(HDC hdc);
/* The bounds of what drawing on the DC can reach: its surface. */
KODEVICE_API int WINAPI GetClipBox(HDC hdc, LPRECT rect);
KODEVICE_API BOOL WINAPI BitBlt(HDC hdcDest, int xDest, int yDest, int width, int height, HDC hdcSrc, int xSrc,
                                int ySrc, DWORD rop);
KODEVICE_API BOOL WINAPI StretchBlt(HDC hdcDest, int xDest, int yDest, int width, int height, HDC hdcSrc,
                                    int xSrc, int ySrc, int srcWidth, int srcHeight, DWORD rop);
KODEVICE_API BOOL WINAPI PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop);
KODEVICE_API COLORREF WINAPI GetPixel(HDC hdc, int x, int y);
KODEVICE_API COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF color);

/* Text */
KODEVICE_API HFONT WINAPI CreateFontA(int height, int width, int escapement, int orientation, int weight,
                                      DWORD italic, DWORD underline, DWORD strikeOut, DWORD charSet,
                                      DWORD outPrecision, DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily,
                                      LPCSTR faceName);
KODEVICE_API HFONT WINAPI CreateFontIndirectA(const LOGFONTA *font);
#define CreateFont CreateFontA
#define CreateFontIndirect CreateFontIndirectA
KODEVICE_API COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color);
KODEVICE_API COLORREF WINAPI GetTextColor(HDC hdc);
KODEVICE_API COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color);
KODEVICE_API COLORREF WINAPI GetBkColor(HDC hdc);
KODEVICE_API int WINAPI SetBkMode(HDC hdc, int mode);
KODEVICE_API int WINAPI GetBkMode(HDC hdc);
KODEVICE_API UINT WINAPI SetTextAlign(HDC hdc, UINT align);
KODEVICE_API UINT WINAPI GetTextAlign(HDC hdc);
KODEVICE_API BOOL WINAPI TextOutA(HDC hdc, int x, int y, LPCSTR text, int length);
KODEVICE_API BOOL WINAPI GetTextExtentPoint32A(HDC hdc, LPCSTR text, int length, LPSIZE size);
#define TextOut TextOutA
#define GetTextExtentPoint32 GetTextExtentPoint32A

/* The screen */
KODEVICE_API HWND WINAPI GetDesktopWindow(void);
KODEVICE_API HDC WINAPI GetDC(HWND window);
KODEVICE_API int WINAPI ReleaseDC(HWND window, HDC hdc);
KODEVICE_API int WINAPI GetDeviceCaps(HDC hdc, int index);

/* The cursor */
KODEVICE_API BOOL WINAPI GetCursorPos(LPPOINT point);
KODEVICE_API BOOL WINAPI SetCursorPos(int x, int y);
KODEVICE_API HCURSOR WINAPI GetCursor(void);
KODEVICE_API HCURSOR WINAPI SetCursor(HCURSOR cursor);
KODEVICE_API HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name);
#define LoadCursor LoadCursorA
KODEVICE_API BOOL WINAPI GetIconInfo(HICON icon, PICONINFO info);
KODEVICE_API BOOL WINAPI DrawIconEx(HDC hdc, int x, int y, HICON icon, int width, int height, UINT step,
                                    HBRUSH flickerFreeBrush, UINT flags);

/* Rectangles */
KODEVICE_API BOOL WINAPI SetRect(LPRECT rect, int left, int top, int right, int bottom);
/* Takes the point by value and, as in Win32, leaves out the right and bottom edges: with left 0
   and right 10, x = 9 is inside and x = 10 is not. */
KODEVICE_API BOOL WINAPI PtInRect(const RECT *rect, POINT point);

/* Text conversion: the ANSI code page is Windows-1252 (what Windows reads
   in Western locales, and what the single-byte text functions draw). */
#define CP_ACP 0
#define CP_UTF8 65001
#define MB_ERR_INVALID_CHARS 0x08
/* By the Win32 contract outLength 0 asks for the needed size only, and a length of -1 means
   zero-terminated text, whose terminator is then counted in the result. */
KODEVICE_API int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR out,
                                            int outLength);
KODEVICE_API int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR text, int length, LPSTR out,
                                            int outLength, LPCSTR defaultChar, LPBOOL usedDefault);

#ifdef __cplusplus
}
#endif

#endif
