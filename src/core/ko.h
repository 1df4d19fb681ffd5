/*
 * ko.dll — raster effects on GDI device contexts.
 *
 * Every function uses the stdcall convention on 32-bit Windows and takes
 * plain 32-bit integers, doubles, colours, handles and addresses, so Visual
 * Basic and any stdcall caller can declare it directly.  Effects return 1 on
 * success and 0 when a device operation fails; parameters are never
 * rejected, only clamped into their ranges.
 */
#ifndef KO_H
#define KO_H

#include <stdint.h>

#include <windows.h>

#if defined(_WIN32) && !defined(_WIN64)
#define KO_API __stdcall
#else
#define KO_API
#endif

#if defined(__GNUC__) && !defined(_WIN32)
#define KO_EXPORT __attribute__((visibility("default")))
#else
#define KO_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Colour values */

/* CMYK value: black in bits 0-7, yellow 8-15, magenta 16-23, cyan 24-31. */
KO_EXPORT uint32_t KO_API koCMYK(int32_t cyan, int32_t magenta, int32_t yellow, int32_t black);
KO_EXPORT int32_t KO_API koGetBlue(COLORREF color);
KO_EXPORT int32_t KO_API koGetGreen(COLORREF color);
KO_EXPORT int32_t KO_API koGetRed(COLORREF color);
KO_EXPORT COLORREF KO_API koPaletteIndex(int32_t index);
KO_EXPORT COLORREF KO_API koPaletteRGB(int32_t red, int32_t green, int32_t blue);
KO_EXPORT COLORREF KO_API koRGB(int32_t red, int32_t green, int32_t blue);
/* ((255 - weight) * value1 + weight * value2) >> 8; weight 0 gives value1,
   255 gives value2. */
KO_EXPORT int32_t KO_API koShadeColors(int32_t value1, int32_t value2, int32_t weight);

#ifdef __cplusplus
}
#endif

#endif
