// The spot light: a disc of light cast on one DC.  The enclosing square is
// copied out with a plain BitBlt, lit, and copied back to the same place.
// Each pixel is lit by itself, so of a square that reaches past what the DC
// shows (a large radius) only the part it shows is copied, lit and put back.
#include "colour.h"
#include "ko.h"
#include "numbers.h"
#include "overlay.h"
#include "pixel_routines.h"
#include "passes.h"

namespace ko {

SpotLight SpotLightOf(COLORREF lightColor, int32_t radius, int32_t intensity, int32_t amount, int32_t mode) {
    SpotLight light{radius < 0 ? 0 : radius, ClampInt(intensity, 0, 255), ClampInt(amount, 0, 255), 0.0, mode,
                    koGetBlue(lightColor), koGetGreen(lightColor), koGetRed(lightColor)};
    if (mode == 1) {
        // Mode 1 turns its amount into a factor of the light weight.
        light.factor = light.amount * 0.01;
        light.amount = 0;
    }
    return light;
}

}  // namespace ko

extern "C" {

// A negative radius acts as 0 throughout: an empty square at the centre.
KO_EXPORT int32_t KO_API koLight(HDC hdc, int32_t xCenter, int32_t yCenter, COLORREF lightColor, int32_t radius,
                                 int32_t intensity, int32_t amount, int32_t mode) {
    ko::SpotLight light = ko::SpotLightOf(lightColor, radius, intensity, amount, mode);
    const int32_t side = static_cast<int32_t>(2u * static_cast<uint32_t>(light.radius));
    const int32_t x = ko::WrappingSubtract(xCenter, light.radius), y = ko::WrappingSubtract(yCenter, light.radius);
    ko::FilterPlan plan{side, side, hdc, ko::FillKind::PlainCopy, ko::FillBlit{hdc, x, y, 0, 0},
                        ko::WriteBack{hdc, x, y, side, side}};
    if (side > 0) {
        const ko::SeenPart seen = ko::SeenPartOf(hdc, x, y, side, side);
        if (!seen.Whole(side, side)) {
            const int seenX = x + seen.dx, seenY = y + seen.dy;
            plan = ko::FilterPlan{seen.width, seen.height, hdc, ko::FillKind::PlainCopy,
                                  ko::FillBlit{hdc, seenX, seenY, 0, 0},
                                  ko::WriteBack{hdc, seenX, seenY, seen.width, seen.height}};
            // The buffer's memory row 0 is the part's bottom row.
            light.windowed = true;
            light.firstRow = side - seen.dy - seen.height;
            light.firstColumn = seen.dx;
        }
    }
    return ko::FilterPass(plan, [&](ko::Pixels square) { ko::CastLight(square, light); });
}

}  // extern "C"
