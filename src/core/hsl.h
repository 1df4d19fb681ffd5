// Conversion between COLORREF and hue, saturation, lightness (doubles 0-1).
// The constants, the order of the operations and the tie rules are part of
// the results, so every step is written out as the conversion defines it.
#pragma once

#include <cstdint>

#include "device.h"

namespace ko {

struct Hsl {
    double hue, saturation, lightness;
};

// A channel fraction is a byte times this double (the nearest to 1/255),
// never a division by 255: 255 * kChannelFraction is exactly 1.0.
inline constexpr double kChannelFraction = 0.00392156862745098;

Hsl RgbToHsl(COLORREF color);
COLORREF HslToRgb(double hue, double saturation, double lightness);
double HueToChannel(double p, double q, double t);

}  // namespace ko
