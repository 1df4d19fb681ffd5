/* A header written for Windows beside <windows.h>: FreeImage.h, for one,
   declares its own GDI types unless the SDK's guards say <windows.h> is in,
   and those clash with the real ones. */
#include <windows.h>

#ifndef _WINGDI_
typedef struct tagBITMAPINFOHEADER {
    unsigned int biSize;
} BITMAPINFOHEADER;
typedef struct tagBITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
} BITMAPINFO;
#endif
#if !defined(_WINDOWS_) || !defined(_WINDEF_)
#error "windows.h defines no _WINDOWS_ or _WINDEF_"
#endif

#include <ko.h>

int header_guards_hold(void) { return sizeof(BITMAPINFO) >= sizeof(BITMAPINFOHEADER); }
