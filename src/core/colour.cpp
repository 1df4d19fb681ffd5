/*
 * Exported entry points for the inline colour functions. The ko:: qualifier is essential: without
 * it each function would call itself.
 */
#include "colour.h"

#include "ko.h"

extern "C" {

COLORREF KO_API koRGB(int32_t red, int32_t green, int32_t blue) { return ko::koRGB(red, green, blue); }
int32_t KO_API koGetRed(COLORREF color) { return ko::koGetRed(color); }
int32_t KO_API koGetGreen(COLORREF color) { return ko::koGetGreen(color); }
int32_t KO_API koGetBlue(COLORREF color) { return ko::koGetBlue(color); }
COLORREF KO_API koPaletteIndex(int32_t index) { return ko::koPaletteIndex(index); }
COLORREF KO_API koPaletteRGB(int32_t red, int32_t green, int32_t blue) { return ko::koPaletteRGB(red, green, blue); }

uint32_t KO_API koCMYK(int32_t cyan, int32_t magenta, int32_t yellow, int32_t black) {
    return ko::koCMYK(cyan, magenta, yellow, black);
}

// The weight is not clamped here. Weights 1 to 254 share out 255 but divide by 256, so equal
// values can drop by one: 100 and 100 at 128 give 99.
int32_t KO_API koShadeColors(int32_t value1, int32_t value2, int32_t weight) {
    return ko::koShadeColors(value1, value2, weight);
}

}  // extern "C"
