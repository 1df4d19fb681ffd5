// Line overlays: grid lines and scan lines tinted over the resampled source.
#include "colour.h"
#include "colour_mix.h"
#include "pixel_routines.h"
#include "ko.h"
#include "numbers.h"
#include "overlay.h"
#include "passes.h"

namespace ko {

namespace {

void TintPixel(uint8_t *p, const ColourMix &tint) {
    p[0] = static_cast<uint8_t>(koShadeColors(tint.blue, p[0], tint.weight));
    p[1] = static_cast<uint8_t>(koShadeColors(tint.green, p[1], tint.weight));
    p[2] = static_cast<uint8_t>(koShadeColors(tint.red, p[2], tint.weight));
}

}  // namespace

void DrawLines(Pixels pixels, const LinePattern &pattern) {
    const int width = pixels.width, height = pixels.height;
    if (!pixels.bits || width <= 0 || height <= 0) return;
    if (pattern.period == 1) {  // every pixel once, whatever the flags
        MixWithColour(pixels, pattern.tint);
        return;
    }
    const int period = pattern.period;
    for (int m = 0; m < height; ++m) {
        const Pixels row{pixels.Row(m), width, 1};
        // r = height - m counts rows from the bottom; r mod P = 1 picks the
        // picture rows 0, P, 2P, ... from the top.
        if (pattern.rows && (height - m) % period == 1) MixWithColour(row, pattern.tint);
        if (pattern.columns) {
            // A crossing is tinted a second time, from the row line's result.
            for (int n = 0; n < width; n += period) TintPixel(row.At(0, n), pattern.tint);
        }
    }
}

LinePattern LinePatternOf(COLORREF lineColor, int32_t transparency, int32_t spacing, bool rows, bool columns) {
    // spacing + 1 wraps, so 2147483647 gives a period below 1, which is 1.
    const int32_t period = ClampInt(static_cast<int32_t>(static_cast<uint32_t>(spacing) + 1u), 1, 255);
    return LinePattern{ColourMix{koGetBlue(lineColor), koGetGreen(lineColor), koGetRed(lineColor),
                                 ClampInt(transparency, 0, 255)},
                       period, rows, columns};
}

}  // namespace ko

namespace {

// A flag is set when the low-order byte of its word is nonzero.
bool FlagSet(int32_t word) { return (static_cast<uint32_t>(word) & 0xFF) != 0; }

}  // namespace

extern "C" {

KO_EXPORT int32_t KO_API koGridelines(KO_BLIT_PARAMETERS, COLORREF lineColor, int32_t transparency, int32_t spacing,
                                      int32_t /*reserved*/) {
    const ko::LinePattern pattern = ko::LinePatternOf(lineColor, transparency, spacing, true, true);
    return ko::FilterPass(ko::StandardFilterPlan(KO_BLIT_ARGUMENTS),
                          [&](ko::Pixels pixels) { ko::DrawLines(pixels, pattern); });
}

KO_EXPORT int32_t KO_API koScanlines(KO_BLIT_PARAMETERS, COLORREF lineColor, int32_t transparency, int32_t spacing,
                                     int32_t horizontalLines, int32_t verticalLines, int32_t /*reserved*/) {
    const ko::LinePattern pattern =
        ko::LinePatternOf(lineColor, transparency, spacing, FlagSet(horizontalLines), FlagSet(verticalLines));
    return ko::FilterPass(ko::StandardFilterPlan(KO_BLIT_ARGUMENTS),
                          [&](ko::Pixels pixels) { ko::DrawLines(pixels, pattern); });
}

}  // extern "C"
