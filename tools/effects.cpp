#include "effects.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "canvas.h"
#include "kodevice.h"
#include "ko.h"

namespace kotool {

namespace {

using K = ParamKind;

Param Int(const char *name, double low, double high, const char *value, const char *help) {
    return Param{name, K::Integer, low, high, value, help};
}
Param Real(const char *name, double low, double high, const char *value, const char *help) {
    return Param{name, K::Real, low, high, value, help};
}
Param Colour(const char *name, const char *value, const char *help) { return Param{name, K::Colour, 0, 0, value, help}; }
Param Flag(const char *name, const char *value, const char *help) { return Param{name, K::Flag, 0, 1, value, help}; }
Param Text(const char *name, const char *value, const char *help) { return Param{name, K::Text, 0, 0, value, help}; }

const Param kKey = Colour("keyColor", "#FF00FF", "pixels of this colour are transparent (-1: none)");
const Param kCentreX = Int("xCenter", INT_MIN, INT_MAX, "auto", "x of the centre point (default: the middle)");
const Param kCentreY = Int("yCenter", INT_MIN, INT_MAX, "auto", "y of the centre point (default: the middle)");

std::vector<Effect> MakeEffects() {
    std::vector<Effect> effects = {
        {"brightness", "koBrightness", "adds an amount to every channel",
         {Int("amount", -255, 255, "40", "added to each channel")}, "amount", {"-128", "-64", "64", "128"}},
        {"ambientlight", "koAmbientLight", "adds a light colour at an intensity",
         {Colour("lightColor", "#FFC080", "the light"), Int("intensity", 0, 255, "128", "strength of the light")},
         "intensity", {"64", "128", "192", "255"}},
        {"hue", "koHue", "adds or subtracts a colour of the hue wheel",
         {Real("hueShift", -1, 1, "0.25", "fraction of the wheel; negative subtracts")}, "hueShift",
         {"-0.5", "-0.1", "0.1", "0.5"}},
        {"inversion", "koInversion", "every channel becomes its distance from a level",
         {Int("level", 0, 255, "128", "the level")}, "level", {"0", "64", "192", "255"}},
        {"greyscale", "koGreyscale", "the mean of the three channels", {}, "", {}},
        {"invert", "koInvert", "the negative", {}, "", {}},
        {"saturation", "koSaturation", "mixes each channel with the grey",
         {Int("saturation", 0, 255, "64", "0 grey .. 255 unchanged")}, "saturation", {"0", "64", "128", "192"}},
        {"tone", "koTone", "mixes every channel toward a tone colour",
         {Colour("toneColor", "#704214", "the tone"), Int("level", 0, 255, "128", "0 unchanged .. 255 the tone")},
         "level", {"64", "128", "192", "255"}},
        {"reducecolors", "koReduceColors", "rounds channels down to multiples of amount + 1",
         {Int("amount", 0, INT_MAX, "63", "step - 1; 255 or more: black")}, "amount", {"15", "31", "63", "127"}},
        {"gamma", "koGamma", "applies 255 * (v / 255)^(1 / gamma)", {Real("gamma", 0, 10, "2.2", "0 .. 10")},
         "gamma", {"0.5", "1.5", "2.2", "3"}},
        {"replacecolor", "koReplaceColor", "replaces one exact colour",
         {Colour("oldColor", "#FF00FF", "colour to replace"), Colour("newColor", "#00C000", "its replacement")}, "", {}},
        {"replacecolors", "koReplaceColors", "replaces colours near one colour",
         {Colour("oldColor", "#FF00FF", "colour to replace"), Colour("newColor", "#00C000", "its replacement"),
          Int("tolerance", 0, 255, "60", "channels closer than this match")},
         "tolerance", {"20", "60", "120", "200"}},
        {"blur", "koBlur", "a 3 x 3 mean carried along the scan", {}, "", {}},
        {"antialias", "koAntiAlias", "a centre-weighted five-point mean of the source over the destination", {}, "",
         {}},
        {"emboss", "koEmboss", "grey relief from the upper-right neighbour",
         {Real("depth", 0, 4, "1", "0 .. 4")}, "depth", {"0.5", "1", "2", "4"}},
        {"engrave", "koEngrave", "emboss with the opposite sign", {Real("depth", 0, 4, "1", "0 .. 4")}, "depth",
         {"0.5", "1", "2", "4"}},
        {"relief", "koRelief", "each pixel minus the one two up and two right, plus grey", {}, "", {}},
        {"mosaic", "koMosaic", "square blocks from the bottom-left corner",
         {Int("blockSize", 1, INT_MAX, "8", "side of a block")}, "blockSize", {"2", "4", "12", "24"}},
        {"transparentblt", "koTransparentBlt", "the source over the destination, key colour transparent",
         {kKey}, "", {}},
        {"semitransparentblt", "koSemitransparentBlt", "key-coloured source pixels made partly transparent",
         {kKey, Int("transparency", 0, 255, "128", "0 keeps the key colour .. 255 transparent")}, "transparency",
         {"0", "96", "192", "255"}},
        {"alphablend", "koAlphaBlend", "the source over the destination with an opacity",
         {Int("alpha", 0, 255, "128", "opacity of the source"), Colour("keyColor", "-1", "transparent colour (-1: none)")},
         "alpha", {"32", "96", "160", "224"}},
        {"rotate", "koRotate", "a square of the source turned about its centre",
         {Real("angle", -360, 360, "30", "degrees, clockwise"), Colour("keyColor", "-1", "transparent colour (-1: none)"),
          kCentreX, kCentreY},
         "angle", {"-45", "15", "90", "180"}},
        {"render", "koRender", "a square of the source scaled, turned and blended",
         {Int("alpha", 0, 255, "200", "opacity"), Real("angle", -360, 360, "30", "degrees, clockwise"),
          Real("scale", 0, 4, "0.75", "0 .. 4"), Colour("keyColor", "-1", "transparent colour (-1: none)"), kCentreX,
          kCentreY},
         "scale", {"0.25", "0.5", "0.75", "1"}},
        {"zoom", "koZoom", "the source scaled about a centre point",
         {Real("factor", 0, 16, "1.5", "0 .. 16"), Colour("keyColor", "-1", "transparent colour (-1: none)"), kCentreX,
          kCentreY},
         "factor", {"0.5", "0.75", "1.5", "2"}},
        {"gridelines", "koGridelines", "grid lines mixed over the picture",
         {Colour("lineColor", "#000000", "colour of the lines"), Int("transparency", 0, 255, "96", "0 solid .. 255 none"),
          Int("spacing", INT_MIN, INT_MAX, "15", "pixels between lines")},
         "spacing", {"0", "3", "7", "31"}},
        {"scanlines", "koScanlines", "row and/or column lines mixed over the picture",
         {Colour("lineColor", "#000000", "colour of the lines"), Int("transparency", 0, 255, "128", "0 solid .. 255 none"),
          Int("spacing", INT_MIN, INT_MAX, "1", "pixels between lines"), Flag("horizontalLines", "1", "row lines"),
          Flag("verticalLines", "0", "column lines")},
         "spacing", {"1", "2", "4", "8"}},
        {"light", "koLight", "a disc of light on the picture",
         {Colour("lightColor", "#FFFFE0", "the light"), Int("radius", 0, INT_MAX, "auto", "default: a third of the picture"),
          Int("intensity", 0, 255, "200", "at the centre"), Int("amount", 0, 255, "20", "used by modes 1 to 4"),
          Int("mode", 0, 4, "0", "formula 0 .. 4"), kCentreX, kCentreY},
         "mode", {"0", "1", "2", "3", "4"}},
        {"drawtext", "koDrawText", "a line of text blended over the picture",
         {Text("text", "Blended text", "the line"), Colour("textColor", "#FFFF40", "colour of the glyphs"),
          Int("alpha", 0, 255, "192", "opacity"), Int("size", 1, 400, "auto", "font height in pixels (default: a sixth)"),
          Int("x", INT_MIN, INT_MAX, "10", "left"), Int("y", INT_MIN, INT_MAX, "auto", "top (default: 40% down)")},
         "alpha", {"64", "128", "192", "255"}},
        {"text", "koText", "a line of text drawn on the picture",
         {Text("text", "Plain text", "the line"), Colour("textColor", "#FFFF40", "colour"),
          Int("align", 0, 31, "0", "TA_ flags: 0 left/top, 2 right, 6 centre, 8 bottom, 24 baseline"),
          Int("x", INT_MIN, INT_MAX, "10", "reference point x"), Int("y", INT_MIN, INT_MAX, "auto", "reference point y (default: 40% down)")},
         "", {}},
        {"scroll", "koScroll", "moves the picture within itself",
         {Int("dx", INT_MIN, INT_MAX, "0", "offset x"), Int("dy", INT_MIN, INT_MAX, "24", "offset y")}, "dy",
         {"8", "24", "-24"}},
        {"bitblt", "koBitBlt", "a plain blit of the source with a raster operation",
         {Int("rop", INT_MIN, INT_MAX, "0x00660046", "raster operation (default SRCINVERT)")}, "", {}},
        {"stretchblt", "koStretchBlt", "a stretching blit of the source with a raster operation",
         {Int("rop", INT_MIN, INT_MAX, "0x00330008", "raster operation (default NOTSRCCOPY)")}, "", {}},
        {"screenshot", "koScreenShot", "the picture shown on the virtual screen, captured with the cursor",
         {Flag("showCursor", "1", "draw the cursor")}, "", {}},
    };
    for (Effect &effect : effects) {
        for (const char *name : {"antialias", "transparentblt", "semitransparentblt", "alphablend", "rotate", "render", "zoom"})
            if (effect.name == name) effect.overlays = true;
    }
    return effects;
}

std::string Lower(std::string text) {
    for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool ParseInteger(const std::string &text, int64_t &value) {
    if (text.empty()) return false;
    errno = 0;
    char *end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 0);
    if (errno || *end) return false;
    value = parsed;
    return true;
}

bool ParseReal(const std::string &text, double &value) {
    if (text.empty()) return false;
    char *end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !*end;
}

// "#RRGGBB", "r,g,b" or a raw COLORREF (decimal or 0x...; -1 is 0xFFFFFFFF).
bool ParseColour(const std::string &text, uint32_t &colour) {
    if (text.size() == 7 && text[0] == '#') {
        int64_t rgb;
        if (!ParseInteger("0x" + text.substr(1), rgb)) return false;
        colour = RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
        return true;
    }
    if (std::count(text.begin(), text.end(), ',') == 2) {
        int64_t parts[3];
        size_t start = 0;
        for (int i = 0; i < 3; ++i) {
            const size_t end = text.find(',', start);
            if (!ParseInteger(text.substr(start, end - start), parts[i]) || parts[i] < 0 || parts[i] > 255) return false;
            start = end + 1;
        }
        colour = RGB(parts[0], parts[1], parts[2]);
        return true;
    }
    int64_t raw;
    if (!ParseInteger(text, raw) || raw < INT32_MIN || raw > UINT32_MAX) return false;
    colour = static_cast<uint32_t>(raw);
    return true;
}

// The values of one call, defaults filled in.
class Values {
public:
    Values(const Effect &effect, const std::map<std::string, std::string> &given) : effect_(effect), given_(given) {}
    std::string Raw(const std::string &name) const {
        if (auto found = given_.find(name); found != given_.end()) return found->second;
        for (const Param &param : effect_.params)
            if (param.name == name) return param.value;
        return {};
    }
    bool IsAuto(const std::string &name) const { return Raw(name) == "auto"; }
    int32_t Integer(const std::string &name, int32_t automatic = 0) const {
        if (IsAuto(name)) return automatic;
        int64_t value = 0;
        ParseInteger(Raw(name), value);
        return static_cast<int32_t>(static_cast<uint32_t>(value));
    }
    double Real(const std::string &name) const {
        double value = 0;
        ParseReal(Raw(name), value);
        return value;
    }
    uint32_t Colour(const std::string &name) const {
        uint32_t value = 0;
        ParseColour(Raw(name), value);
        return value;
    }

private:
    const Effect &effect_;
    const std::map<std::string, std::string> &given_;
};

}  // namespace

const std::vector<Effect> &Effects() {
    static const std::vector<Effect> effects = MakeEffects();
    return effects;
}

const Effect *FindEffect(const std::string &name) {
    const std::string wanted = Lower(name);
    for (const Effect &effect : Effects())
        if (effect.name == wanted || Lower(effect.exportName) == wanted) return &effect;
    return nullptr;
}

std::string Range(const Param &param) {
    auto number = [](double v) {
        if (v <= -2147483648.0) return std::string("INT_MIN");
        if (v >= 2147483647.0) return std::string("INT_MAX");
        char text[32];
        std::snprintf(text, sizeof text, "%g", v);
        return std::string(text);
    };
    return number(param.low) + ".." + number(param.high);
}

void CheckValue(const Effect &effect, const Param &param, const std::string &value) {
    const std::string where = effect.name + " --" + param.name + ": ";
    int64_t integer;
    double real;
    uint32_t colour;
    switch (param.kind) {
    case K::Integer:
    case K::Flag:
        if (value == "auto" && param.value == "auto") return;
        if (!ParseInteger(value, integer)) throw Failure(where + "'" + value + "' is not an integer");
        if (integer < INT32_MIN || integer > static_cast<int64_t>(UINT32_MAX))
            throw Failure(where + value + " does not fit in 32 bits");
        // A full 32-bit range takes unsigned spellings too (a raster operation as 0xFFFFFFFF).
        if (integer < param.low || integer > (param.high >= INT32_MAX ? static_cast<double>(UINT32_MAX) : param.high))
            throw Failure(where + value + " is outside " + Range(param));
        return;
    case K::Real:
        if (!ParseReal(value, real)) throw Failure(where + "'" + value + "' is not a number");
        if (!(real >= param.low && real <= param.high)) throw Failure(where + value + " is outside " + Range(param));
        return;
    case K::Colour:
        if (!ParseColour(value, colour)) throw Failure(where + "'" + value + "' is not a colour (#RRGGBB, r,g,b or a number)");
        return;
    case K::Text: return;
    }
}

Picture Apply(const Effect &effect, const std::map<std::string, std::string> &given, const Picture &source,
              const Picture *over) {
    const Values v(effect, given);
    Canvas src(source), dest(over ? *over : source);
    const Picture &destination = over ? *over : source;
    const int w = destination.width, h = destination.height, sw = source.width, sh = source.height;
    HDC d = dest.Dc(), s = src.Dc();
    const int32_t cx = v.Integer("xCenter", w / 2), cy = v.Integer("yCenter", h / 2);
#define FULL d, 0, 0, w, h, s, 0, 0, sw, sh
    const std::string &e = effect.exportName;
    int32_t result = 0;
    if (e == "koBrightness") result = koBrightness(FULL, v.Integer("amount"), 0);
    else if (e == "koAmbientLight") result = koAmbientLight(FULL, v.Colour("lightColor"), v.Integer("intensity"), 0);
    else if (e == "koHue") result = koHue(FULL, v.Real("hueShift"), 0);
    else if (e == "koInversion") result = koInversion(FULL, v.Integer("level"), 0);
    else if (e == "koGreyscale") result = koGreyscale(FULL, 0);
    else if (e == "koInvert") result = koInvert(FULL, 0);
    else if (e == "koSaturation") result = koSaturation(FULL, v.Integer("saturation"), 0);
    else if (e == "koTone") result = koTone(FULL, v.Colour("toneColor"), v.Integer("level"), 0);
    else if (e == "koReduceColors") result = koReduceColors(FULL, v.Integer("amount"), 0);
    else if (e == "koGamma") result = koGamma(FULL, v.Real("gamma"), 0);
    else if (e == "koReplaceColor") result = koReplaceColor(FULL, v.Colour("oldColor"), v.Colour("newColor"), 0);
    else if (e == "koReplaceColors")
        result = koReplaceColors(FULL, v.Colour("oldColor"), v.Colour("newColor"), v.Integer("tolerance"), 0);
    else if (e == "koBlur") result = koBlur(FULL, 0);
    else if (e == "koAntiAlias") result = koAntiAlias(FULL, 0);
    else if (e == "koEmboss") result = koEmboss(FULL, v.Real("depth"), 0);
    else if (e == "koEngrave") result = koEngrave(FULL, v.Real("depth"), 0);
    else if (e == "koRelief") result = koRelief(FULL, 0);
    else if (e == "koMosaic") result = koMosaic(FULL, v.Integer("blockSize"), 0);
    else if (e == "koTransparentBlt") result = koTransparentBlt(FULL, v.Colour("keyColor"));
    else if (e == "koSemitransparentBlt") result = koSemitransparentBlt(FULL, v.Colour("keyColor"), v.Integer("transparency"));
    else if (e == "koAlphaBlend") result = koAlphaBlend(FULL, v.Integer("alpha"), v.Colour("keyColor"), 0);
    else if (e == "koRotate") result = koRotate(d, cx, cy, s, 0, 0, sw, sh, v.Real("angle"), v.Colour("keyColor"), 0);
    else if (e == "koRender")
        result = koRender(d, cx, cy, s, 0, 0, sw, sh, v.Integer("alpha"), v.Real("angle"), v.Real("scale"),
                          v.Colour("keyColor"), 0);
    else if (e == "koZoom") result = koZoom(d, cx, cy, s, 0, 0, sw, sh, v.Real("factor"), v.Colour("keyColor"), 0);
    else if (e == "koGridelines")
        result = koGridelines(FULL, v.Colour("lineColor"), v.Integer("transparency"), v.Integer("spacing"), 0);
    else if (e == "koScanlines")
        result = koScanlines(FULL, v.Colour("lineColor"), v.Integer("transparency"), v.Integer("spacing"),
                             v.Integer("horizontalLines"), v.Integer("verticalLines"), 0);
    else if (e == "koLight")
        result = koLight(d, cx, cy, v.Colour("lightColor"), v.Integer("radius", std::min(w, h) / 3), v.Integer("intensity"),
                         v.Integer("amount"), v.Integer("mode"));
    else if (e == "koDrawText" || e == "koText") {
        const int32_t size = v.Integer("size", std::max(8, h / 6));
        const int32_t top = v.Integer("y", h * 2 / 5);
        HFONT font = CreateFontA(-size, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "DejaVu Sans");
        const std::string text = v.Raw("text");
        if (e == "koDrawText") {
            result = koDrawText(d, v.Integer("x"), top, w, h, text.c_str(), v.Colour("textColor"), font,
                                v.Integer("alpha"), 0);
        } else {
            const HGDIOBJ previous = SelectObject(d, font);
            SetBkMode(d, TRANSPARENT);
            result = koText(d, v.Integer("x"), top, text.c_str(), v.Colour("textColor"), v.Integer("align"), 0);
            SelectObject(d, previous);
        }
        DeleteObject(font);
    } else if (e == "koScroll") {
        const POINT offset{v.Integer("dx"), v.Integer("dy")};
        const RECT rect{0, 0, w, h};
        result = koScroll(d, 0, 0, &offset, &rect, 0);
    } else if (e == "koBitBlt") {
        result = koBitBlt(d, 0, 0, w, h, s, 0, 0, v.Integer("rop"));
    } else if (e == "koStretchBlt") {
        result = koStretchBlt(FULL, v.Integer("rop"));
    } else if (e == "koScreenShot") {
        // The source shown on the virtual screen, the cursor in its middle.
        if (!KoDeviceSetScreenSize(sw, sh)) throw Failure("the picture is too large for the screen");
        HDC screen = GetDC(nullptr);
        BitBlt(screen, 0, 0, sw, sh, s, 0, 0, SRCCOPY);
        ReleaseDC(nullptr, screen);
        SetCursorPos(sw / 2, sh / 2);
        SetStretchBltMode(d, HALFTONE);
        result = koScreenShot(d, 0, 0, w, h, v.Integer("showCursor"), 0);
    }
#undef FULL
    if (!result) throw Failure(effect.exportName + " failed");
    return dest.Take();
}

}  // namespace kotool
