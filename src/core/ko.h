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

/* The ten parameters that open most effects: the destination rectangle and
   the source rectangle, which is stretched to the destination's size. */
#define KO_BLIT_PARAMETERS                                                                 \
    HDC hdcDest, int32_t xDest, int32_t yDest, int32_t width, int32_t height, HDC hdcSrc, \
        int32_t xSrc, int32_t ySrc, int32_t srcWidth, int32_t srcHeight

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

/* HSL conversion: hue, saturation and lightness are doubles from 0 to 1. */

/* Writes lightness, saturation, hue (a NULL address is skipped); returns 1. */
KO_EXPORT int32_t KO_API koRGBtoHSL(COLORREF color, double *hue, double *saturation, double *lightness);
KO_EXPORT COLORREF KO_API koHSLtoRGB(double hue, double saturation, double lightness);

/* Tonal adjustments.  Each stretches the source rectangle to width x height,
   changes every pixel and writes the result to the destination rectangle.
   The last word, reserved, is never read. */

/* amount -255..255 added to every channel. */
KO_EXPORT int32_t KO_API koBrightness(KO_BLIT_PARAMETERS, int32_t amount, int32_t reserved);
/* Adds each channel of lightColor plus intensity (0..255) minus 255. */
KO_EXPORT int32_t KO_API koAmbientLight(KO_BLIT_PARAMETERS, COLORREF lightColor, int32_t intensity,
                                        int32_t reserved);
/* hueShift -1..1: adds (or subtracts) a colour of the hue wheel. */
KO_EXPORT int32_t KO_API koHue(KO_BLIT_PARAMETERS, double hueShift, int32_t reserved);
/* Every channel becomes its distance from level (0..255). */
KO_EXPORT int32_t KO_API koInversion(KO_BLIT_PARAMETERS, int32_t level, int32_t reserved);
KO_EXPORT int32_t KO_API koGreyscale(KO_BLIT_PARAMETERS, int32_t reserved);
KO_EXPORT int32_t KO_API koInvert(KO_BLIT_PARAMETERS, int32_t reserved);
/* saturation 0 (grey) .. 255 (unchanged). */
KO_EXPORT int32_t KO_API koSaturation(KO_BLIT_PARAMETERS, int32_t saturation, int32_t reserved);
/* level 0 (unchanged) .. 255 (the tone colour). */
KO_EXPORT int32_t KO_API koTone(KO_BLIT_PARAMETERS, COLORREF toneColor, int32_t level, int32_t reserved);
/* Rounds every channel down to a multiple of amount + 1; 255 or more: black. */
KO_EXPORT int32_t KO_API koReduceColors(KO_BLIT_PARAMETERS, int32_t amount, int32_t reserved);
/* gamma 0..10; each channel v becomes 255 * (v / 255)^(1 / gamma). */
KO_EXPORT int32_t KO_API koGamma(KO_BLIT_PARAMETERS, double gamma, int32_t reserved);
KO_EXPORT int32_t KO_API koReplaceColor(KO_BLIT_PARAMETERS, COLORREF oldColor, COLORREF newColor, int32_t reserved);
/* Replaces pixels whose channels all lie less than tolerance (0..255) away. */
KO_EXPORT int32_t KO_API koReplaceColors(KO_BLIT_PARAMETERS, COLORREF oldColor, COLORREF newColor,
                                         int32_t tolerance, int32_t reserved);

/* Neighbourhood filters. */

/* Each inner pixel, in scan order, becomes the mean of its 3 x 3 neighbours
   as they are at that moment, so smoothing runs upward and rightward. */
KO_EXPORT int32_t KO_API koBlur(KO_BLIT_PARAMETERS, int32_t reserved);
/* Inner pixels of the destination become a centre-weighted mean of the
   source; the outer ring keeps the destination. */
KO_EXPORT int32_t KO_API koAntiAlias(KO_BLIT_PARAMETERS, int32_t reserved);
/* Grey relief from differences with the upper-right neighbour; depth 0..4. */
KO_EXPORT int32_t KO_API koEmboss(KO_BLIT_PARAMETERS, double depth, int32_t reserved);
KO_EXPORT int32_t KO_API koEngrave(KO_BLIT_PARAMETERS, double depth, int32_t reserved);
/* Each pixel minus the pixel two rows up and two columns right, plus grey. */
KO_EXPORT int32_t KO_API koRelief(KO_BLIT_PARAMETERS, int32_t reserved);
/* Square blocks of blockSize (at least 1) anchored at the bottom left. */
KO_EXPORT int32_t KO_API koMosaic(KO_BLIT_PARAMETERS, int32_t blockSize, int32_t reserved);

/* Keyed and blended blits: the source over what the destination shows.  A
   key matches a source pixel whose colour equals it exactly (a key with a
   nonzero top byte matches nothing). */

/* Key pixels let the destination show through.  No reserved word. */
KO_EXPORT int32_t KO_API koTransparentBlt(KO_BLIT_PARAMETERS, COLORREF keyColor);
/* Key pixels become transparent by transparency (0..255).  No reserved word. */
KO_EXPORT int32_t KO_API koSemitransparentBlt(KO_BLIT_PARAMETERS, COLORREF keyColor, int32_t transparency);
/* The source over the destination with opacity alpha (0..255); key pixels
   are transparent; a negative keyColor switches keying off. */
KO_EXPORT int32_t KO_API koAlphaBlend(KO_BLIT_PARAMETERS, int32_t alpha, COLORREF keyColor, int32_t reserved);

/* Geometry about a centre point. */

/* A square of the larger source side, turned by angle degrees (clockwise,
   -360..360) about its centre, keyed, centred on (xCenter, yCenter). */
KO_EXPORT int32_t KO_API koRotate(HDC hdcDest, int32_t xCenter, int32_t yCenter, HDC hdcSrc, int32_t xSrc,
                                  int32_t ySrc, int32_t srcWidth, int32_t srcHeight, double angle, COLORREF keyColor,
                                  int32_t reserved);
/* As koRotate, the square first scaled by scale (0..4) and blended with
   opacity alpha (0..255). */
KO_EXPORT int32_t KO_API koRender(HDC hdcDest, int32_t xCenter, int32_t yCenter, HDC hdcSrc, int32_t xSrc,
                                  int32_t ySrc, int32_t srcWidth, int32_t srcHeight, int32_t alpha, double angle,
                                  double scale, COLORREF keyColor, int32_t reserved);
/* The source scaled by factor (0..16), keyed, centred on (xCenter, yCenter). */
KO_EXPORT int32_t KO_API koZoom(HDC hdcDest, int32_t xCenter, int32_t yCenter, HDC hdcSrc, int32_t xSrc, int32_t ySrc,
                                int32_t srcWidth, int32_t srcHeight, double factor, COLORREF keyColor,
                                int32_t reserved);

/* Overlays and lighting. */

/* Lines of lineColor on every (spacing + 1)-th row from the top and column
   from the left, mixed with the picture by transparency (0 solid .. 255). */
KO_EXPORT int32_t KO_API koGridelines(KO_BLIT_PARAMETERS, COLORREF lineColor, int32_t transparency, int32_t spacing,
                                      int32_t reserved);
/* As koGridelines, rows and columns each switched by a flag (low byte). */
KO_EXPORT int32_t KO_API koScanlines(KO_BLIT_PARAMETERS, COLORREF lineColor, int32_t transparency, int32_t spacing,
                                     int32_t horizontalLines, int32_t verticalLines, int32_t reserved);
/* koLight's modes: the formula each lit channel takes. */
#define KO_LIGHT_MIX 0
#define KO_LIGHT_ADD 1
#define KO_LIGHT_MIX_ADD 2
#define KO_LIGHT_GLOW 3
#define KO_LIGHT_WHITE 4
/* A disc of light of the given radius centred on (xCenter, yCenter) of hdc;
   mode 0..4 selects the formula.  No reserved word. */
KO_EXPORT int32_t KO_API koLight(HDC hdc, int32_t xCenter, int32_t yCenter, COLORREF lightColor, int32_t radius,
                                 int32_t intensity, int32_t amount, int32_t mode);

/* Device pass-throughs: one platform call each, results passed on. */

KO_EXPORT int32_t KO_API koBitBlt(HDC hdcDest, int32_t xDest, int32_t yDest, int32_t width, int32_t height, HDC hdcSrc,
                                  int32_t xSrc, int32_t ySrc, int32_t rop);
KO_EXPORT int32_t KO_API koStretchBlt(KO_BLIT_PARAMETERS, int32_t rop);
/* Copies the rectangle at (xSrc + lpOffset->x, ySrc + lpOffset->y) of hdc
   into *lpRect of the same DC; 0 without an offset or a rectangle.  (The
   parameters are named as Win32 names addresses, so no VB declaration has a
   parameter named like its type.) */
KO_EXPORT int32_t KO_API koScroll(HDC hdc, int32_t xSrc, int32_t ySrc, const POINT *lpOffset, const RECT *lpRect,
                                  int32_t reserved);
/* Sets hdc's text alignment and colour (they stay set) and draws text. */
KO_EXPORT int32_t KO_API koText(HDC hdc, int32_t x, int32_t y, const char *text, COLORREF textColor, int32_t align,
                                int32_t reserved);

/* Text in font and textColor blended over the destination rectangle with
   opacity alpha (0..255); the text is cut at the rectangle. */
KO_EXPORT int32_t KO_API koDrawText(HDC hdcDest, int32_t xDest, int32_t yDest, int32_t width, int32_t height,
                                    const char *text, COLORREF textColor, HFONT hFont, int32_t alpha, int32_t reserved);
/* The primary screen (with the cursor when showCursor's low byte is set)
   stretched into the rectangle; a width or height of 0 or less is the
   screen's. */
KO_EXPORT int32_t KO_API koScreenShot(HDC hdcDest, int32_t xDest, int32_t yDest, int32_t width, int32_t height,
                                      int32_t showCursor, int32_t reserved);

#ifdef __cplusplus
}
#endif

#endif
