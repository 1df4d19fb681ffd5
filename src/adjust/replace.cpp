// Colour replacement: exact, and within a tolerance.  A matching pixel gets
// the new colour's three channels; any other pixel is not written.
#include "colour.h"
#include "ko.h"
#include "numbers.h"
#include "passes.h"
#include "adjust_routines.h"
#include "pixel_routines.h"

namespace {

ko::Replacement ReplacementOf(COLORREF oldColor, COLORREF newColor) {
    return ko::Replacement{ko::koGetBlue(oldColor), ko::koGetGreen(oldColor), ko::koGetRed(oldColor),
                           ko::koGetBlue(newColor), ko::koGetGreen(newColor), ko::koGetRed(newColor)};
}

}  // namespace

extern "C" {

KO_EXPORT int32_t KO_API koReplaceColor(KO_BLIT_PARAMETERS, COLORREF oldColor, COLORREF newColor,
                                        int32_t /*reserved*/) {
    const ko::Replacement replacement = ReplacementOf(oldColor, newColor);
    return ko::FilterPass(ko::StandardFilterPlan(KO_BLIT_ARGUMENTS),
                          [=](ko::Pixels pixels) { ko::ReplaceExact(pixels, replacement); });
}

KO_EXPORT int32_t KO_API koReplaceColors(KO_BLIT_PARAMETERS, COLORREF oldColor, COLORREF newColor,
                                         int32_t tolerance, int32_t /*reserved*/) {
    const ko::Replacement replacement = ReplacementOf(oldColor, newColor);
    const int32_t clamped = ko::ClampInt(tolerance, 0, 255);
    return ko::FilterPass(ko::StandardFilterPlan(KO_BLIT_ARGUMENTS),
                          [=](ko::Pixels pixels) { ko::ReplaceWithin(pixels, replacement, clamped); });
}

}  // extern "C"
