// The calls KoCheck.cs makes through the .NET declarations, made from C++
// through ko.h, printing the same lines. The two outputs must be identical.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ko.h"
#include "test_surface.h"

namespace {

constexpr int W = 64, H = 48;
constexpr COLORREF kNoKey = 0xFFFFFFFF;

// Each of the three channels is masked to 8 bits before it is shifted, so the top byte stays 0. At
// (2, 1) with seed 1 the low byte is 74 + 11 + 1 = 86, the next 2 + 3 = 5 and the third 2 + 3 + 7
// = 12: 0x0C0556.
uint32_t Pattern(int x, int y, int seed) {
    return static_cast<uint32_t>(((x * 37 + y * 11 + seed) & 255) | (((x * y + seed * 3) & 255) << 8) |
                                 (((x + 3 * y + seed * 7) & 255) << 16));
}

// A 32-bit top-down DIB section in a memory DC, filled as KoCheck.cs fills its own.
class Surface : public kotest::TestSurface {
public:
    // The seed alone decides the picture, so two surfaces made with the same seed start out equal;
    // the check for untouched pixels in main rests on that.
    explicit Surface(int seed) : TestSurface(W, H) {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) SetPixelWord(x, y, Pattern(x, y, seed));
    }
    // Folds in whole 32-bit words, row by row, so the place of a pixel counts as well as its
    // value. The product wraps modulo 2^32, and the other program's must too for the hashes to
    // agree.
    uint32_t Hash() const {
        uint32_t hash = 2166136261u;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) hash = (hash ^ Word(x, y)) * 16777619u;
        return hash;
    }
};

// Counts broken refusals, not differing effects: an effect's line is judged by comparing the two
// programs' outputs.
int failures = 0;

// long long takes signed results and unsigned colours alike without changing their value.
void Line(const std::string &name, long long result, const std::string &rest) {
    std::printf("%s %lld%s%s\n", name.c_str(), result, rest.empty() ? "" : " ", rest.c_str());
}

std::string Hex(uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(value));
    return text;
}

// Every call gets a new pair of surfaces, so no effect sees what an earlier one drew. The hash
// covers the whole destination, so a pixel written outside the target rectangle shows as well.
void Effect(const std::string &name, const std::function<int32_t(HDC, HDC)> &call) {
    Surface dest(1), src(2);
    const int32_t result = call(dest.Dc(), src.Dc());
    Line(name, result, Hex(dest.Hash(), 8));
}

void Refused(const std::string &name, int32_t result) {
    Line(name, result, "");
    if (result != 0) ++failures;
}

std::string Bits(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return Hex(bits, 16);
}

}  // namespace

int main() {
    Line("koRGB", koRGB(1, 2, 3), "");
    Line("koCMYK", koCMYK(10, 20, 30, 40), "");
    Line("koGetRed", koGetRed(0x123456), "");
    Line("koGetGreen", koGetGreen(0x123456), "");
    Line("koGetBlue", koGetBlue(0x123456), "");
    Line("koPaletteIndex", koPaletteIndex(7), "");
    Line("koPaletteRGB", koPaletteRGB(1, 2, 3), "");
    Line("koShadeColors", koShadeColors(10, 200, 128), "");
    Line("koHSLtoRGB", koHSLtoRGB(0.3, 0.5, 0.6), "");
    // Starting values of -1 make an output the call fails to write visible in the line.
    double hue = -1, saturation = -1, lightness = -1;
    const int32_t converted = koRGBtoHSL(0x3366CC, &hue, &saturation, &lightness);
    Line("koRGBtoHSL", converted, Bits(hue) + " " + Bits(saturation) + " " + Bits(lightness));
    Line("koRGBtoHSL(NULL)", koRGBtoHSL(0x3366CC, nullptr, nullptr, nullptr), "");

    Effect("koBrightness", [](HDC d, HDC s) { return koBrightness(d, 0, 0, W, H, s, 0, 0, W, H, 40, 0); });
    Effect("koHue", [](HDC d, HDC s) { return koHue(d, 0, 0, W, H, s, 0, 0, W, H, 0.3, 0); });
    Effect("koGamma", [](HDC d, HDC s) { return koGamma(d, 0, 0, W, H, s, 0, 0, W, H, 2.2, 0); });
    Effect("koTone", [](HDC d, HDC s) { return koTone(d, 0, 0, W, H, s, 0, 0, W, H, koRGB(112, 66, 20), 128, 0); });
    Effect("koEmboss", [](HDC d, HDC s) { return koEmboss(d, 2, 3, 50, 40, s, 1, 1, 50, 40, 1.5, 0); });
    Effect("koBlur", [](HDC d, HDC s) { return koBlur(d, 0, 0, W, H, s, 0, 0, W, H, 0); });
    Effect("koMosaic", [](HDC d, HDC s) { return koMosaic(d, 0, 0, W, H, s, 0, 0, W, H, 5, 0); });
    Effect("koAlphaBlend", [](HDC d, HDC s) { return koAlphaBlend(d, 0, 0, W, H, s, 0, 0, W, H, 128, 0xFFFFFFFF, 0); });
    Effect("koTransparentBlt",
           [](HDC d, HDC s) { return koTransparentBlt(d, 0, 0, W, H, s, 0, 0, W, H, Pattern(0, 0, 2)); });
    Effect("koRotate", [](HDC d, HDC s) { return koRotate(d, 32, 24, s, 0, 0, 48, 48, 30.0, kNoKey, 0); });
    Effect("koRender",
           [](HDC d, HDC s) { return koRender(d, 32, 24, s, 8, 0, 48, 48, 200, -17.5, 0.75, kNoKey, 0); });
    Effect("koZoom", [](HDC d, HDC s) { return koZoom(d, 32, 24, s, 0, 0, W, H, 1.5, kNoKey, 0); });
    Effect("koLight", [](HDC d, HDC) { return koLight(d, 30, 20, koRGB(255, 255, 224), 20, 200, 20, 3); });
    Effect("koGridelines", [](HDC d, HDC s) { return koGridelines(d, 0, 0, W, H, s, 0, 0, W, H, 0, 96, 7, 0); });
    Effect("koScroll", [](HDC d, HDC) {
        const POINT offset{5, -4};
        const RECT area{4, 4, 60, 44};
        return koScroll(d, 3, 2, &offset, &area, 0);
    });
    Effect("koStretchBlt", [](HDC d, HDC s) { return koStretchBlt(d, 0, 0, W, H, s, 0, 0, 32, 24, 0x00CC0020); });
    // The source starts at (3, 3) with the full size, so it runs past the surface: columns 64 to
    // 66 and rows 48 to 50 lie outside it.
    Effect("koBitBlt", [](HDC d, HDC s) { return koBitBlt(d, 0, 0, W, H, s, 3, 3, 0x00660046); });
    // A negative height asks for characters 14 units high rather than a cell of that height. The
    // three text effects share this font, so it is deleted after the last of them.
    HFONT font = CreateFontA(-14, 0, 0, 0, 700, 0, 0, 0, 1, 0, 0, 0, 0, "DejaVu Sans");
    Effect("koDrawText",
           [&](HDC d, HDC) { return koDrawText(d, 2, 10, 60, 30, "Ko text", koRGB(255, 255, 64), font, 192, 0); });
    // 0xE9 and 0x80 are an accented e and the euro sign in code page 1252 and are not valid UTF-8
    // here, so the result depends on how the text's bytes are read.
    Effect("koDrawText 1252",
           [&](HDC d, HDC) { return koDrawText(d, 2, 4, 60, 30, "caf\xE9 \x80 ?", koRGB(255, 255, 64), font, 255, 0); });
    // The font reaches the call through the DC. The old one goes back before the font is deleted,
    // since GDI objects must not be deleted while selected.
    Effect("koText", [&](HDC d, HDC) {
        const HGDIOBJ previous = SelectObject(d, font);
        SetBkMode(d, 1);
        const int32_t result = koText(d, 2, 5, "Plain", koRGB(255, 255, 64), 0, 0);
        SelectObject(d, previous);
        return result;
    });

    HDC garbage = reinterpret_cast<HDC>(static_cast<uintptr_t>(0x7EAD0001));
    {
        // One destination serves the calls below that take a real DC, so a change made by any of
        // them shows in the hash check at the end.
        Surface dest(1);
        Refused("koBrightness(NULL)", koBrightness(nullptr, 0, 0, W, H, nullptr, 0, 0, W, H, 40, 0));
        Refused("koBrightness(garbage)", koBrightness(garbage, 0, 0, W, H, garbage, 0, 0, W, H, 40, 0));
        Refused("koAlphaBlend(garbage source)", koAlphaBlend(dest.Dc(), 0, 0, W, H, garbage, 0, 0, W, H, 128, kNoKey, 0));
        Refused("koRotate(NULL source)", koRotate(dest.Dc(), 32, 24, nullptr, 0, 0, 48, 48, 30.0, kNoKey, 0));
        Refused("koDrawText(NULL)", koDrawText(nullptr, 0, 0, W, H, "text", 0, nullptr, 128, 0));
        const POINT offset{1, 1};
        const RECT area{0, 0, 10, 10};
        Refused("koScroll(garbage)", koScroll(garbage, 0, 0, &offset, &area, 0));
        Refused("koScroll(NULL offset and rectangle)", koScroll(dest.Dc(), 0, 0, nullptr, nullptr, 0));
        Refused("koLight(garbage)", koLight(garbage, 10, 10, 0xFFFFFF, 5, 200, 20, 0));
        const Surface fresh(1);
        const bool untouched = dest.Hash() == fresh.Hash();
        Line("untouched by the refused calls", untouched, Hex(dest.Hash(), 8));
        if (!untouched) ++failures;
    }
    DeleteObject(font);
    return failures == 0 ? 0 : 1;
}
