/* A caller built only from the release package: its ko.h, linked with one of
   its import libraries, run beside its ko.dll. Exits 0 when the calls that
   cross the import library (a stdcall with doubles, an effect on a DIB
   section) give the right results. */
#include <stdio.h>
#include <string.h>

#include "ko.h"

int main(void) {
    int failures = 0;
    if (koRGB(1, 2, 3) != 0x030201) ++failures;
    /* Pure red at full saturation and half lightness. */
    if (koHSLtoRGB(0.0, 1.0, 0.5) != 0x0000FF) ++failures;

    BITMAPINFO info;
    memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = 4;
    info.bmiHeader.biHeight = -2;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void *bits = NULL;
    HDC dc = CreateCompatibleDC(NULL);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    HGDIOBJ previous = SelectObject(dc, bitmap);
    unsigned int *pixels = (unsigned int *)bits;
    for (int i = 0; i < 8; ++i) pixels[i] = 0x00102030;
    if (koBrightness(dc, 0, 0, 4, 2, dc, 0, 0, 4, 2, 16, 0) != 1) ++failures;
    for (int i = 0; i < 8; ++i)
        if ((pixels[i] & 0xFFFFFF) != 0x00203040) ++failures;
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
    printf("%s\n", failures ? "wrong results" : "the package's header, import library and DLL work");
    return failures ? 1 : 0;
}
