// The tonal adjustments through their exports, 1:1 so every platform copies
// the pixels exactly: the worked pixels, the clamping of every parameter,
// the hue wheel, empty sizes and the reserved word.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "adjust.h"
#include "pixel_routines.h"
#include "ko.h"
#include "test_surface.h"

namespace {

using kotest::TestSurface;

// Both surfaces and both extents in BLIT take these values, which is what keeps every call made
// through it at 1:1. Result writes to rows 0 and 1, so kHeight must stay at 2 or more, and a third
// row is needed for any of the fill pattern to survive.
constexpr int kWidth = 7, kHeight = 3;
// Calls one effect on (dest, source) at 1:1 over kWidth x kHeight.
using Effect = std::function<int(HDC dest, HDC source)>;

// Expands to ten arguments rather than to one expression, so it only works inside a call's
// argument list. The effect's own parameters and the reserved word follow it: koBrightness(BLIT(d,
// s), 50, 0) passes twelve arguments.
#define BLIT(dest, source) dest, 0, 0, kWidth, kHeight, source, 0, 0, kWidth, kHeight

// Every ordered comparison with NaN is false, so a clamp sends it to whichever side its
// comparisons happen to fall through to. The tests fix that side: koHue must treat it as -1.0, and
// koGamma must turn white into black, as it does for 0.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInfinity = std::numeric_limits<double>::infinity();

// Colours here are written (red, green, blue) like the worked examples.
uint32_t Rgb(int r, int g, int b) { return static_cast<uint32_t>(r << 16 | g << 8 | b); }

// Runs the effect on a source filled with one colour; every destination
// pixel must come out as `expected`.
void ExpectPixel(const Effect &effect, uint32_t input, uint32_t expected, const std::string &what) {
    // Fresh surfaces for each case, so no pixel left by an earlier effect can make a later one
    // pass.
    TestSurface source(kWidth, kHeight), dest(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) source.SetPixelWord(x, y, input);
    // ASSERT_EQ leaves only this helper, not the test that called it. A failing case therefore
    // skips its own pixel checks while the loop in WorkedPixels goes on to the next case.
    ASSERT_EQ(effect(dest.Dc(), source.Dc()), 1) << what;
    // All 21 pixels are compared, not just one, so an effect that handles the body of a row
    // differently from its last few pixels is caught. Coordinates print in decimal because
    // std::hex enters the stream after them.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            ASSERT_EQ(dest.Pixel(x, y), expected) << what << " at " << x << "," << y << std::hex << ": input " << input;
}

// The picture an effect makes of a fixed pattern.
std::vector<uint32_t> Result(const Effect &effect) {
    // Source and destination are built anew on each call, so two calls of Result differ only in
    // the effect they are given. That is what lets the tests below compare two pictures directly.
    TestSurface source(kWidth, kHeight), dest(kWidth, kHeight);
    // The seed must be the same for every call; with varying patterns, equal effects would give
    // unequal pictures.
    source.FillPattern(17);
    // Row 0 becomes black and row 1 white, while row 2 keeps the pattern. The replace cases that
    // look for 0 or 0xFFFFFF rely on this: without a matching pixel, both sides could leave the
    // picture alone and agree without testing the match.
    for (int x = 0; x < kWidth; ++x) {  // black and white in the pattern too
        source.SetPixelWord(x, 0, 0);
        source.SetPixelWord(x, 1, 0x00FFFFFF);
    }
    // EXPECT_EQ and not ASSERT_EQ, because the ASSERT form returns without a value and cannot be
    // used in a function that returns one. After a failure the snapshot is still taken and
    // compared.
    EXPECT_EQ(effect(dest.Dc(), source.Dc()), 1);
    return dest.Snapshot();
}

// Additive effects clamp each sum: brightness 50 takes 230 to 280, stored as 255. The ambient rows
// fit an offset of colour + intensity - 255 per channel, so (200,100,50) at 100 gives 45, -55 and
// -105, and grey 100 becomes (145, 45, 0). Hue 0.1 adds (255, 153, 0), the offsets listed in
// HueWheelOffsets, and -0.1 subtracts them.
TEST(AdjustEffects, WorkedPixels) {
    // Blends divide by 256 after weighting by parts of 255, so a mix of white with white loses
    // one: 255 * 255 / 256 is 254. Saturation 128 of (200, 100, 30) has grey 330 / 3 = 110, and
    // its red is (127 * 110 + 128 * 200) / 256 = 154. At saturation 255 the pixel comes back
    // exactly, without that loss.
    const uint32_t white = Rgb(255, 255, 255), black = 0, grey100 = Rgb(100, 100, 100);
    // Reducing by n rounds each channel down to a multiple of n + 1: 63 gives steps of 64, so 200,
    // 100 and 30 become 192, 64 and 0. Gamma cuts off the fraction of 255 * (c / 255) ^ (1 /
    // gamma), so 64 at gamma 2 is 127.75, stored as 127. Even gamma 1 goes through this and turns
    // 33 into 32. The reciprocal of 1e-320 is too large for a double, and that case must still
    // give black.
    const struct {
        const char *what;
        Effect effect;
        // These are pixel words from Rgb, with red in bits 16 to 23. The colour parameters of the
        // exports come from RGB, which puts red in the lowest byte. Swapping the two helpers
        // exchanges red and blue, which goes unnoticed for greys, black and white.
        uint32_t input, expected;
    } cases[] = {
        {"brightness 50", [](HDC d, HDC s) { return koBrightness(BLIT(d, s), 50, 0); }, Rgb(10, 100, 230), Rgb(60, 150, 255)},
        {"brightness 255", [](HDC d, HDC s) { return koBrightness(BLIT(d, s), 255, 0); }, Rgb(1, 2, 3), white},
        {"brightness -255", [](HDC d, HDC s) { return koBrightness(BLIT(d, s), -255, 0); }, Rgb(254, 255, 3), black},
        {"brightness 0", [](HDC d, HDC s) { return koBrightness(BLIT(d, s), 0, 0); }, Rgb(9, 8, 7), Rgb(9, 8, 7)},
        {"ambient (200,100,50) 100", [](HDC d, HDC s) { return koAmbientLight(BLIT(d, s), RGB(200, 100, 50), 100, 0); },
         grey100, Rgb(145, 45, 0)},
        {"ambient black 255", [](HDC d, HDC s) { return koAmbientLight(BLIT(d, s), 0, 255, 0); }, Rgb(9, 8, 7), Rgb(9, 8, 7)},
        {"ambient white 0", [](HDC d, HDC s) { return koAmbientLight(BLIT(d, s), 0xFFFFFF, 0, 0); }, Rgb(9, 8, 7), Rgb(9, 8, 7)},
        {"ambient black 0", [](HDC d, HDC s) { return koAmbientLight(BLIT(d, s), 0, 0, 0); }, Rgb(250, 8, 7), black},
        {"ambient white 255", [](HDC d, HDC s) { return koAmbientLight(BLIT(d, s), 0xFFFFFF, 255, 0); }, Rgb(1, 8, 7), white},
        {"ambient red 128", [](HDC d, HDC s) { return koAmbientLight(BLIT(d, s), RGB(255, 0, 0), 128, 0); },
         Rgb(100, 100, 200), Rgb(228, 0, 73)},
        {"ambient ignores the kind byte", [](HDC d, HDC s) { return koAmbientLight(BLIT(d, s), 0x02FFFFFF, 0, 0); },
         Rgb(9, 8, 7), Rgb(9, 8, 7)},
        {"hue 0.1", [](HDC d, HDC s) { return koHue(BLIT(d, s), 0.1, 0); }, grey100, Rgb(255, 253, 100)},
        {"hue -0.1", [](HDC d, HDC s) { return koHue(BLIT(d, s), -0.1, 0); }, grey100, Rgb(0, 0, 100)},
        {"hue 0", [](HDC d, HDC s) { return koHue(BLIT(d, s), 0.0, 0); }, Rgb(9, 8, 7), Rgb(9, 8, 7)},
        {"inversion 128", [](HDC d, HDC s) { return koInversion(BLIT(d, s), 128, 0); }, Rgb(0, 128, 255), Rgb(128, 0, 127)},
        {"inversion 255", [](HDC d, HDC s) { return koInversion(BLIT(d, s), 255, 0); }, Rgb(0, 1, 200), Rgb(255, 254, 55)},
        {"inversion 0", [](HDC d, HDC s) { return koInversion(BLIT(d, s), 0, 0); }, Rgb(0, 1, 200), Rgb(0, 1, 200)},
        {"greyscale", [](HDC d, HDC s) { return koGreyscale(BLIT(d, s), 0); }, Rgb(31, 20, 10), Rgb(20, 20, 20)},
        {"greyscale white", [](HDC d, HDC s) { return koGreyscale(BLIT(d, s), 0); }, white, white},
        {"invert", [](HDC d, HDC s) { return koInvert(BLIT(d, s), 0); }, Rgb(0, 255, 77), Rgb(255, 0, 178)},
        {"saturation 128", [](HDC d, HDC s) { return koSaturation(BLIT(d, s), 128, 0); }, Rgb(200, 100, 30),
         Rgb(154, 104, 69)},
        {"saturation 128 white", [](HDC d, HDC s) { return koSaturation(BLIT(d, s), 128, 0); }, white,
         Rgb(254, 254, 254)},
        {"saturation 255", [](HDC d, HDC s) { return koSaturation(BLIT(d, s), 255, 0); }, Rgb(200, 100, 30),
         Rgb(200, 100, 30)},
        {"tone (255,128,0) 64", [](HDC d, HDC s) { return koTone(BLIT(d, s), RGB(255, 128, 0), 64, 0); }, grey100,
         Rgb(138, 106, 74)},
        {"tone white 128, white", [](HDC d, HDC s) { return koTone(BLIT(d, s), 0xFFFFFF, 128, 0); }, white,
         Rgb(254, 254, 254)},
        {"tone white 128, black", [](HDC d, HDC s) { return koTone(BLIT(d, s), 0xFFFFFF, 128, 0); }, black,
         Rgb(127, 127, 127)},
        {"tone 255 fills", [](HDC d, HDC s) { return koTone(BLIT(d, s), RGB(1, 2, 3), 255, 0); }, white, Rgb(1, 2, 3)},
        {"tone 0", [](HDC d, HDC s) { return koTone(BLIT(d, s), RGB(1, 2, 3), 0, 0); }, Rgb(9, 8, 7), Rgb(9, 8, 7)},
        {"reduce 63", [](HDC d, HDC s) { return koReduceColors(BLIT(d, s), 63, 0); }, Rgb(200, 100, 30), Rgb(192, 64, 0)},
        {"reduce 1", [](HDC d, HDC s) { return koReduceColors(BLIT(d, s), 1, 0); }, Rgb(201, 100, 31), Rgb(200, 100, 30)},
        {"reduce 254", [](HDC d, HDC s) { return koReduceColors(BLIT(d, s), 254, 0); }, Rgb(255, 254, 1), Rgb(255, 0, 0)},
        {"reduce 255", [](HDC d, HDC s) { return koReduceColors(BLIT(d, s), 255, 0); }, white, black},
        {"reduce INT_MAX", [](HDC d, HDC s) { return koReduceColors(BLIT(d, s), INT_MAX, 0); }, white, black},
        {"reduce 0", [](HDC d, HDC s) { return koReduceColors(BLIT(d, s), 0, 0); }, Rgb(9, 8, 7), Rgb(9, 8, 7)},
        {"gamma 2", [](HDC d, HDC s) { return koGamma(BLIT(d, s), 2.0, 0); }, Rgb(64, 128, 255), Rgb(127, 180, 255)},
        {"gamma 0.5", [](HDC d, HDC s) { return koGamma(BLIT(d, s), 0.5, 0); }, Rgb(128, 200, 0), Rgb(64, 156, 0)},
        {"gamma 20", [](HDC d, HDC s) { return koGamma(BLIT(d, s), 20.0, 0); }, Rgb(1, 0, 255), Rgb(146, 0, 255)},
        {"gamma 0", [](HDC d, HDC s) { return koGamma(BLIT(d, s), 0.0, 0); }, white, black},
        {"gamma -1", [](HDC d, HDC s) { return koGamma(BLIT(d, s), -1.0, 0); }, white, black},
        {"gamma NaN", [](HDC d, HDC s) { return koGamma(BLIT(d, s), kNaN, 0); }, white, black},
        {"gamma tiny", [](HDC d, HDC s) { return koGamma(BLIT(d, s), 1e-320, 0); }, white, black},
        {"gamma 1, 33", [](HDC d, HDC s) { return koGamma(BLIT(d, s), 1.0, 0); }, Rgb(33, 0, 255), Rgb(32, 0, 255)},
        {"replace exact", [](HDC d, HDC s) { return koReplaceColor(BLIT(d, s), RGB(1, 2, 3), RGB(4, 5, 6), 0); },
         Rgb(1, 2, 3), Rgb(4, 5, 6)},
        {"replace exact, other", [](HDC d, HDC s) { return koReplaceColor(BLIT(d, s), RGB(1, 2, 3), RGB(4, 5, 6), 0); },
         Rgb(1, 2, 4), Rgb(1, 2, 4)},
        {"replace kind byte", [](HDC d, HDC s) { return koReplaceColor(BLIT(d, s), 0x01000000, RGB(4, 5, 6), 0); },
         black, Rgb(4, 5, 6)},
        {"replace within 10", [](HDC d, HDC s) { return koReplaceColors(BLIT(d, s), RGB(100, 100, 100), RGB(1, 2, 3), 10, 0); },
         Rgb(109, 91, 100), Rgb(1, 2, 3)},
        {"replace within 10, outside",
         [](HDC d, HDC s) { return koReplaceColors(BLIT(d, s), RGB(100, 100, 100), RGB(1, 2, 3), 10, 0); },
         Rgb(110, 100, 100), Rgb(110, 100, 100)},
        {"replace within 0", [](HDC d, HDC s) { return koReplaceColors(BLIT(d, s), RGB(9, 8, 7), RGB(1, 2, 3), 0, 0); },
         Rgb(9, 8, 7), Rgb(9, 8, 7)},
        {"replace within 255, channel 255 away",
         [](HDC d, HDC s) { return koReplaceColors(BLIT(d, s), 0, RGB(1, 2, 3), 255, 0); }, Rgb(255, 10, 10),
         Rgb(255, 10, 10)},
        {"replace within 255", [](HDC d, HDC s) { return koReplaceColors(BLIT(d, s), 0, RGB(1, 2, 3), 255, 0); },
         Rgb(254, 10, 10), Rgb(1, 2, 3)},
    };
    // The replace cases fix a strict comparison on each channel: with tolerance 10, 109 and 91 are
    // 9 away from 100 and match, while 110 is 10 away and does not. Tolerance 0 hence matches
    // nothing, and 255 still excludes a channel that is 255 away. The top byte of the old colour
    // is ignored, so 0x01000000 finds black.
    for (const auto &c : cases) ExpectPixel(c.effect, c.input, c.expected, c.what);
}

// Compares whole pictures, so a case says only that two parameters act alike. What the bound
// itself does to a pixel is fixed separately, for many of them, in WorkedPixels.
TEST(AdjustEffects, OutOfRangeParametersActAsTheirBounds) {
    // The INT_MIN and INT_MAX rows require the clamp to come before any arithmetic on the
    // parameter. Adding 1 to an INT_MAX level, or a colour channel to an INT_MAX intensity, would
    // overflow a signed int, which is undefined in C++.
    const struct {
        const char *what;
        // The bounds differ by effect: -255 to 255 for brightness, -1.0 to 1.0 for hue, 0.0 to
        // 10.0 for gamma, and 0 to 255 for the other integer parameters here. A change to one of
        // those ranges has to be made in the second effect of its rows too.
        Effect outOfRange, bound;
    } cases[] = {
        {"brightness 1000", [](HDC d, HDC s) { return koBrightness(BLIT(d, s), 1000, 0); },
         [](HDC d, HDC s) { return koBrightness(BLIT(d, s), 255, 0); }},
        {"brightness INT_MIN", [](HDC d, HDC s) { return koBrightness(BLIT(d, s), INT_MIN, 0); },
         [](HDC d, HDC s) { return koBrightness(BLIT(d, s), -255, 0); }},
        {"ambient intensity -5", [](HDC d, HDC s) { return koAmbientLight(BLIT(d, s), RGB(9, 99, 199), -5, 0); },
         [](HDC d, HDC s) { return koAmbientLight(BLIT(d, s), RGB(9, 99, 199), 0, 0); }},
        {"ambient intensity INT_MAX", [](HDC d, HDC s) { return koAmbientLight(BLIT(d, s), RGB(9, 99, 199), INT_MAX, 0); },
         [](HDC d, HDC s) { return koAmbientLight(BLIT(d, s), RGB(9, 99, 199), 255, 0); }},
        {"hue 2", [](HDC d, HDC s) { return koHue(BLIT(d, s), 2.0, 0); },
         [](HDC d, HDC s) { return koHue(BLIT(d, s), 1.0, 0); }},
        {"hue -5", [](HDC d, HDC s) { return koHue(BLIT(d, s), -5.0, 0); },
         [](HDC d, HDC s) { return koHue(BLIT(d, s), -1.0, 0); }},
        {"hue NaN", [](HDC d, HDC s) { return koHue(BLIT(d, s), kNaN, 0); },
         [](HDC d, HDC s) { return koHue(BLIT(d, s), -1.0, 0); }},
        {"hue infinity", [](HDC d, HDC s) { return koHue(BLIT(d, s), kInfinity, 0); },
         [](HDC d, HDC s) { return koHue(BLIT(d, s), 1.0, 0); }},
        {"hue -infinity", [](HDC d, HDC s) { return koHue(BLIT(d, s), -kInfinity, 0); },
         [](HDC d, HDC s) { return koHue(BLIT(d, s), -1.0, 0); }},
        {"inversion -7", [](HDC d, HDC s) { return koInversion(BLIT(d, s), -7, 0); },
         [](HDC d, HDC s) { return koInversion(BLIT(d, s), 0, 0); }},
        {"inversion 300", [](HDC d, HDC s) { return koInversion(BLIT(d, s), 300, 0); },
         [](HDC d, HDC s) { return koInversion(BLIT(d, s), 255, 0); }},
        {"saturation -1", [](HDC d, HDC s) { return koSaturation(BLIT(d, s), -1, 0); },
         [](HDC d, HDC s) { return koSaturation(BLIT(d, s), 0, 0); }},
        {"saturation INT_MAX", [](HDC d, HDC s) { return koSaturation(BLIT(d, s), INT_MAX, 0); },
         [](HDC d, HDC s) { return koSaturation(BLIT(d, s), 255, 0); }},
        {"tone -1", [](HDC d, HDC s) { return koTone(BLIT(d, s), RGB(1, 2, 3), -1, 0); },
         [](HDC d, HDC s) { return koTone(BLIT(d, s), RGB(1, 2, 3), 0, 0); }},
        {"tone 256", [](HDC d, HDC s) { return koTone(BLIT(d, s), RGB(1, 2, 3), 256, 0); },
         [](HDC d, HDC s) { return koTone(BLIT(d, s), RGB(1, 2, 3), 255, 0); }},
        {"reduce -5", [](HDC d, HDC s) { return koReduceColors(BLIT(d, s), -5, 0); },
         [](HDC d, HDC s) { return koReduceColors(BLIT(d, s), 0, 0); }},
        {"reduce 1000", [](HDC d, HDC s) { return koReduceColors(BLIT(d, s), 1000, 0); },
         [](HDC d, HDC s) { return koReduceColors(BLIT(d, s), 255, 0); }},
        {"gamma 20", [](HDC d, HDC s) { return koGamma(BLIT(d, s), 20.0, 0); },
         [](HDC d, HDC s) { return koGamma(BLIT(d, s), 10.0, 0); }},
        {"gamma infinity", [](HDC d, HDC s) { return koGamma(BLIT(d, s), kInfinity, 0); },
         [](HDC d, HDC s) { return koGamma(BLIT(d, s), 10.0, 0); }},
        {"gamma -infinity", [](HDC d, HDC s) { return koGamma(BLIT(d, s), -kInfinity, 0); },
         [](HDC d, HDC s) { return koGamma(BLIT(d, s), 0.0, 0); }},
        {"tolerance -1", [](HDC d, HDC s) { return koReplaceColors(BLIT(d, s), 0, RGB(1, 2, 3), -1, 0); },
         [](HDC d, HDC s) { return koReplaceColors(BLIT(d, s), 0, RGB(1, 2, 3), 0, 0); }},
        {"tolerance 1000", [](HDC d, HDC s) { return koReplaceColors(BLIT(d, s), 0, RGB(1, 2, 3), 1000, 0); },
         [](HDC d, HDC s) { return koReplaceColors(BLIT(d, s), 0, RGB(1, 2, 3), 255, 0); }},
    };
    // EXPECT_EQ lets the remaining cases run after a mismatch, so one run reports every parameter
    // that is clamped wrongly.
    for (const auto &c : cases) EXPECT_EQ(Result(c.outOfRange), Result(c.bound)) << c.what;
}

// Each pair reaches one picture by two routes. Inversion takes the distance from a level, and from
// 255 that is 255 - c, the plain negative. Saturation 0 leaves only the grey. A tolerance of 1
// admits only a difference of 0, because the comparison is strict.
TEST(AdjustEffects, EffectsThatAgree) {
    const struct {
        const char *what;
        // Where the claim is that nothing changes, the other effect is koBrightness with 0, which
        // serves as a plain copy; WorkedPixels checks that it returns its input.
        Effect one, other;
    } cases[] = {
        {"invert = inversion 255", [](HDC d, HDC s) { return koInvert(BLIT(d, s), 0); },
         [](HDC d, HDC s) { return koInversion(BLIT(d, s), 255, 0); }},
        {"saturation 0 = greyscale", [](HDC d, HDC s) { return koSaturation(BLIT(d, s), 0, 0); },
         [](HDC d, HDC s) { return koGreyscale(BLIT(d, s), 0); }},
        {"tolerance 1 = exact", [](HDC d, HDC s) { return koReplaceColors(BLIT(d, s), 0xFFFFFF, RGB(1, 2, 3), 1, 0); },
         [](HDC d, HDC s) { return koReplaceColor(BLIT(d, s), 0xFFFFFF, RGB(1, 2, 3), 0); }},
        {"old = new changes nothing", [](HDC d, HDC s) { return koReplaceColors(BLIT(d, s), 0, 0, 1, 0); },
         [](HDC d, HDC s) { return koBrightness(BLIT(d, s), 0, 0); }},
        {"old = new changes nothing, exact", [](HDC d, HDC s) { return koReplaceColor(BLIT(d, s), 0xFFFFFF, 0xFFFFFF, 0); },
         [](HDC d, HDC s) { return koBrightness(BLIT(d, s), 0, 0); }},
        {"the reserved word is not read", [](HDC d, HDC s) { return koHue(BLIT(d, s), 0.3, 0); },
         [](HDC d, HDC s) { return koHue(BLIT(d, s), 0.3, static_cast<int32_t>(0xDEADBEEF)); }},
    };
    // The last pair passes a nonzero reserved word on one side only, so any use of it in koHue
    // that alters the picture shows up here.
    for (const auto &c : cases) EXPECT_EQ(Result(c.one), Result(c.other)) << c.what;
    // Applied twice, the negative gives back the picture.
    TestSurface source(kWidth, kHeight), middle(kWidth, kHeight), dest(kWidth, kHeight);
    // Uses the untouched pattern, without the black and white rows that Result adds.
    source.FillPattern(5);
    // Goes through a third surface, so neither call reads and writes the same one. A channel of 77
    // becomes 178 and then 77 again, because 255 - (255 - c) is c with no rounding or clamping.
    EXPECT_EQ(koInvert(BLIT(middle.Dc(), source.Dc()), 0), 1);
    EXPECT_EQ(koInvert(BLIT(dest.Dc(), middle.Dc()), 0), 1);
    EXPECT_EQ(dest.Snapshot(), source.Snapshot());
}

// (red, green, blue) offsets of the hue wheel.
struct Offsets {
    // Signed, as a negative shift gives negative offsets; each lies between -255 and 255.
    int red, green, blue;
    // EXPECT_EQ needs this operator; the defaulted form compares all three members and requires
    // C++20.
    bool operator==(const Offsets &) const = default;
};
// GoogleTest finds this through the argument's namespace and uses it in failure messages; without
// it the struct would be printed as raw bytes.
std::ostream &operator<<(std::ostream &out, const Offsets &o) {
    return out << "(" << o.red << ", " << o.green << ", " << o.blue << ")";
}
Offsets HueOffsetsOf(double hueShift) {
    // Copied member by member by name, so the result does not depend on the order in which
    // ko::ChannelOffsets declares its channels.
    const ko::ChannelOffsets o = ko::HueOffsets(hueShift);
    return Offsets{o.red, o.green, o.blue};
}

// The hueShift whose percentage hueShift * 100.0 is exactly `percent`.
double ShiftGiving(double percent) {
    // Dividing by 100 and multiplying again can miss by a rounding step, so the loops move one
    // double at a time, up while the product is too small and then down while it is too large. The
    // targets 1.0 and 0.0 limit this to percentages from 0 to 100.
    double shift = percent / 100.0;
    while (shift * 100.0 < percent) shift = std::nextafter(shift, 1.0);
    while (shift * 100.0 > percent) shift = std::nextafter(shift, 0.0);
    // Products of neighbouring doubles can skip a value, so an exact hit is not guaranteed and has
    // to be checked. Without it the band-edge cases could test a point just beside the edge.
    EXPECT_EQ(shift * 100.0, percent);
    return shift;
}

// The wheel has six bands of 16.67 percent, and inside each one a single channel moves. At 0.1, or
// 10 percent, green has risen to 10 / 16.67 * 255 = 153. At 0.25, halfway through band 2, red has
// fallen to 127. Negative shifts mirror the positive ones with the sign turned. Both zeros give no
// offset, yet a shift of 0.000000001 already has red at 255, so the wheel jumps at 0.
TEST(AdjustEffects, HueWheelOffsets) {
    const struct {
        double hueShift;
        Offsets expected;
    } cases[] = {
        {0.0, {0, 0, 0}},
        {-0.0, {0, 0, 0}},
        {0.000000001, {255, 0, 0}},
        {0.1, {255, 153, 0}},
        {0.25, {127, 255, 0}},
        {0.5, {0, 255, 254}},
        {0.6, {0, 102, 255}},
        {0.75, {127, 0, 255}},
        {0.9, {255, 0, 153}},
        {1.0, {255, 0, 0}},
        {-0.25, {-127, -255, 0}},
        {-1.0, {-255, 0, 0}},
        {ShiftGiving(16.666666666666668), {255, 255, 0}},  // on the bound: band 1
        {std::nextafter(ShiftGiving(16.666666666666668), 1.0), {254, 255, 0}},
        {ShiftGiving(33.333333333333336), {0, 255, 0}},
        {ShiftGiving(66.66666666666667), {0, 0, 255}},
        {ShiftGiving(83.33333333333333), {254, 0, 255}},  // bands 2 to 6 ramp up to 254
    };
    // The bounds belong to the lower band: at exactly 16.666666666666668 percent red is still 255,
    // and the next double up gives 254. This is why the cases need ShiftGiving and nextafter
    // instead of rounded decimals.
    for (const auto &c : cases) EXPECT_EQ(HueOffsetsOf(c.hueShift), c.expected) << "hueShift " << c.hueShift;
    // Any other shift adds or subtracts 255 somewhere.
    for (double shift = -1.0; shift <= 1.0; shift += 0.0123) {
        // Zero is the exception to the rule checked below, so it must be left out should the sweep
        // ever land on it.
        if (shift == 0.0) continue;
        const Offsets o = HueOffsetsOf(shift);
        EXPECT_TRUE(std::abs(o.red) == 255 || std::abs(o.green) == 255 || std::abs(o.blue) == 255) << shift;
    }
}

// A zero width or height counts as success, so the calls return 1 and must leave the destination
// alone.
TEST(AdjustEffects, EmptySizesDrawNothing) {
    TestSurface source(kWidth, kHeight), dest(kWidth, kHeight);
    source.FillPattern(3);
    // A different seed from the source's, so that pixels copied by mistake would alter the
    // snapshot.
    dest.FillPattern(4);
    const auto before = dest.Snapshot();
    for (const auto &size : {std::pair{0, 3}, std::pair{3, 0}, std::pair{0, 0}}) {
        const int w = size.first, h = size.second;
        HDC d = dest.Dc(), s = source.Dc();
        EXPECT_EQ(koBrightness(d, 0, 0, w, h, s, 0, 0, w, h, 100, 0), 1);
        EXPECT_EQ(koGamma(d, 0, 0, w, h, s, 0, 0, w, h, 2.0, 0), 1);
        // Replaces nearly every colour with white, so even one processed pixel would be likely to
        // show.
        EXPECT_EQ(koReplaceColors(d, 0, 0, w, h, s, 0, 0, w, h, 0, 0xFFFFFF, 255, 0), 1);
    }
    // Checked once after all nine calls; a failure here does not tell which call drew.
    EXPECT_EQ(dest.Snapshot(), before);
}

}  // namespace
