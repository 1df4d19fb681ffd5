// HSL conversion: the listed colours, the tie rules, wrapping of levels and
// hues outside 0-1, and round trips that never come back higher.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hsl.h"
#include "ko.h"

namespace {

struct HslCase {
    COLORREF color;
    double hue, saturation, lightness;
};

TEST(Hsl, RgbToHslOfListedColours) {
    const HslCase cases[] = {
        {0x000000FF, 0.0, 1.0, 0.5},
        {0x0000FF00, 0.3333333333333333, 1.0, 0.5},
        {0x00FF0000, 0.6666666666666666, 1.0, 0.5},
        {0x00FF00FF, 0.8333333333333334, 1.0, 0.5},  // red case, h6 = -1
        {0x00FFFFFF, 0.0, 0.0, 1.0},
        {0x00000000, 0.0, 0.0, 0.0},
        {0x00808080, 0.0, 0.0, 0.5019607843137255},
        {0x010000FF, 0.0, 1.0, 0.5},  // the kind byte plays no part
    };
    for (const HslCase &c : cases) {
        double hue = -7, saturation = -7, lightness = -7;
        EXPECT_EQ(koRGBtoHSL(c.color, &hue, &saturation, &lightness), 1);
        EXPECT_EQ(hue, c.hue) << std::hex << c.color;
        EXPECT_EQ(saturation, c.saturation) << std::hex << c.color;
        EXPECT_EQ(lightness, c.lightness) << std::hex << c.color;
    }
}

TEST(Hsl, SaturationFormulaSwitchesAtLightnessOneHalf) {
    // (255, 0, 1): L = (1 + 1/255) / 2 >= 0.5 takes d / ((2 - max) - min).
    double hue, saturation, lightness;
    koRGBtoHSL(0x000100FF, &hue, &saturation, &lightness);
    const double max = 255 * 0.00392156862745098, min = 0.0;
    EXPECT_EQ(lightness, (max + min) * 0.5);
    EXPECT_EQ(saturation, (max - min) / ((2.0 - max) - min));
    // (254, 0, 0): L < 0.5 takes d / (max + min).
    koRGBtoHSL(0x000000FE, &hue, &saturation, &lightness);
    EXPECT_LT(lightness, 0.5);
    EXPECT_EQ(saturation, 1.0);
}

TEST(Hsl, ResultsGoThroughTheAddressesInOrderAndNullIsSkipped) {
    // Lightness, saturation, hue: with one address for all, the hue stands.
    double shared = -1;
    EXPECT_EQ(koRGBtoHSL(0x0000FF00, &shared, &shared, &shared), 1);
    EXPECT_EQ(shared, 0.3333333333333333);
    // A NULL address is skipped; the others are still written.
    double hue = -1, lightness = -1;
    EXPECT_EQ(koRGBtoHSL(0x00FF0000, &hue, nullptr, &lightness), 1);
    EXPECT_EQ(hue, 0.6666666666666666);
    EXPECT_EQ(lightness, 0.5);
    EXPECT_EQ(koRGBtoHSL(0x00FF0000, nullptr, nullptr, nullptr), 1);
}

TEST(Hsl, HslToRgbOfListedValues) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double hue, saturation, lightness;
        COLORREF expected;
    } cases[] = {
        {0.0, 1.0, 0.5, 0x000000FF},
        {0.3333333333333333, 1.0, 0.5, 0x0000FF00},
        {0.6666666666666666, 1.0, 0.5, 0x00FF0000},
        {0.0, 0.0, 1.0, 0x00FFFFFF},
        {1.0, 1.0, 0.5, 0x000000FF},  // a hue of 1.0 gives the same as 0.0
        {0.0, 0.0, 1.1, 0x00181818},  // low 8 bits of 280
        {0.0, 0.0, -0.1, 0x00E7E7E7},  // low 8 bits of -25
        {0.0, 0.0, nan, 0x00000000},
        {0.25, -0.0, 0.5, 0x007F7F7F},  // -0.0 counts as a zero saturation
        {nan, 1.0, 0.5, 0x00000000},
        // A channel's hue exactly at a sixth and at a half: the rise ends
        // there, and the plateau then ends (each bound exclusive).
        {1.0 / 6, 1.0, 0.502, 0x0001FFFE},
        {0.5, 1.0, 0.3, 0x00999800},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(koHSLtoRGB(c.hue, c.saturation, c.lightness), c.expected)
            << c.hue << ", " << c.saturation << ", " << c.lightness;
    }
}

TEST(Hsl, HueToChannelComparesProductsStrictly) {
    const double p = 0.25, q = 0.75;
    const auto rising = [&](double t) { return ((q - p) * t) * 6.0 + p; };
    const auto falling = [&](double t) { return ((q - p) * (0.6666666666666666 - t)) * 6.0 + p; };
    const struct {
        double t, expected;
    } cases[] = {
        {0.0, rising(0.0)},
        {0.1, rising(0.1)},
        {0.25, q},            // 0.25 * 6 = 1.5 is not below 1
        {0.5, falling(0.5)},  // 0.5 + 0.5 = 1 is not below 1
        {1.0, p},             // a t of exactly 1.0 is not moved
        {-0.5, falling(0.5)}, // moved up by one turn
        {1.25, q},            // moved down by one turn
        {2.5, p},             // moved by one turn only: 1.5
        {-1.5, rising(-0.5)}, // moved by one turn only: -0.5
    };
    for (const auto &c : cases) EXPECT_EQ(ko::HueToChannel(p, q, c.t), c.expected) << "t = " << c.t;
}

TEST(Hsl, RoundTripsNeverComeBackHigher) {
    EXPECT_EQ(koHSLtoRGB(0.8333333333333334, 1.0, 0.5), 0x00FE00FFu);
    double hue, saturation, lightness;
    koRGBtoHSL(0x00212121, &hue, &saturation, &lightness);
    EXPECT_EQ(koHSLtoRGB(hue, saturation, lightness), 0x00202020u);  // 33 comes back as 32
    for (uint32_t r = 0; r < 256; r += 5)
        for (uint32_t g = 0; g < 256; g += 7)
            for (uint32_t b = 0; b < 256; b += 3) {
                const COLORREF color = r | g << 8 | b << 16;
                koRGBtoHSL(color, &hue, &saturation, &lightness);
                const COLORREF back = koHSLtoRGB(hue, saturation, lightness);
                for (int shift : {0, 8, 16}) {
                    const int before = (color >> shift) & 0xFF, after = (back >> shift) & 0xFF;
                    ASSERT_TRUE(after == before || after == before - 1)
                        << std::hex << color << " came back as " << back;
                }
            }
}

}  // namespace
