// Prints one line per call: every export with sweeps of the parameters that
// go through real arithmetic (pow, sin, cos, sqrt, conversions), and a
// digest of the pixels (or the bits of the values) it produced. The 32-bit
// and the 64-bit DLL must print the same lines; a platform's mathematics
// library or its conversions showing through changes a line.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "ko.h"
#include "test_surface.h"

namespace {

using kotest::TestSurface;

// Calls the exports with fixed inputs and prints a line of text for each call, so that the output
// of two builds can be compared line by line. Drawing calls go through Draw, which fills two new
// surfaces, runs the call and hashes the destination; the colour functions have their return
// values printed directly. Nothing carries over from one call to the next, so a differing line
// points at a single call. The loops fix the order of the lines, and a changed step or range makes
// older output useless for comparison.
uint64_t Mix(uint64_t hash, uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        // Shifting takes the bytes from low to high whatever their order in memory.
        hash ^= (value >> (8 * i)) & 0xFF;
        hash *= 0x100000001B3ull;
    }
    return hash;
}

uint64_t Digest(const TestSurface &s) {
    // The start must not be zero: zero bytes would then leave the hash at zero, and black pixels
    // at the start would go uncounted.
    uint64_t hash = 0xCBF29CE484222325ull;
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x) hash = Mix(hash, s.Word(x, y));
    return hash;
}

// The raw bits show a difference in the last place that rounded decimals could hide, and they tell
// 0.0 from -0.0.
uint64_t Bits(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

constexpr int kSize = 48;
// Red and blue are equal, so this value reads the same as a COLORREF and as a pixel word.
constexpr COLORREF kKey = 0x00FF00FF;

// Runs one drawing call on fresh surfaces and prints its result and digest.
void Draw(const char *name, double parameter, const std::function<int32_t(HDC, HDC)> &call) {
    TestSurface dst(kSize, kSize), src(kSize, kSize);
    // A failed surface still gives a line, so the outputs differ visibly instead of losing a call.
    if (!dst.Valid() || !src.Valid()) {
        std::printf("%s %.6g no surface\n", name, parameter);
        return;
    }
    // Different seeds, so that a result taken from the wrong surface changes the digest.
    dst.FillPattern(7);
    src.FillPattern(11);
    // Ten pixels, at x = 0, 5 to 45; x = 10 gives y = 70 % 48 = 22.
    for (int i = 0; i < kSize; i += 5) src.SetPixelWord(i, (i * 7) % kSize, 0x00FF00FF);  // a few key pixels
    const int32_t result = call(dst.Dc(), src.Dc());
    // Seventeen significant digits identify a double exactly, so drift in a summed loop parameter
    // would show as well.
    std::printf("%s %.17g %d %016" PRIx64 "\n", name, parameter, result, Digest(dst));
}

// Supplies the first ten arguments of a blit-like export, both rectangles covering the whole
// surface.
#define BLIT(d, s) d, 0, 0, kSize, kSize, s, 0, 0, kSize, kSize

void DrawingEffects() {
    for (double gamma = 0.05; gamma <= 10.5; gamma += 0.137)
        Draw("koGamma", gamma, [&](HDC d, HDC s) { return koGamma(BLIT(d, s), gamma, 0); });
    for (double shift = -1.5; shift <= 1.5; shift += 0.0731)
        Draw("koHue", shift, [&](HDC d, HDC s) { return koHue(BLIT(d, s), shift, 0); });
    // Runs past both ends of the range 0 to 4 to which the relief depth is held, so clamped depths
    // are digested too.
    for (double depth = -2.0; depth <= 12.0; depth += 0.377) {
        Draw("koEmboss", depth, [&](HDC d, HDC s) { return koEmboss(BLIT(d, s), depth, 0); });
        Draw("koEngrave", depth, [&](HDC d, HDC s) { return koEngrave(BLIT(d, s), depth, 0); });
    }
    // Goes a little beyond a full turn in both directions.
    for (double angle = -361.0; angle <= 361.0; angle += 6.37) {
        Draw("koRotate", angle, [&](HDC d, HDC s) { return koRotate(d, 24, 24, s, 0, 0, 40, 40, angle, kKey, 0); });
        Draw("koRender", angle,
             [&](HDC d, HDC s) { return koRender(d, 24, 24, s, 0, 0, 40, 40, 150, angle, 1.0, kKey, 0); });
    }
    for (double scale = 0.0; scale <= 4.5; scale += 0.173)
        Draw("koRender scale", scale,
             [&](HDC d, HDC s) { return koRender(d, 24, 24, s, 0, 0, 32, 32, 200, 33.0, scale, kKey, 0); });
    for (double factor = 0.0; factor <= 3.0; factor += 0.211)
        Draw("koZoom", factor, [&](HDC d, HDC s) { return koZoom(d, 24, 24, s, 0, 0, 20, 20, factor, kKey, 0); });
    // The printed parameter packs both values: mode 2 with radius 33 prints 233. This stays
    // unambiguous while the radii are below 100.
    for (int mode = 0; mode <= 5; ++mode)
        for (int radius : {1, 7, 20, 33})
            Draw("koLight", mode * 100 + radius, [&](HDC d, HDC) {
                return koLight(d, 20, 25, koRGB(250, 200, 90), radius, 190, 60, mode);
            });
    // The integer effects, once each, so any platform difference shows.
    Draw("koBrightness", 0, [](HDC d, HDC s) { return koBrightness(BLIT(d, s), 50, 0); });
    Draw("koAmbientLight", 0, [](HDC d, HDC s) { return koAmbientLight(BLIT(d, s), koRGB(255, 128, 0), 90, 0); });
    Draw("koInversion", 0, [](HDC d, HDC s) { return koInversion(BLIT(d, s), 100, 0); });
    Draw("koGreyscale", 0, [](HDC d, HDC s) { return koGreyscale(BLIT(d, s), 0); });
    Draw("koInvert", 0, [](HDC d, HDC s) { return koInvert(BLIT(d, s), 0); });
    Draw("koSaturation", 0, [](HDC d, HDC s) { return koSaturation(BLIT(d, s), 70, 0); });
    Draw("koTone", 0, [](HDC d, HDC s) { return koTone(BLIT(d, s), koRGB(120, 60, 30), 90, 0); });
    Draw("koReduceColors", 0, [](HDC d, HDC s) { return koReduceColors(BLIT(d, s), 5, 0); });
    Draw("koReplaceColor", 0, [](HDC d, HDC s) { return koReplaceColor(BLIT(d, s), kKey, 0x00123456, 0); });
    Draw("koReplaceColors", 0, [](HDC d, HDC s) { return koReplaceColors(BLIT(d, s), kKey, 0x00123456, 90, 0); });
    Draw("koBlur", 0, [](HDC d, HDC s) { return koBlur(BLIT(d, s), 0); });
    Draw("koAntiAlias", 0, [](HDC d, HDC s) { return koAntiAlias(BLIT(d, s), 0); });
    // Relief also reads source pixels two columns and two rows further on, so a rectangle of 46
    // keeps those reads within the 48 pixels.
    Draw("koRelief", 0, [](HDC d, HDC s) { return koRelief(d, 0, 0, kSize - 2, kSize - 2, s, 0, 0, kSize - 2, kSize - 2, 0); });
    Draw("koMosaic", 0, [](HDC d, HDC s) { return koMosaic(BLIT(d, s), 5, 0); });
    Draw("koTransparentBlt", 0, [](HDC d, HDC s) { return koTransparentBlt(BLIT(d, s), kKey); });
    Draw("koSemitransparentBlt", 0, [](HDC d, HDC s) { return koSemitransparentBlt(BLIT(d, s), kKey, 100); });
    Draw("koAlphaBlend", 0, [](HDC d, HDC s) { return koAlphaBlend(BLIT(d, s), 100, kKey, 0); });
    Draw("koGridelines", 0, [](HDC d, HDC s) { return koGridelines(BLIT(d, s), 0x00FFFFFF, 100, 4, 0); });
    Draw("koScanlines", 0, [](HDC d, HDC s) { return koScanlines(BLIT(d, s), 0, 60, 2, 1, 0, 0); });
    Draw("koDrawText", 0, [](HDC d, HDC) { return koDrawText(d, 0, 0, kSize, kSize, "Agree", 0x000000FF, nullptr, 150, 0); });
}

void ColourFunctions() {
    for (int h = 0; h <= 24; ++h)
        for (int s = 0; s <= 8; ++s)
            for (int l = 0; l <= 8; ++l) {
                // The offset makes the first hue negative, -0.02, and keeps the others off the
                // exact 24ths. The eighths are exact in binary.
                const double hue = h / 24.0 - 0.02, saturation = s / 8.0, lightness = l / 8.0;
                std::printf("koHSLtoRGB %d %d %d %08" PRIx32 "\n", h, s, l,
                            static_cast<uint32_t>(koHSLtoRGB(hue, saturation, lightness)));
            }
    // The step changes all three channels at once and gives 50 colours below 0x01000000.
    for (uint32_t colour = 0; colour < 0x01000000; colour += 0x00051F37) {
        double hue = 0, saturation = 0, lightness = 0;
        koRGBtoHSL(colour, &hue, &saturation, &lightness);
        std::printf("koRGBtoHSL %06" PRIx32 " %016" PRIx64 " %016" PRIx64 " %016" PRIx64 "\n", colour, Bits(hue),
                    Bits(saturation), Bits(lightness));
    }
    // From -300 to 292, so channel values below 0 and above 255 are covered.
    for (int v = -300; v <= 300; v += 37)
        std::printf("colour %d %08" PRIx32 " %08" PRIx32 " %08" PRIx32 " %d\n", v,
                    static_cast<uint32_t>(koRGB(v, v + 1, v + 2)), static_cast<uint32_t>(koCMYK(v, 1, 2, 3)),
                    static_cast<uint32_t>(koPaletteRGB(v, 2, 1)), koShadeColors(v, 200, v + 100));
}

}  // namespace

int main() {
    DrawingEffects();
    ColourFunctions();
    return 0;
}
