/*
 * Holds the table of effects and runs one of them over a picture. The table gives each effect its
 * export, parameters, limits and defaults, and the checking, the reading of values and the help
 * all work from it. Typed values should pass CheckValue before Apply, because Values parses the
 * text again without reporting errors. Apply puts both pictures on canvases, picks the export by
 * its name and calls it through Call, which can also write that call as VB and C source. A new
 * effect needs its table entry and its branch in Apply together.
 */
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

// The limits are doubles so that one Param type serves all kinds; a double holds 32-bit integers
// exactly. The default is kept as text and parsed like a typed value, which is how "auto" can
// stand for a number worked out from the picture.
Param Int(const char *name, double low, double high, const char *value, const char *help) {
    return Param{name, K::Integer, low, high, value, help};
}
Param Real(const char *name, double low, double high, const char *value, const char *help) {
    return Param{name, K::Real, low, high, value, help};
}
// A 32-bit code typed in decimal or as 0x hexadecimal (a raster operation).
Param Code(const char *name, const char *value, const char *help) {
    // The final true sets hex: ParseInteger then accepts 0x, and Range prints the upper limit, the
    // largest 32-bit value, in hexadecimal.
    return Param{name, K::Integer, 0, 4294967295.0, value, help, true};
}
// The two zeros only fill the limits, here and in Text: CheckValue does not look at limits for
// these kinds.
Param Colour(const char *name, const char *value, const char *help) { return Param{name, K::Colour, 0, 0, value, help}; }
// Checked as an integer, so the limits leave 0 and 1 as the accepted values; a word such as true
// is refused.
Param Flag(const char *name, const char *value, const char *help) { return Param{name, K::Flag, 0, 1, value, help}; }
Param Text(const char *name, const char *value, const char *help) { return Param{name, K::Text, 0, 0, value, help}; }

// Shared by several effects, so that name, default and help agree among them. MakeEffects copies
// these objects when Effects is first called, so that first call must not come from the static
// initialiser of another source file.
const Param kKey = Colour("keyColor", "#FF00FF", "pixels of this colour are transparent (-1: none)");
const Param kCentreX = Int("xCenter", INT_MIN, INT_MAX, "auto", "x of the centre point (default: the middle)");
const Param kCentreY = Int("yCenter", INT_MIN, INT_MAX, "auto", "y of the centre point (default: the middle)");

// An entry holds the command name, the export, a summary, the parameters, and then a main
// parameter with sample values for it, both empty for some effects. Command names must be lower
// case, because FindEffect lowers only the text it is asked for, and export names must match the
// comparisons in Apply letter for letter.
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
         {Code("rop", "0x00660046", "raster operation, decimal or 0x hexadecimal (default SRCINVERT)")}, "", {}},
        {"stretchblt", "koStretchBlt", "a stretching blit of the source with a raster operation",
         {Code("rop", "0x00330008", "raster operation, decimal or 0x hexadecimal (default NOTSRCCOPY)")}, "", {}},
        {"screenshot", "koScreenShot", "the picture shown on the virtual screen, captured with the cursor",
         {Flag("showCursor", "1", "draw the cursor")}, "", {}},
    };
    // Overlaying effects are marked by name once the table stands. A name misspelt here matches
    // nothing and raises no error, and the effect then lists no --over hint.
    for (Effect &effect : effects) {
        for (const char *name : {"antialias", "transparentblt", "semitransparentblt", "alphablend", "rotate", "render", "zoom"})
            if (effect.name == name) effect.overlays = true;
    }
    return effects;
}

std::string Lower(std::string text) {
    // tolower is undefined for negative values other than EOF, and UTF-8 bytes above 0x7F are
    // negative where char is signed; hence the cast.
    for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A decimal integer with an optional sign; with `hex` also 0x followed by
// hexadecimal digits.  Never octal: "010" is ten.
bool ParseInteger(const std::string &text, int64_t &value, bool hex = false) {
    // A bare 0x is too short to count as hexadecimal and then fails as a decimal, x being no
    // digit. A sign before 0x fails in the same way.
    const bool isHex = hex && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const size_t digits = isHex ? 2 : (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    // Refuses empty text, and a sign with nothing after it.
    if (digits >= text.size()) return false;
    // Checked by hand because strtoll would skip leading spaces and stop quietly at the first
    // foreign character.
    for (size_t i = digits; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!(isHex ? std::isxdigit(c) : std::isdigit(c))) return false;
    }
    // The digits are known to be good by now, so errno is what reports a number beyond 64 bits. It
    // is cleared first because strtoll leaves an old value standing on success.
    errno = 0;
    char *end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, isHex ? 16 : 10);
    if (errno || *end) return false;
    // Written only on success, so a caller that starts from 0 still has 0 after a failure.
    value = parsed;
    return true;
}

bool ParseReal(const std::string &text, double &value) {
    if (text.empty()) return false;
    char *end = nullptr;
    // Accepts what strtod accepts, nan and inf included; the range test in CheckValue is what
    // refuses those. Unlike ParseInteger, this writes value even when trailing text makes the
    // answer false.
    value = std::strtod(text.c_str(), &end);
    return !*end;
}

// "#RRGGBB", "r,g,b" or a raw COLORREF (decimal or 0x...; -1 is 0xFFFFFFFF).
bool ParseColour(const std::string &text, uint32_t &colour) {
    if (text.size() == 7 && text[0] == '#') {
        int64_t rgb;
        // The 0x prefix lets ParseInteger check and read the six digits. RGB puts red in the
        // lowest byte, the reverse of the typed order: #FFC080 becomes 0x0080C0FF.
        if (!ParseInteger("0x" + text.substr(1), rgb, true)) return false;
        colour = RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
        return true;
    }
    // Two commas mean exactly three parts. For the last one find returns npos, and substr with so
    // large a length takes the rest of the text. An empty part, as in 1,,2, fails in ParseInteger.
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
    // The range spans signed and unsigned 32-bit numbers together, so -1 and 0xFFFFFFFF are both
    // accepted, and the cast makes them the same colour.
    if (!ParseInteger(text, raw, true) || raw < INT32_MIN || raw > UINT32_MAX) return false;
    colour = static_cast<uint32_t>(raw);
    return true;
}

// The values of one call, defaults filled in.
class Values {
public:
    // Keeps references and copies nothing, so effect and given must outlive the object, as they do
    // in Apply.
    Values(const Effect &effect, const std::map<std::string, std::string> &given) : effect_(effect), given_(given) {}
    std::string Raw(const std::string &name) const {
        // The typed value wins over the default. A name the effect does not declare gives an empty
        // string, which the numeric readers below turn into 0; Apply asks for xCenter whether or
        // not the effect has one.
        if (auto found = given_.find(name); found != given_.end()) return found->second;
        for (const Param &param : effect_.params)
            if (param.name == name) return param.value;
        return {};
    }
    bool IsAuto(const std::string &name) const { return Raw(name) == "auto"; }
    // automatic is used for the word auto alone, not for a value that is missing or does not
    // parse.
    int32_t Integer(const std::string &name, int32_t automatic = 0) const {
        if (IsAuto(name)) return automatic;
        int64_t value = 0;
        // The result of the parse is not looked at: text that fails leaves 0. Going through
        // uint32_t keeps the 32 bits of a code above INT32_MAX, so 0xFFFFFFFF becomes -1.
        ParseInteger(Raw(name), value, true);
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

// Arguments that print as a caller's variable or expression rather than a number.
struct DcArg {
    // The call receives dc; c and vb are the names printed for it in the two languages.
    HDC dc;
    const char *c, *vb;
};
// A colour is a plain integer to the export. The wrapper's type is what makes the overloads below
// print it as a colour and not as a decimal number; RopArg does the same for raster operations.
struct ColourArg {
    uint32_t value;
};
// A handle's number means nothing outside this run, so it prints as hFont, the variable that the
// setup lines in Apply declare.
struct FontArg {
    HFONT font;
};
struct RopArg {
    int32_t value;
};
// An argument passed by address, which must stay alive until Call returns. C source shows it as
// &name and VB as the bare name, since VB passes by reference unless told otherwise.
template <class T>
struct RefArg {
    const T *value;
    const char *name;
};

// The shortest decimal that reads back as the same double.
std::string Decimal(double value) {
    char text[40];
    // Whole numbers are taken out first because the loop below would accept an exponent for them:
    // 30 with one digit prints as 3e+01, which reads back equal.
    if (value == std::trunc(value) && std::fabs(value) < 1e15) {
        std::snprintf(text, sizeof text, "%.0f", value);
        return text;
    }
    // Digits are added until the text reads back equal: 2.2 is tried as 2 and then as 2.2.
    // Seventeen significant digits are enough for any finite double.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) break;
    }
    return text;
}

// Call needs three overloads for an argument type: CText and VbText to print it and Value to pass
// it. A new wrapper type has to bring all three.
std::string CText(int32_t value) { return std::to_string(value); }
std::string VbText(int32_t value) { return std::to_string(value); }
std::string CText(double value) { return Decimal(value); }
std::string VbText(double value) { return Decimal(value); }
std::string CText(const DcArg &arg) { return arg.c; }
std::string VbText(const DcArg &arg) { return arg.vb; }
std::string CText(const FontArg &) { return "hFont"; }
std::string VbText(const FontArg &) { return "hFont"; }
std::string ColourText(uint32_t value, const char *hexPrefix) {
    char text[40];
    // RGB() can only express a colour whose top byte is 0. 0x0080C0FF prints as RGB(255, 192,
    // 128), while -1, which stands for no colour, keeps all its bits as 0xFFFFFFFF or &HFFFFFFFF.
    if (value >> 24) std::snprintf(text, sizeof text, "%s%08X", hexPrefix, value);
    else std::snprintf(text, sizeof text, "RGB(%u, %u, %u)", value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
    return text;
}
std::string RopText(int32_t value, const char *hexPrefix) {
    char text[24];
    // The cast gives %X the unsigned value it expects, and eight digits keep the leading zeros of
    // codes such as 0x00660046.
    std::snprintf(text, sizeof text, "%s%08X", hexPrefix, static_cast<uint32_t>(value));
    return text;
}
std::string CText(const RopArg &arg) { return RopText(arg.value, "0x"); }
std::string VbText(const RopArg &arg) { return RopText(arg.value, "&H"); }
std::string CText(const ColourArg &arg) { return ColourText(arg.value, "0x"); }
std::string VbText(const ColourArg &arg) { return ColourText(arg.value, "&H"); }
std::string CText(const char *text) {
    std::string out = "\"";
    // In C a quote and a backslash each get a backslash in front. VB, below, doubles the quote and
    // leaves the backslash alone, so the two loops cannot be merged.
    for (const char *c = text; *c; ++c) out += (*c == '"' || *c == '\\') ? std::string("\\") + *c : std::string(1, *c);
    return out + "\"";
}
std::string VbText(const char *text) {
    std::string out = "\"";
    for (const char *c = text; *c; ++c) out += *c == '"' ? std::string("\"\"") : std::string(1, *c);
    return out + "\"";
}
template <class T>
std::string CText(const RefArg<T> &arg) { return std::string("&") + arg.name; }
template <class T>
std::string VbText(const RefArg<T> &arg) { return arg.name; }

// These turn an argument into what the export receives; plain numbers and text pass through
// unchanged.
int32_t Value(int32_t value) { return value; }
double Value(double value) { return value; }
HDC Value(const DcArg &arg) { return arg.dc; }
HFONT Value(const FontArg &arg) { return arg.font; }
int32_t Value(const RopArg &arg) { return arg.value; }
COLORREF Value(const ColourArg &arg) { return arg.value; }
const char *Value(const char *text) { return text; }
template <class T>
const T *Value(const RefArg<T> &arg) { return arg.value; }

std::string Joined(const std::vector<std::string> &parts) {
    std::string out;
    for (const std::string &part : parts) out += (out.empty() ? "" : ", ") + part;
    return out;
}

// Calls an export with the given arguments and, when asked, writes the call
// as VB and C source from the very values it passes.
template <class Function, class... Args>
int32_t Call(CallText *call, const std::string &name, Function function, const Args &...args) {
    // The printed text and the passed values come from the same args, so the written source cannot
    // drift from the real call. The text is made before the export runs, and a null call skips it.
    if (call) {
        call->c = name + "(" + Joined({CText(args)...}) + ");";
        call->vb = "result = " + name + "(" + Joined({VbText(args)...}) + ")";
    }
    // Results are brought to one integer type; Apply takes 0 for failure.
    return static_cast<int32_t>(function(Value(args)...));
}

}  // namespace

const std::vector<Effect> &Effects() {
    // Built on the first call, and only once even if several threads arrive together. The vector
    // does not change afterwards, so pointers handed out by FindEffect stay valid for the run.
    static const std::vector<Effect> effects = MakeEffects();
    return effects;
}

const Effect *FindEffect(const std::string &name) {
    const std::string wanted = Lower(name);
    // Blur, koblur and KOBLUR all find blur. A null result means there is no such effect, and the
    // caller has to test for it.
    for (const Effect &effect : Effects())
        if (effect.name == wanted || Lower(effect.exportName) == wanted) return &effect;
    return nullptr;
}

std::string Range(const Param &param) {
    auto number = [](double v) {
        // The 32-bit limits print as names, because %g would show 2147483647 as 2.14748e+09. The
        // amount of reducecolors comes out as 0..INT_MAX.
        if (v <= -2147483648.0) return std::string("INT_MIN");
        if (v >= 2147483647.0) return std::string("INT_MAX");
        char text[32];
        std::snprintf(text, sizeof text, "%g", v);
        return std::string(text);
    };
    // Handled apart because number() would print the upper limit of a code, which lies above
    // INT_MAX, as INT_MAX.
    if (param.hex) return number(param.low) + "..0xFFFFFFFF";
    return number(param.low) + ".." + number(param.high);
}

// Throws Failure for a value that cannot be used and returns quietly otherwise. Nothing converted
// is handed back; Values parses the same text again later.
void CheckValue(const Effect &effect, const Param &param, const std::string &value) {
    const std::string where = effect.name + " --" + param.name + ": ";
    int64_t integer;
    double real;
    uint32_t colour;
    switch (param.kind) {
    case K::Integer:
    case K::Flag:
        // auto passes only where the table's default is auto. For the amount of brightness it
        // falls through to the parser and is refused as no decimal integer.
        if (value == "auto" && param.value == "auto") return;
        if (!ParseInteger(value, integer, param.hex))
            throw Failure(where + "'" + value + "' is not " + (param.hex ? "an integer" : "a decimal integer"));
        // Gives numbers beyond 32 bits a message of their own: 5000000000 stops here, while 300
        // for an alpha goes on to the range test and is reported as outside 0..255.
        if (integer < INT32_MIN || integer > static_cast<int64_t>(UINT32_MAX))
            throw Failure(where + value + " does not fit in 32 bits");
        if (integer < param.low || integer > param.high) throw Failure(where + value + " is outside " + Range(param));
        return;
    case K::Real:
        if (!ParseReal(value, real)) throw Failure(where + "'" + value + "' is not a number");
        // Written as a negation because comparisons with NaN are false: nan is refused here,
        // whereas testing for below low or above high would let it through.
        if (!(real >= param.low && real <= param.high)) throw Failure(where + value + " is outside " + Range(param));
        return;
    case K::Colour:
        if (!ParseColour(value, colour)) throw Failure(where + "'" + value + "' is not a colour (#RRGGBB, r,g,b or a number)");
        return;
    case K::Text: return;
    }
}

// Runs the effect and returns the finished destination. Without over the destination starts from
// the source itself, so what an effect leaves undrawn still shows that picture. When call is not
// null it receives the source text of the call. Failure is thrown when the export reports 0.
Picture Apply(const Effect &effect, const std::map<std::string, std::string> &given, const Picture &source,
              const Picture *over, CallText *call) {
    const Values v(effect, given);
    Canvas src(source), dest(over ? *over : source);
    const Picture &destination = over ? *over : source;
    // The destination's size and the source's are kept apart because over may have another size;
    // exports that take two rectangles are given both.
    const int32_t w = destination.width, h = destination.height, sw = source.width, sh = source.height;
    const DcArg d{dest.Dc(), "hdcDest", "picDest.hDC"}, s{src.Dc(), "hdcSrc", "picSrc.hDC"};
    // The default centre is the destination's middle, not the source's: 640 x 480 gives 320, 240,
    // and each coordinate can be typed on its own. A source of 640 x 480 gives the square below a
    // side of 480 at 80, 0.
    const int32_t cx = v.Integer("xCenter", w / 2), cy = v.Integer("yCenter", h / 2);
    // The turning effects take a square: the largest one centred in the picture.
    const int32_t side = std::min(sw, sh), squareX = (sw - side) / 2, squareY = (sh - side) / 2;
    const int32_t zero = 0;
    // Emptied first because setup appends, and a reused CallText would keep the lines of an
    // earlier call.
    if (call) *call = CallText{};
    auto setup = [&](const std::string &vb, const std::string &c) {
        // Records the lines that must run before the printed call, in order. An empty string means
        // that the language needs no line at that step, as with VB's Dim.
        if (!call) return;
        if (!vb.empty()) call->vbSetup.push_back(vb);
        if (!c.empty()) call->cSetup.push_back(c);
    };
// Supplies call and stores the result, so a branch below holds just the export and its arguments.
#define CALL(...) result = Call(call, __VA_ARGS__)
    const std::string &e = effect.exportName;
    // Stays 0 when no branch matches, so a table entry without a branch here ends in the failure
    // at the bottom and does not pass as an unchanged picture.
    int32_t result = 0;
    // The arguments follow the export's own parameter order, and the printed source repeats them
    // as they stand. Most branches pass the destination and its rectangle, then the source and its
    // rectangle, then the effect's values.
    if (e == "koBrightness") CALL(e, ::koBrightness, d, zero, zero, w, h, s, zero, zero, sw, sh, v.Integer("amount"), zero);
    else if (e == "koAmbientLight")
        CALL(e, ::koAmbientLight, d, zero, zero, w, h, s, zero, zero, sw, sh, ColourArg{v.Colour("lightColor")},
             v.Integer("intensity"), zero);
    else if (e == "koHue") CALL(e, ::koHue, d, zero, zero, w, h, s, zero, zero, sw, sh, v.Real("hueShift"), zero);
    else if (e == "koInversion") CALL(e, ::koInversion, d, zero, zero, w, h, s, zero, zero, sw, sh, v.Integer("level"), zero);
    else if (e == "koGreyscale") CALL(e, ::koGreyscale, d, zero, zero, w, h, s, zero, zero, sw, sh, zero);
    else if (e == "koInvert") CALL(e, ::koInvert, d, zero, zero, w, h, s, zero, zero, sw, sh, zero);
    else if (e == "koSaturation")
        CALL(e, ::koSaturation, d, zero, zero, w, h, s, zero, zero, sw, sh, v.Integer("saturation"), zero);
    else if (e == "koTone")
        CALL(e, ::koTone, d, zero, zero, w, h, s, zero, zero, sw, sh, ColourArg{v.Colour("toneColor")}, v.Integer("level"),
             zero);
    else if (e == "koReduceColors")
        CALL(e, ::koReduceColors, d, zero, zero, w, h, s, zero, zero, sw, sh, v.Integer("amount"), zero);
    else if (e == "koGamma") CALL(e, ::koGamma, d, zero, zero, w, h, s, zero, zero, sw, sh, v.Real("gamma"), zero);
    else if (e == "koReplaceColor")
        CALL(e, ::koReplaceColor, d, zero, zero, w, h, s, zero, zero, sw, sh, ColourArg{v.Colour("oldColor")},
             ColourArg{v.Colour("newColor")}, zero);
    else if (e == "koReplaceColors")
        CALL(e, ::koReplaceColors, d, zero, zero, w, h, s, zero, zero, sw, sh, ColourArg{v.Colour("oldColor")},
             ColourArg{v.Colour("newColor")}, v.Integer("tolerance"), zero);
    else if (e == "koBlur") CALL(e, ::koBlur, d, zero, zero, w, h, s, zero, zero, sw, sh, zero);
    else if (e == "koAntiAlias") CALL(e, ::koAntiAlias, d, zero, zero, w, h, s, zero, zero, sw, sh, zero);
    else if (e == "koEmboss") CALL(e, ::koEmboss, d, zero, zero, w, h, s, zero, zero, sw, sh, v.Real("depth"), zero);
    else if (e == "koEngrave") CALL(e, ::koEngrave, d, zero, zero, w, h, s, zero, zero, sw, sh, v.Real("depth"), zero);
    else if (e == "koRelief") CALL(e, ::koRelief, d, zero, zero, w, h, s, zero, zero, sw, sh, zero);
    else if (e == "koMosaic") CALL(e, ::koMosaic, d, zero, zero, w, h, s, zero, zero, sw, sh, v.Integer("blockSize"), zero);
    else if (e == "koTransparentBlt")
        CALL(e, ::koTransparentBlt, d, zero, zero, w, h, s, zero, zero, sw, sh, ColourArg{v.Colour("keyColor")});
    else if (e == "koSemitransparentBlt")
        CALL(e, ::koSemitransparentBlt, d, zero, zero, w, h, s, zero, zero, sw, sh, ColourArg{v.Colour("keyColor")},
             v.Integer("transparency"));
    else if (e == "koAlphaBlend")
        CALL(e, ::koAlphaBlend, d, zero, zero, w, h, s, zero, zero, sw, sh, v.Integer("alpha"),
             ColourArg{v.Colour("keyColor")}, zero);
    else if (e == "koRotate")
        CALL(e, ::koRotate, d, cx, cy, s, squareX, squareY, side, side, v.Real("angle"), ColourArg{v.Colour("keyColor")},
             zero);
    else if (e == "koRender")
        CALL(e, ::koRender, d, cx, cy, s, squareX, squareY, side, side, v.Integer("alpha"), v.Real("angle"),
             v.Real("scale"), ColourArg{v.Colour("keyColor")}, zero);
    else if (e == "koZoom")
        CALL(e, ::koZoom, d, cx, cy, s, zero, zero, sw, sh, v.Real("factor"), ColourArg{v.Colour("keyColor")}, zero);
    else if (e == "koGridelines")
        CALL(e, ::koGridelines, d, zero, zero, w, h, s, zero, zero, sw, sh, ColourArg{v.Colour("lineColor")},
             v.Integer("transparency"), v.Integer("spacing"), zero);
    else if (e == "koScanlines")
        CALL(e, ::koScanlines, d, zero, zero, w, h, s, zero, zero, sw, sh, ColourArg{v.Colour("lineColor")},
             v.Integer("transparency"), v.Integer("spacing"), v.Integer("horizontalLines"), v.Integer("verticalLines"),
             zero);
    else if (e == "koLight")
        CALL(e, ::koLight, d, cx, cy, ColourArg{v.Colour("lightColor")}, v.Integer("radius", std::min(w, h) / 3),
             v.Integer("intensity"), v.Integer("amount"), v.Integer("mode"));
    else if (e == "koDrawText" || e == "koText") {
        // For drawtext auto means a sixth of the height but never below 8: a picture 480 high
        // gives 80, one 30 high gives 8.
        const int32_t size = v.Integer("size", std::max(8, h / 6));
        // Multiplying before dividing keeps the precision: a height of 480 gives 192, and one of
        // 14 gives 5, where 14 / 5 * 2 would give 4.
        const int32_t top = v.Integer("y", h * 2 / 5);
        // A negative height asks GDI for the height of the characters and not of the whole cell.
        // The same call is spelled out in the two setup texts below, so a change here has to be
        // made there too.
        HFONT font = CreateFontA(-size, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "DejaVu Sans");
        setup("Dim hFont As Long", "");
        // The VB line uses numbers, 700 for FW_BOLD and 1 for DEFAULT_CHARSET, because VB does not
        // know the Windows names unless they are declared.
        setup("hFont = CreateFont(" + std::to_string(-size) + ", 0, 0, 0, 700, 0, 0, 0, 1, 0, 0, 0, 0, \"DejaVu Sans\")",
              "HFONT hFont = CreateFontA(" + std::to_string(-size) +
                  ", 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, \"DejaVu Sans\");");
        // Held in a variable because the pointer from c_str() has to stay valid until the export
        // returns.
        const std::string text = v.Raw("text");
        if (e == "koDrawText") {
            CALL(e, ::koDrawText, d, v.Integer("x"), top, w, h, text.c_str(), ColourArg{v.Colour("textColor")},
                 FontArg{font}, v.Integer("alpha"), zero);
        } else {
            // koText has no font argument, unlike koDrawText, so the font is selected into the
            // destination first and the earlier one is kept to be put back. The setup lines show
            // the same step in both languages.
            const HGDIOBJ previous = SelectObject(d.dc, font);
            SetBkMode(d.dc, TRANSPARENT);
            setup("SelectObject picDest.hDC, hFont: SetBkMode picDest.hDC, 1",
                  "SelectObject(hdcDest, hFont); SetBkMode(hdcDest, TRANSPARENT);");
            CALL(e, ::koText, d, v.Integer("x"), top, text.c_str(), ColourArg{v.Colour("textColor")}, v.Integer("align"),
                 zero);
            // A GDI font must not be deleted while it is selected in a device context, so the
            // earlier one goes back before DeleteObject.
            SelectObject(d.dc, previous);
        }
        DeleteObject(font);
    } else if (e == "koScroll") {
        // offset and rect are passed by address, so they are locals that live through the call.
        // The names given to RefArg must match the variables that the setup lines declare. rect
        // covers the whole picture.
        const POINT offset{v.Integer("dx"), v.Integer("dy")};
        const RECT rect{0, 0, w, h};
        setup("Dim lpOffset As POINTAPI, lpRect As RECT", "");
        setup("lpOffset.x = " + std::to_string(offset.x) + ": lpOffset.y = " + std::to_string(offset.y),
              "POINT lpOffset = {" + std::to_string(offset.x) + ", " + std::to_string(offset.y) + "};");
        setup("lpRect.Left = 0: lpRect.Top = 0: lpRect.Right = " + std::to_string(w) + ": lpRect.Bottom = " +
                  std::to_string(h),
              "RECT lpRect = {0, 0, " + std::to_string(w) + ", " + std::to_string(h) + "};");
        CALL(e, ::koScroll, d, zero, zero, RefArg<POINT>{&offset, "lpOffset"}, RefArg<RECT>{&rect, "lpRect"}, zero);
    } else if (e == "koBitBlt") {
        // Takes a single size, the destination's, so the source is not scaled to fit; koStretchBlt
        // below is given both sizes.
        CALL(e, ::koBitBlt, d, zero, zero, w, h, s, zero, zero, RopArg{v.Integer("rop")});
    } else if (e == "koStretchBlt") {
        CALL(e, ::koStretchBlt, d, zero, zero, w, h, s, zero, zero, sw, sh, RopArg{v.Integer("rop")});
    } else if (e == "koScreenShot") {
        // The source shown on the virtual screen, the cursor in its middle.
        if (!KoDeviceSetScreenSize(sw, sh)) throw Failure("the picture is too large for the screen");
        // The screen has to have its size before it is drawn on, and the picture has to be there
        // before koScreenShot is called to capture it.
        HDC screen = GetDC(nullptr);
        BitBlt(screen, 0, 0, sw, sh, s.dc, 0, 0, SRCCOPY);
        ReleaseDC(nullptr, screen);
        SetCursorPos(sw / 2, sh / 2);
        // The stretching mode belongs to the device context, so it is set before the call. The VB
        // line writes HALFTONE as its number, 4.
        SetStretchBltMode(d.dc, HALFTONE);
        setup("SetStretchBltMode picDest.hDC, 4", "SetStretchBltMode(hdcDest, HALFTONE);");
        CALL(e, ::koScreenShot, d, zero, zero, w, h, v.Integer("showCursor"), zero);
    }
#undef CALL
    // Tested after the branches, so a text effect that fails has already deleted its font.
    if (!result) throw Failure(effect.exportName + " failed");
    return dest.Take();
}

}  // namespace kotool
