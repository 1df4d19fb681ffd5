/*
 * Converts a COLORREF to hue, saturation and lightness and back, keeping no state between calls.
 * RgbToHsl works from the largest and smallest channel fractions. HslToRgb turns saturation and
 * lightness into two bounds, p and q, and reads each channel from HueToChannel at hues a third
 * apart. The exported functions forward to these two.
 */
#include "hsl.h"

#include "ko.h"
#include "numbers.h"

namespace ko {

Hsl RgbToHsl(COLORREF color) {
    const double r = static_cast<double>(color & 0xFF) * kChannelFraction;
    const double g = static_cast<double>((color >> 8) & 0xFF) * kChannelFraction;
    const double b = static_cast<double>((color >> 16) & 0xFF) * kChannelFraction;
    double max = r, min = r;
    if (g > max) max = g;
    if (b > max) max = b;
    if (g < min) min = g;
    if (b < min) min = b;

    Hsl hsl{0.0, 0.0, (max + min) * 0.5};
    // Hue and saturation stay 0, and d below is never 0 as a divisor.
    if (max == min) return hsl;  // a grey

    const double d = max - min;
    hsl.saturation = hsl.lightness < 0.5 ? d / (max + min) : d / ((2.0 - max) - min);
    double sixths;
    if (r == max) {
        sixths = (g - b) / d;
    } else if (g == max) {
        sixths = (b - r) / d + 2.0;
    } else {
        sixths = (r - g) / d + 4.0;
    }
    hsl.hue = sixths * 0.16666666666666666;
    // Magenta (255, 0, 255) has sixths -1, so its hue of -1/6 becomes 5/6.
    if (hsl.hue < 0) hsl.hue = hsl.hue + 1.0;
    return hsl;
}

double HueToChannel(double p, double q, double t) {
    // A single turn is added or removed, enough for a hue of 0 to 1 shifted by a third.
    if (t < 0.0) t = t + 1.0;
    if (t > 1.0) t = t - 1.0;
    if (t * 6.0 < 1.0) return ((q - p) * t) * 6.0 + p;
    if (t + t < 1.0) return q;
    if (t * 3.0 < 2.0) return ((q - p) * (0.6666666666666666 - t)) * 6.0 + p;
    return p;
}

namespace {

// A level times 255, truncated; its low 8 bits (levels outside 0-1 wrap, a
// level that is not a number gives 0).
uint32_t LevelToByte(double level) { return static_cast<uint32_t>(TruncateToInt64(level * 255.0)) & 0xFF; }

}  // namespace

COLORREF HslToRgb(double hue, double saturation, double lightness) {
    double r = lightness, g = lightness, b = lightness;
    if (saturation != 0.0) {
        // Saturation 1 at lightness 0.5 gives q = 1 and p = 0; hue 0 then reads red at 1/3, which
        // returns q, and green at 0, which returns p.
        const double q = lightness <= 0.5 ? (saturation + 1.0) * lightness
                                          : (lightness + saturation) - lightness * saturation;
        const double p = (lightness + lightness) - q;
        r = HueToChannel(p, q, hue + 0.3333333333333333);
        g = HueToChannel(p, q, hue);
        b = HueToChannel(p, q, hue - 0.3333333333333333);
    }
    return LevelToByte(r) | (LevelToByte(g) << 8) | (LevelToByte(b) << 16);
}

}  // namespace ko

extern "C" {

// Results are written lightness, saturation, hue, so when two addresses are
// the same the hue stands.  A NULL address is skipped.
KO_EXPORT int32_t KO_API koRGBtoHSL(COLORREF color, double *hue, double *saturation, double *lightness) {
    const ko::Hsl hsl = ko::RgbToHsl(color);
    if (lightness) *lightness = hsl.lightness;
    if (saturation) *saturation = hsl.saturation;
    if (hue) *hue = hsl.hue;
    return 1;
}

KO_EXPORT COLORREF KO_API koHSLtoRGB(double hue, double saturation, double lightness) {
    return ko::HslToRgb(hue, saturation, lightness);
}

}  // extern "C"
