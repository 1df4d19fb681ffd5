/*
 * Holds the table of effects and turns named text values into one export call. MakeEffects builds
 * the table, with a callback per effect; Run, RunWhole and ApplyInPlace gather the values, DCs,
 * sizes and centre into an ApplyContext and hand it to that callback, and a zero result becomes a
 * Failure. Values parses its text at the moment a callback asks and does not report a bad one, so
 * CheckValue has to come first where bad input must be refused. The arguments a callback passes go
 * through CallExport, which can also print them as VB and C source. BandRuleOf says how an effect
 * may be cut into bands.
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
#include <numbers>
#include <optional>

#include "names.h"
#include "text.h"
#if !defined(_WIN32)
#include "kodevice.h"
#endif
#include "ko.h"

namespace kotool {

namespace {

using K = ParamKind;

// The limits are doubles so that one Param type serves both number kinds; a double holds a 32-bit
// integer exactly, so INT_MIN and INT_MAX lose nothing.
Param Int(const char *name, double low, double high, const char *value, const char *help) {
    return Param{name, K::Integer, low, high, value, help};
}
Param Real(const char *name, double low, double high, const char *value, const char *help) {
    return Param{name, K::Real, low, high, value, help};
}
// A 32-bit code typed in decimal or as 0x hexadecimal (a raster operation).
Param Code(const char *name, const char *value, const char *help) {
    // The last field sets Param's hex flag, which lets CheckValue accept 0x digits and operation
    // names, and makes Range print the upper limit as 0xFFFFFFFF.
    return Param{name, K::Integer, 0, 4294967295.0, value, help, true};
}
// The zero limits are placeholders: CheckValue applies no range to colours or text. A flag is
// checked as an integer from 0 to 1.
Param Colour(const char *name, const char *value, const char *help) { return Param{name, K::Colour, 0, 0, value, help}; }
Param Flag(const char *name, const char *value, const char *help) { return Param{name, K::Flag, 0, 1, value, help}; }
Param Text(const char *name, const char *value, const char *help) { return Param{name, K::Text, 0, 0, value, help}; }

const Param kKey = Colour("keyColor", "#FF00FF", "pixels of this colour are transparent (-1: none)");
// "auto" is not a number. CheckValue lets it through because it is this parameter's own default,
// and Values::Integer then returns the fallback its caller supplies, such as half the width.
const Param kCentreX = Int("xCenter", INT_MIN, INT_MAX, "auto", "x of the centre point (default: the middle)");
const Param kCentreY = Int("yCenter", INT_MIN, INT_MAX, "auto", "y of the centre point (default: the middle)");


// The cast to unsigned char matters: std::tolower is undefined for the negative values a plain
// char can hold.
std::string Lower(std::string text) {
    for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A decimal integer with an optional sign; with `hex` also 0x followed by
// hexadecimal digits.  Never octal: "010" is ten.
bool ParseInteger(const std::string &text, int64_t &value, bool hex = false) {
    // A code typed in hexadecimal is a raster operation, also typed by name.
    if (uint32_t code; hex && RasterOperationNamed(text, code)) {
        // A name wins before digits are looked at, and is tried just for callers that pass `hex`;
        // the parts of an "r,g,b" colour do not take this path.
        value = code;
        return true;
    }
    // The length test keeps a bare "0x" out of the hexadecimal branch; it is then read as decimal
    // and refused at the 'x'. A sign is taken for decimal alone, so "-0x10" is refused too.
    const bool isHex = hex && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const size_t digits = isHex ? 2 : (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    // Nothing after the prefix or sign: this refuses the empty text, "-" and "+".
    if (digits >= text.size()) return false;
    // The digits are checked here because strtoll would skip leading blanks without complaint; "
    // 5" has to fail.
    for (size_t i = digits; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!(isHex ? std::isxdigit(c) : std::isdigit(c))) return false;
    }
    // strtoll sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would look like a failure here.
    errno = 0;
    char *end = nullptr;
    // Base 16 skips the "0x" itself. The base is named rather than 0, which would read "010" as
    // octal eight.
    const long long parsed = std::strtoll(text.c_str(), &end, isHex ? 16 : 10);
    if (errno || *end) return false;
    value = parsed;
    return true;
}

// Takes what strtod takes, "1e-1", "inf" and "nan" included, as long as nothing follows the
// number. The empty text needs its own test: strtod would stop at its terminator, which looks like
// success.
bool ParseReal(const std::string &text, double &value) {
    if (text.empty()) return false;
    char *end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !*end;
}

// "#RRGGBB", "r,g,b", a CSS name or a raw COLORREF (decimal or 0x...; -1 is
// 0xFFFFFFFF).
bool ParseColour(const std::string &text, uint32_t &colour) {
    // The named colour comes as 0xRRGGBB while a COLORREF keeps red in its low byte, so the
    // channels change places: 0xFF8000 becomes 0x000080FF.
    if (uint32_t rgb; CssColourNamed(text, rgb)) {
        colour = RGB(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF);
        return true;
    }
    if (text.size() == 7 && text[0] == '#') {
        int64_t rgb;
        // With "0x" put in front, ParseInteger's digit check also vets the six characters, so
        // "#12345G" and "#-12345" are refused.
        if (!ParseInteger("0x" + text.substr(1), rgb, true)) return false;
        colour = RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
        return true;
    }
    // Exactly two commas select this form. For the third part find returns npos, and substr cuts
    // the overlong length at the end of the text. Blanks are refused by ParseInteger, so "1, 2, 3"
    // is not a colour.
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
    // The range covers both signed and unsigned 32-bit spellings of the same bits. A raw number is
    // already in COLORREF order: 0x0000FF is red, while "#0000FF" is blue.
    if (!ParseInteger(text, raw, true) || raw < INT32_MIN || raw > UINT32_MAX) return false;
    colour = static_cast<uint32_t>(raw);
    return true;
}

// The values of one call, defaults filled in.
class Values {
public:
    // Both arguments are kept by reference, so the effect and the map must outlive this object.
    Values(const Effect &effect, const std::map<std::string, std::string> &given) : effect_(effect), given_(given) {}
    // A given value wins over the parameter's default. A name that is in neither place gives empty
    // text, which the typed readers below turn into 0: Run asks for xCenter whatever the effect,
    // and for brightness, which has no such parameter, the answer is 0 and not half the width.
    std::string Raw(const std::string &name) const {
        if (auto found = given_.find(name); found != given_.end()) return found->second;
        for (const Param &param : effect_.params)
            if (param.name == name) return param.value;
        return {};
    }
    bool IsAuto(const std::string &name) const { return Raw(name) == "auto"; }
    // `automatic` is used for the text "auto" and not for a missing name. Going through uint32_t
    // keeps the low 32 bits, so 0xFFFFFFFF arrives as -1 and 0x80000000 as INT32_MIN, the form in
    // which the exports take codes.
    int32_t Integer(const std::string &name, int32_t automatic = 0) const {
        if (IsAuto(name)) return automatic;
        int64_t value = 0;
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
    // `dc` is what the export receives; the two texts are what the printed call shows in its
    // place, since a handle's value would mean nothing in source code.
    HDC dc;
    const char *c, *vb;
};
// Wrapping a number in its own type is what selects its printing: a bare integer prints in
// decimal, this one as a colour. The value is a COLORREF, red in the low byte.
struct ColourArg {
    uint32_t value;
};
struct FontArg {
    HFONT font;
};
// Passed to the export as a plain int32_t, but printed as eight hexadecimal digits.
struct RopArg {
    int32_t value;
};
// Points at a variable of the caller, which must live until the export returns. `name` has to be
// the name that the Setup statements declare.
template <class T>
struct RefArg {
    const T *value;
    const char *name;
};

// The shortest decimal that reads back as the same double.
std::string Decimal(double value) {
    char text[40];
    // Whole numbers are printed without an exponent, which "%g" would bring in at few digits: 30
    // gives "30", not "3e+01". The bound keeps the text short enough for the buffer and within the
    // integers a double holds exactly.
    if (value == std::trunc(value) && std::fabs(value) < 1e15) {
        std::snprintf(text, sizeof text, "%.0f", value);
        return text;
    }
    // Digits are added until the text reads back equal: 0.5 stops at one, 2.2 at two. Seventeen
    // are enough for a double, so the last round succeeds for a finite value.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) break;
    }
    return text;
}

// The CText, VbText and Value overloads for plain numbers and strings must stand above CallExport:
// argument-dependent lookup finds nothing for built-in types, so the template sees just what is
// declared before it.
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
    // RGB() can express three channels and no more, so a value with its high byte set is printed
    // as bits: -1 gives &HFFFFFFFF in VB, while 0x00FF00FF gives RGB(255, 0, 255) in both
    // languages.
    if (value >> 24) std::snprintf(text, sizeof text, "%s%08X", hexPrefix, value);
    else std::snprintf(text, sizeof text, "RGB(%u, %u, %u)", value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
    return text;
}
std::string RopText(int32_t value, const char *hexPrefix) {
    char text[24];
    std::snprintf(text, sizeof text, "%s%08X", hexPrefix, static_cast<uint32_t>(value));
    return text;
}
std::string CText(const RopArg &arg) { return RopText(arg.value, "0x"); }
std::string VbText(const RopArg &arg) { return RopText(arg.value, "&H"); }
std::string CText(const ColourArg &arg) { return ColourText(arg.value, "0x"); }
std::string VbText(const ColourArg &arg) { return ColourText(arg.value, "&H"); }
std::string CText(const char *text) {
    std::string out = "\"";
    // C escapes a quote and a backslash with a backslash.
    for (const char *c = text; *c; ++c) out += (*c == '"' || *c == '\\') ? std::string("\\") + *c : std::string(1, *c);
    return out + "\"";
}
std::string VbText(const char *text) {
    std::string out = "\"";
    // VB doubles a quote and has no escape for a backslash, which stays as it is.
    for (const char *c = text; *c; ++c) out += *c == '"' ? std::string("\"\"") : std::string(1, *c);
    return out + "\"";
}
template <class T>
std::string CText(const RefArg<T> &arg) { return std::string("&") + arg.name; }
// C needs the address operator; VB names the variable, as for an argument passed by reference.
template <class T>
std::string VbText(const RefArg<T> &arg) { return arg.name; }

// Value is the counterpart of CText and VbText: it unwraps the same argument object for the
// export. An argument type needs all three overloads to pass through CallExport.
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
int32_t CallExport(CallText *call, const std::string &name, Function function, const Args &...args) {
    // The text is written before the call is made, so it is there even when the export fails. The
    // braced lists expand from left to right, which keeps the printed arguments in the order they
    // are passed.
    if (call) {
        call->c = name + "(" + Joined({CText(args)...}) + ");";
        call->vb = "result = " + name + "(" + Joined({VbText(args)...}) + ")";
    }
    return static_cast<int32_t>(function(Value(args)...));
}

}  // namespace

// What an effect's call is made from: the values given, the two DCs, the
// pictures' sizes and the centre and square the turning effects take.
struct ApplyContext {
    // Held by reference: a context serves within the function that built it and must not be kept.
    const Values &v;
    DcArg d, s;
    int32_t w, h, sw, sh;  // destination and source sizes
    int32_t cx, cy;        // the centre point
    int32_t side, squareX, squareY;  // the largest square centred in the source
    // Null when no source text is wanted; Setup and CallExport both test it.
    CallText *call;
    // Null when RunWhole builds the context, so Blit tests the pointer before it looks at
    // `placed`.
    const Layout *layout = nullptr;

    // A statement that prepares the call, in VB and in C.
    void Setup(const std::string &vb, const std::string &c) const {
        // Statements are kept in the order of the calls, so a callback must declare before it
        // assigns. An empty text skips that language: "Dim hFont As Long" has no C counterpart
        // because the C statement declares and assigns at once.
        if (!call) return;
        if (!vb.empty()) call->vbSetup.push_back(vb);
        if (!c.empty()) call->cSetup.push_back(c);
    }
    template <class Function, class... Args>
    int32_t Call(const std::string &name, Function function, const Args &...args) const {
        return CallExport(call, name, function, args...);
    }
    // An effect that opens with the ten blit parameters: the whole source
    // stretched over the whole destination.
    template <class Function, class... Rest>
    int32_t Blit(const std::string &name, Function function, const Rest &...rest) const {
        // A placed layout puts the source at (atX, atY) at its own size, with no stretching;
        // otherwise the destination rectangle is the full w x h. Both sizes are given so that the
        // export can stretch.
        if (layout && layout->placed) return Call(name, function, d, layout->atX, layout->atY, sw, sh, s, 0, 0, sw, sh, rest...);
        return Call(name, function, d, 0, 0, w, h, s, 0, 0, sw, sh, rest...);
    }
};

namespace {

#if defined(_WIN32)
#define KO_PICTURE_LIMIT_TEXT "Windows made"
#else
#define KO_PICTURE_LIMIT_TEXT "the device layer makes"
#endif

// The text effects draw with a bold DejaVu Sans a sixth of the picture high.
template <class Draw>
int32_t WithFont(const ApplyContext &x, Draw draw) {
    // The default size is h / 6 but at least 8: a picture 600 high gets 100, one 30 high gets 8.
    // The height is passed negated because CreateFont then takes it as the character height and
    // not the cell height.
    const int32_t size = x.v.Integer("size", std::max(8, x.h / 6));
    HFONT font = CreateFontA(-size, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "DejaVu Sans");
    x.Setup("Dim hFont As Long", "");
    // VB gets the numbers behind the C names: 700 is FW_BOLD and 1 is DEFAULT_CHARSET. These two
    // texts repeat the CreateFontA call above by hand, so a change to one belongs in the other.
    x.Setup("hFont = CreateFont(" + std::to_string(-size) + ", 0, 0, 0, 700, 0, 0, 0, 1, 0, 0, 0, 0, \"DejaVu Sans\")",
            "HFONT hFont = CreateFontA(" + std::to_string(-size) +
                ", 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, \"DejaVu Sans\");");
    // `draw` receives the top line, by default two fifths down: 240 for a height of 600. It must
    // not leave the font selected in a DC, because the font is deleted next.
    const int32_t result = draw(font, x.v.Integer("y", x.h * 2 / 5));
    DeleteObject(font);
    return result;
}

int32_t DrawTextCall(const ApplyContext &x) {
    return WithFont(x, [&](HFONT font, int32_t top) {
        // The converted text is held in a named string so that the pointer from c_str() stays
        // valid during the call.
        const std::string text = AnsiText(x.v.Raw("text"));
        return x.Call("koDrawText", ::koDrawText, x.d, x.v.Integer("x"), top, x.w, x.h, text.c_str(),
                      ColourArg{x.v.Colour("textColor")}, FontArg{font}, x.v.Integer("alpha"), 0);
    });
}

int32_t TextCall(const ApplyContext &x) {
    return WithFont(x, [&](HFONT font, int32_t top) {
        const std::string text = AnsiText(x.v.Raw("text"));
        // koText has no font argument, so the font travels in the DC; koDrawText is handed its
        // font instead. The previous object is remembered for the way out.
        const HGDIOBJ previous = SelectObject(x.d.dc, font);
        SetBkMode(x.d.dc, TRANSPARENT);
        x.Setup("SelectObject picDest.hDC, hFont: SetBkMode picDest.hDC, 1",
                "SelectObject(hdcDest, hFont); SetBkMode(hdcDest, TRANSPARENT);");
        const int32_t result = x.Call("koText", ::koText, x.d, x.v.Integer("x"), top, text.c_str(),
                                      ColourArg{x.v.Colour("textColor")}, x.v.Integer("align"), 0);
        // WithFont deletes the font after this returns, and GDI does not delete a font still
        // selected in a DC, so the old one goes back first.
        SelectObject(x.d.dc, previous);
        return result;
    });
}

// koRender works on the source's square scaled: at the largest scales a
// large picture's square passes what the platform makes a picture of, and
// the failure says so.
int32_t RenderCall(const ApplyContext &x) {
    const double scale = x.v.Real("scale");
    const int32_t result = x.Call("koRender", ::koRender, x.d, x.cx, x.cy, x.s, x.squareX, x.squareY, x.side, x.side,
                                  x.v.Integer("alpha"), x.v.Real("angle"), scale, ColourArg{x.v.Colour("keyColor")}, 0);
    // Computed in 64 bits, at four bytes a pixel. A side of 4000 at scale 4 gives 16000, or 976
    // MiB.
    const auto scaled = static_cast<int64_t>(x.side * scale);
    const int64_t mebibytes = scaled * scaled * 4 >> 20;
    // The limit of 256 MiB is reached at a scaled side of 8192. A failure below it returns 0 and
    // gets the caller's general message, since size is then not blamed.
    if (!result && mebibytes >= 256)
        throw Failure("koRender failed: its square scaled by " + x.v.Raw("scale") + " needs pictures of " +
                      std::to_string(scaled) + " x " + std::to_string(scaled) + " pixels (" +
                      std::to_string(mebibytes) + " MiB each), more than " KO_PICTURE_LIMIT_TEXT "; give a smaller --scale");
    return result;
}

int32_t ScrollCall(const ApplyContext &x) {
    // These locals are what the export reads through the RefArg pointers below, and the Setup
    // texts print the same numbers, so the printed source makes the same call.
    const POINT offset{x.v.Integer("dx"), x.v.Integer("dy")};
    const RECT rect{0, 0, x.w, x.h};
    x.Setup("Dim lpOffset As KoPoint, lpRect As KoRect", "");
    x.Setup("lpOffset.x = " + std::to_string(offset.x) + ": lpOffset.y = " + std::to_string(offset.y),
            "POINT lpOffset = {" + std::to_string(offset.x) + ", " + std::to_string(offset.y) + "};");
    x.Setup("lpRect.Left = 0: lpRect.Top = 0: lpRect.Right = " + std::to_string(x.w) + ": lpRect.Bottom = " +
                std::to_string(x.h),
            "RECT lpRect = {0, 0, " + std::to_string(x.w) + ", " + std::to_string(x.h) + "};");
    // The names given here must match the variables declared by the Setup statements above.
    return x.Call("koScroll", ::koScroll, x.d, 0, 0, RefArg<POINT>{&offset, "lpOffset"}, RefArg<RECT>{&rect, "lpRect"}, 0);
}

// Natively, the source shown on the device layer's virtual screen, the
// cursor in its middle; on Windows, the real screen as it is.
#if defined(_WIN32)
constexpr const char *kScreenShotSummary = "the screen as it is, captured with the cursor, in the picture's size";
#else
constexpr const char *kScreenShotSummary = "the picture shown on the virtual screen, captured with the cursor";
#endif
int32_t ScreenShotCall(const ApplyContext &x) {
#if !defined(_WIN32)
    // The virtual screen has to take the source's size before anything is drawn on it; the blit
    // and the cursor position below both rely on that size.
    if (!KoDeviceSetScreenSize(x.sw, x.sh)) throw Failure("the picture is too large for the screen");
    HDC screen = GetDC(nullptr);
    // The capture reads the screen and not the source DC, so the picture must be on the screen
    // before koScreenShot runs.
    BitBlt(screen, 0, 0, x.sw, x.sh, x.s.dc, 0, 0, SRCCOPY);
    ReleaseDC(nullptr, screen);
    SetCursorPos(x.sw / 2, x.sh / 2);
#endif
    // The stretch mode belongs to the destination DC and must be set before the capture; the 4 in
    // the VB text is HALFTONE.
    SetStretchBltMode(x.d.dc, HALFTONE);
    x.Setup("SetStretchBltMode picDest.hDC, 4", "SetStretchBltMode(hdcDest, HALFTONE);");
    return x.Call("koScreenShot", ::koScreenShot, x.d, 0, 0, x.w, x.h, x.v.Integer("showCursor"), 0);
}

// An entry gives the name, the export, a summary, the parameters, then one parameter's name with a
// list of values for it (both empty where there is none), and the callback. Callbacks look
// parameters up by text: a name that differs from the entry's list still compiles and reads as 0,
// so the two must be kept the same. Defaults are texts too and go through the same parsers as
// given values.
std::vector<Effect> MakeEffects() {
    std::vector<Effect> effects = {
        {"brightness", "koBrightness", "adds an amount to every channel",
         {Int("amount", -255, 255, "40", "added to each channel")}, "amount", {"-128", "-64", "64", "128"},
         [](const ApplyContext &x) { return x.Blit("koBrightness", ::koBrightness, x.v.Integer("amount"), 0); }},
        {"ambientlight", "koAmbientLight", "adds a light colour at an intensity",
         {Colour("lightColor", "#FFC080", "the light"), Int("intensity", 0, 255, "128", "strength of the light")},
         "intensity", {"64", "128", "192", "255"},
         [](const ApplyContext &x) { return x.Blit("koAmbientLight", ::koAmbientLight, ColourArg{x.v.Colour("lightColor")}, x.v.Integer("intensity"), 0); }},
        {"hue", "koHue", "adds or subtracts a colour of the hue wheel",
         {Real("hueShift", -1, 1, "0.25", "fraction of the wheel; negative subtracts")}, "hueShift",
         {"-0.5", "-0.1", "0.1", "0.5"},
         [](const ApplyContext &x) { return x.Blit("koHue", ::koHue, x.v.Real("hueShift"), 0); }},
        {"inversion", "koInversion", "every channel becomes its distance from a level",
         {Int("level", 0, 255, "128", "the level")}, "level", {"0", "64", "192", "255"},
         [](const ApplyContext &x) { return x.Blit("koInversion", ::koInversion, x.v.Integer("level"), 0); }},
        {"greyscale", "koGreyscale", "the mean of the three channels", {}, "", {},
         [](const ApplyContext &x) { return x.Blit("koGreyscale", ::koGreyscale, 0); }},
        {"invert", "koInvert", "the negative", {}, "", {},
         [](const ApplyContext &x) { return x.Blit("koInvert", ::koInvert, 0); }},
        {"saturation", "koSaturation", "mixes each channel with the grey",
         {Int("saturation", 0, 255, "64", "0 grey .. 255 unchanged")}, "saturation", {"0", "64", "128", "192"},
         [](const ApplyContext &x) { return x.Blit("koSaturation", ::koSaturation, x.v.Integer("saturation"), 0); }},
        {"tone", "koTone", "mixes every channel toward a tone colour",
         {Colour("toneColor", "#704214", "the tone"), Int("level", 0, 255, "128", "0 unchanged .. 255 the tone")},
         "level", {"64", "128", "192", "255"},
         [](const ApplyContext &x) { return x.Blit("koTone", ::koTone, ColourArg{x.v.Colour("toneColor")}, x.v.Integer("level"), 0); }},
        {"reducecolors", "koReduceColors", "rounds channels down to multiples of amount + 1",
         {Int("amount", 0, INT_MAX, "63", "step - 1; 255 or more: black")}, "amount", {"15", "31", "63", "127"},
         [](const ApplyContext &x) { return x.Blit("koReduceColors", ::koReduceColors, x.v.Integer("amount"), 0); }},
        {"gamma", "koGamma", "applies 255 * (v / 255)^(1 / gamma)", {Real("gamma", 0, 10, "2.2", "0 .. 10")},
         "gamma", {"0.5", "1.5", "2.2", "3"},
         [](const ApplyContext &x) { return x.Blit("koGamma", ::koGamma, x.v.Real("gamma"), 0); }},
        {"replacecolor", "koReplaceColor", "replaces one exact colour",
         {Colour("oldColor", "#FF00FF", "colour to replace"), Colour("newColor", "#00C000", "its replacement")}, "", {},
         [](const ApplyContext &x) { return x.Blit("koReplaceColor", ::koReplaceColor, ColourArg{x.v.Colour("oldColor")}, ColourArg{x.v.Colour("newColor")}, 0); }},
        {"replacecolors", "koReplaceColors", "replaces colours near one colour",
         {Colour("oldColor", "#FF00FF", "colour to replace"), Colour("newColor", "#00C000", "its replacement"),
          Int("tolerance", 0, 255, "60", "channels closer than this match")},
         "tolerance", {"20", "60", "120", "200"},
         [](const ApplyContext &x) { return x.Blit("koReplaceColors", ::koReplaceColors, ColourArg{x.v.Colour("oldColor")}, ColourArg{x.v.Colour("newColor")}, x.v.Integer("tolerance"), 0); }},
        {"blur", "koBlur", "a 3 x 3 mean carried along the scan", {}, "", {},
         [](const ApplyContext &x) { return x.Blit("koBlur", ::koBlur, 0); }},
        {"antialias", "koAntiAlias", "a centre-weighted five-point mean of the source over the destination", {}, "",
         {},
         [](const ApplyContext &x) { return x.Blit("koAntiAlias", ::koAntiAlias, 0); }},
        {"emboss", "koEmboss", "grey relief from the upper-right neighbour",
         {Real("depth", 0, 4, "1", "0 .. 4")}, "depth", {"0.5", "1", "2", "4"},
         [](const ApplyContext &x) { return x.Blit("koEmboss", ::koEmboss, x.v.Real("depth"), 0); }},
        {"engrave", "koEngrave", "emboss with the opposite sign", {Real("depth", 0, 4, "1", "0 .. 4")}, "depth",
         {"0.5", "1", "2", "4"},
         [](const ApplyContext &x) { return x.Blit("koEngrave", ::koEngrave, x.v.Real("depth"), 0); }},
        {"relief", "koRelief", "each pixel minus the one two up and two right, plus grey", {}, "", {},
         [](const ApplyContext &x) { return x.Blit("koRelief", ::koRelief, 0); }},
        {"mosaic", "koMosaic", "square blocks from the bottom-left corner",
         {Int("blockSize", 1, INT_MAX, "8", "side of a block")}, "blockSize", {"2", "4", "12", "24"},
         [](const ApplyContext &x) { return x.Blit("koMosaic", ::koMosaic, x.v.Integer("blockSize"), 0); }},
        {"transparentblt", "koTransparentBlt", "the source over the destination, key colour transparent",
         {kKey}, "", {},
         [](const ApplyContext &x) { return x.Blit("koTransparentBlt", ::koTransparentBlt, ColourArg{x.v.Colour("keyColor")}); }},
        {"semitransparentblt", "koSemitransparentBlt", "key-coloured source pixels made partly transparent",
         {kKey, Int("transparency", 0, 255, "128", "0 keeps the key colour .. 255 transparent")}, "transparency",
         {"0", "96", "192", "255"},
         [](const ApplyContext &x) { return x.Blit("koSemitransparentBlt", ::koSemitransparentBlt, ColourArg{x.v.Colour("keyColor")}, x.v.Integer("transparency")); }},
        {"alphablend", "koAlphaBlend", "the source over the destination with an opacity",
         {Int("alpha", 0, 255, "128", "opacity of the source"), Colour("keyColor", "-1", "transparent colour (-1: none)")},
         "alpha", {"32", "96", "160", "224"},
         [](const ApplyContext &x) { return x.Blit("koAlphaBlend", ::koAlphaBlend, x.v.Integer("alpha"), ColourArg{x.v.Colour("keyColor")}, 0); }},
        {"rotate", "koRotate", "a square of the source turned about its centre",
         {Real("angle", -360, 360, "30", "degrees, clockwise"), Colour("keyColor", "-1", "transparent colour (-1: none)"),
          kCentreX, kCentreY},
         "angle", {"-45", "15", "90", "180"},
         [](const ApplyContext &x) { return x.Call("koRotate", ::koRotate, x.d, x.cx, x.cy, x.s, x.squareX, x.squareY, x.side, x.side, x.v.Real("angle"), ColourArg{x.v.Colour("keyColor")}, 0); }},
        {"render", "koRender", "a square of the source scaled, turned and blended",
         {Int("alpha", 0, 255, "200", "opacity"), Real("angle", -360, 360, "30", "degrees, clockwise"),
          Real("scale", 0, 4, "0.75", "0 .. 4"), Colour("keyColor", "-1", "transparent colour (-1: none)"), kCentreX,
          kCentreY},
         "scale", {"0.25", "0.5", "0.75", "1"},
         RenderCall},
        {"zoom", "koZoom", "the source scaled about a centre point",
         {Real("factor", 0, 16, "1.5", "0 .. 16"), Colour("keyColor", "-1", "transparent colour (-1: none)"), kCentreX,
          kCentreY},
         "factor", {"0.5", "0.75", "1.5", "2"},
         [](const ApplyContext &x) { return x.Call("koZoom", ::koZoom, x.d, x.cx, x.cy, x.s, 0, 0, x.sw, x.sh, x.v.Real("factor"), ColourArg{x.v.Colour("keyColor")}, 0); }},
        {"gridelines", "koGridelines", "grid lines mixed over the picture",
         {Colour("lineColor", "#000000", "colour of the lines"), Int("transparency", 0, 255, "96", "0 solid .. 255 none"),
          Int("spacing", INT_MIN, INT_MAX, "15", "pixels between lines")},
         "spacing", {"0", "3", "7", "31"},
         [](const ApplyContext &x) { return x.Blit("koGridelines", ::koGridelines, ColourArg{x.v.Colour("lineColor")}, x.v.Integer("transparency"), x.v.Integer("spacing"), 0); }},
        {"scanlines", "koScanlines", "row and/or column lines mixed over the picture",
         {Colour("lineColor", "#000000", "colour of the lines"), Int("transparency", 0, 255, "128", "0 solid .. 255 none"),
          Int("spacing", INT_MIN, INT_MAX, "1", "pixels between lines"), Flag("horizontalLines", "1", "row lines"),
          Flag("verticalLines", "0", "column lines")},
         "spacing", {"1", "2", "4", "8"},
         [](const ApplyContext &x) { return x.Blit("koScanlines", ::koScanlines, ColourArg{x.v.Colour("lineColor")}, x.v.Integer("transparency"), x.v.Integer("spacing"), x.v.Integer("horizontalLines"), x.v.Integer("verticalLines"), 0); }},
        {"light", "koLight", "a disc of light on the picture",
         {Colour("lightColor", "#FFFFE0", "the light"), Int("radius", 0, INT_MAX, "auto", "default: a third of the picture"),
          Int("intensity", 0, 255, "200", "at the centre"), Int("amount", 0, 255, "20", "used by modes 1 to 4"),
          Int("mode", 0, 4, "0", "formula 0 .. 4"), kCentreX, kCentreY},
         "mode", {"0", "1", "2", "3", "4"},
         [](const ApplyContext &x) { return x.Call("koLight", ::koLight, x.d, x.cx, x.cy, ColourArg{x.v.Colour("lightColor")}, x.v.Integer("radius", std::min(x.w, x.h) / 3), x.v.Integer("intensity"), x.v.Integer("amount"), x.v.Integer("mode")); }},
        {"drawtext", "koDrawText", "a line of text blended over the picture",
         {Text("text", "Blended text", "the line"), Colour("textColor", "#FFFF40", "colour of the glyphs"),
          Int("alpha", 0, 255, "192", "opacity"), Int("size", 1, 400, "auto", "font height in pixels (default: a sixth)"),
          Int("x", INT_MIN, INT_MAX, "10", "left"), Int("y", INT_MIN, INT_MAX, "auto", "top (default: 40% down)")},
         "alpha", {"64", "128", "192", "255"},
         DrawTextCall},
        {"text", "koText", "a line of text drawn on the picture",
         {Text("text", "Plain text", "the line"), Colour("textColor", "#FFFF40", "colour"),
          Int("align", 0, 31, "0", "TA_ flags: 0 left/top, 2 right, 6 centre, 8 bottom, 24 baseline"),
          Int("x", INT_MIN, INT_MAX, "10", "reference point x"), Int("y", INT_MIN, INT_MAX, "auto", "reference point y (default: 40% down)")},
         "", {},
         TextCall},
        {"scroll", "koScroll", "moves the picture within itself",
         {Int("dx", INT_MIN, INT_MAX, "0", "offset x"), Int("dy", INT_MIN, INT_MAX, "24", "offset y")}, "dy",
         {"8", "24", "-24"},
         ScrollCall},
        {"bitblt", "koBitBlt", "a plain blit of the source with a raster operation",
         {Code("rop", "0x00660046", "raster operation, decimal or 0x hexadecimal (default SRCINVERT)")}, "", {},
         [](const ApplyContext &x) { return x.Call("koBitBlt", ::koBitBlt, x.d, 0, 0, x.w, x.h, x.s, 0, 0, RopArg{x.v.Integer("rop")}); }},
        {"stretchblt", "koStretchBlt", "a stretching blit of the source with a raster operation",
         {Code("rop", "0x00330008", "raster operation, decimal or 0x hexadecimal (default NOTSRCCOPY)")}, "", {},
         [](const ApplyContext &x) { return x.Blit("koStretchBlt", ::koStretchBlt, RopArg{x.v.Integer("rop")}); }},
        {"screenshot", "koScreenShot", kScreenShotSummary,
         {Flag("showCursor", "1", "draw the cursor")}, "", {},
         ScreenShotCall},
    };
    // The flags are set by name after the table is built, so a renamed effect has to be renamed
    // here as well, and in kBandTable; RunWhole also looks for "render" by name.
    for (Effect &effect : effects) {
        for (const char *name : {"antialias", "transparentblt", "semitransparentblt", "alphablend", "rotate", "render", "zoom"})
            if (effect.name == name) effect.overlays = true;
        for (const char *name : {"transparentblt", "semitransparentblt", "alphablend", "rotate", "render", "zoom",
                                 "bitblt", "stretchblt", "scroll", "screenshot"})
            if (effect.name == name) effect.geometric = true;
        // Apply tests this flag before it takes the RunWhole path.
        effect.turns = effect.name == "rotate" || effect.name == "render";
        for (const char *name : {"antialias", "transparentblt", "semitransparentblt", "alphablend"})
            if (effect.name == name) effect.stretches = true;
    }
    return effects;
}

// The effects that stream, and the rows around a band each needs.  The
// tonal effects and the blits of a picture onto itself at its own size take
// a pixel from the same pixel; the five-point mean looks one row up and
// down, emboss and engrave one row up, relief two rows down; mosaic's blocks
// stand on the bottom row, the lines of a grid start at the top row.  The
// blur carries its results down the picture and the others place what they
// draw in the whole picture: they take it whole.
struct BandTableRow {
    // Matched against Effect::name by BandRuleOf, so the spelling must be the table's own.
    const char *effect;
    // Extra source rows that RunInBands supplies beyond a band's edges so that its outer rows come
    // out as in the whole picture; what the effect draws on those extra rows is dropped.
    int above, below;
    const char *stepParam;  // the parameter whose blocks or lines a band keeps whole
    // Puts the short band at the top instead of the bottom. With blocks of 8, bands of 16 and a
    // height of 100, the first band has 4 rows and the rest 16, so block edges still count from
    // the bottom row.
    bool fromBottom;
};
// Effects without a row here, such as blur, light, text, zoom, scroll and the turning ones, get
// the default BandRule.
constexpr BandTableRow kBandTable[] = {
    {"brightness", 0, 0, nullptr, false},   {"ambientlight", 0, 0, nullptr, false},
    {"hue", 0, 0, nullptr, false},          {"inversion", 0, 0, nullptr, false},
    {"greyscale", 0, 0, nullptr, false},    {"invert", 0, 0, nullptr, false},
    {"saturation", 0, 0, nullptr, false},   {"tone", 0, 0, nullptr, false},
    {"reducecolors", 0, 0, nullptr, false}, {"gamma", 0, 0, nullptr, false},
    {"replacecolor", 0, 0, nullptr, false}, {"replacecolors", 0, 0, nullptr, false},
    {"antialias", 1, 1, nullptr, false},    {"emboss", 1, 0, nullptr, false},
    {"engrave", 1, 0, nullptr, false},      {"relief", 0, 2, nullptr, false},
    {"mosaic", 0, 0, "blockSize", true},    {"transparentblt", 0, 0, nullptr, false},
    {"semitransparentblt", 0, 0, nullptr, false}, {"alphablend", 0, 0, nullptr, false},
    {"bitblt", 0, 0, nullptr, false},       {"stretchblt", 0, 0, nullptr, false},
    {"gridelines", 0, 0, "spacing", false}, {"scanlines", 0, 0, "spacing", false},
};

}  // namespace

// The rule depends on the values as well as the effect, because a block size or line spacing sets
// the step. RunInBands rounds its band height up to a multiple of that step, so a period is not
// cut in two.
BandRule BandRuleOf(const Effect &effect, const std::map<std::string, std::string> &given) {
    for (const BandTableRow &row : kBandTable) {
        if (effect.name != row.effect) continue;
        BandRule rule{true, row.above, row.below, 1, row.fromBottom};
        if (!row.stepParam) return rule;
        const int32_t value = Values(effect, given).Integer(row.stepParam);
        if (std::string(row.stepParam) == "blockSize") {
            // The step is used as a divisor in RunInBands, so it must not be 0 or negative.
            rule.step = std::max(1, value);  // blocks of at least one pixel
        } else {
            // The lines' period, spacing + 1 wrapping in 32 bits, within 1 to 255.
            const int32_t period = static_cast<int32_t>(static_cast<uint32_t>(value) + 1u);
            // Spacing 15 gives 16 and 300 gives 255. Spacing -1 gives 0, and INT_MAX wraps to
            // INT_MIN; both become 1. The sum is done unsigned because signed overflow is
            // undefined.
            rule.step = std::clamp(period, 1, 255);
        }
        return rule;
    }
    return {};
}

const std::vector<Effect> &Effects() {
    // Built on the first call, once even if threads meet here, and constant afterwards. FindEffect
    // relies on that when it returns a pointer to an element.
    static const std::vector<Effect> effects = MakeEffects();
    return effects;
}

// Accepts the short name or the export's name in any letter case, and returns null when neither
// matches. The short name is compared as stored, so table names must be lower case.
const Effect *FindEffect(const std::string &name) {
    const std::string wanted = Lower(name);
    for (const Effect &effect : Effects())
        if (effect.name == wanted || Lower(effect.exportName) == wanted) return &effect;
    return nullptr;
}

std::string Range(const Param &param) {
    // The 32-bit limits are shown by name because "%g" keeps six digits and would print 2147483647
    // as 2.14748e+09.
    auto number = [](double v) {
        if (v <= -2147483648.0) return std::string("INT_MIN");
        if (v >= 2147483647.0) return std::string("INT_MAX");
        char text[32];
        std::snprintf(text, sizeof text, "%g", v);
        return std::string(text);
    };
    // The upper limit of a code is above INT_MAX, and `number` would show it as "INT_MAX".
    if (param.hex) return number(param.low) + "..0xFFFFFFFF";
    return number(param.low) + ".." + number(param.high);
}

uint32_t RgbOf(const std::string &text, const std::string &what) {
    uint32_t colour = 0;
    // A plain colour is wanted here, so a value with its high byte set is refused, -1 included,
    // although ParseColour accepts it.
    if (!ParseColour(text, colour) || colour > 0x00FFFFFF)
        throw Failure(what + ": '" + text + "' is not a colour (#RRGGBB, r,g,b, a CSS name or a number)");
    // Swaps red and blue to go from COLORREF to 0xRRGGBB: "#FF8000" parses to 0x000080FF and
    // returns as 0x00FF8000.
    return (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
}

// Returns quietly for a good value and throws a Failure that names the effect and parameter for a
// bad one. It stores nothing; Values parses the text again later.
void CheckValue(const Effect &effect, const Param &param, const std::string &value) {
    const std::string where = effect.name + " --" + param.name + ": ";
    int64_t integer;
    double real;
    uint32_t colour;
    switch (param.kind) {
    case K::Integer:
    case K::Flag:
        // "auto" is accepted just where it is the default, that is, where the callback has a
        // fallback ready.
        if (value == "auto" && param.value == "auto") return;
        if (!ParseInteger(value, integer, param.hex))
            throw Failure(where + "'" + value + "' is not " + (param.hex ? "an integer or a raster operation's name" : "a decimal integer"));
        // Goes up to UINT32_MAX because codes are unsigned; for ordinary integers the parameter's
        // own range below is narrower. Values::Integer keeps 32 bits, so a larger number must stop
        // here.
        if (integer < INT32_MIN || integer > static_cast<int64_t>(UINT32_MAX))
            throw Failure(where + value + " does not fit in 32 bits");
        if (integer < param.low || integer > param.high) throw Failure(where + value + " is outside " + Range(param));
        return;
    case K::Real:
        if (!ParseReal(value, real)) throw Failure(where + "'" + value + "' is not a number");
        // Written as "not inside" rather than "outside" because comparisons with NaN are false:
        // "nan" parses as a number and is refused here.
        if (!(real >= param.low && real <= param.high)) throw Failure(where + value + " is outside " + Range(param));
        return;
    case K::Colour:
        if (!ParseColour(value, colour)) throw Failure(where + "'" + value + "' is not a colour (#RRGGBB, r,g,b, a CSS name or a number)");
        return;
    case K::Text: return;
    }
}

namespace {

// Runs the effect.  A source given up (`owned`) is drawn on where it was
// read, as both the source and the destination of the call: every effect
// reads what it needs before it writes, so this gives what a separate copy
// gives, without a second picture.  A kept source is drawn from a copy, onto
// another copy of it (or of `over`), which is handed back.
Picture Run(const Effect &effect, const std::map<std::string, std::string> &given, const Picture &source,
            Picture *owned, const Picture *over, CallText *call, const Layout &layout = {}) {
    const Values v(effect, given);
    // The result takes the size of `over` when there is one. The sizes are copied out now because
    // `source` may be the very picture that `owned` points to, which is emptied at the end.
    const int32_t w = over ? over->width : source.width, h = over ? over->height : source.height;
    const int32_t sw = source.width, sh = source.height;
    std::optional<PixelBuffer> copy;
    // `source` is const and the call needs a DC on its pixels, so a kept source is duplicated
    // first.
    if (!owned) copy.emplace(source.pixels);
    PixelBuffer &src = owned ? owned->pixels : *copy;
    Picture result;
    result.width = w;
    result.height = h;
    // With `over` the destination is a copy of another picture, so the source's buffer cannot
    // serve as both.
    const bool inPlace = owned && !over;
    // The destination starts as a full picture and not blank: pixels the effect leaves alone, such
    // as those under a transparent key colour, show what is beneath.
    if (!inPlace) result.pixels = over ? over->pixels : src;
    PixelBuffer &dest = inPlace ? src : result.pixels;
    // The turning effects take a square: the largest one centred in the picture.
    const int32_t side = std::min(sw, sh);
    // Setup appends, so statements left from an earlier call are cleared first.
    if (call) *call = CallText{};
    // The centre defaults to the middle of the destination, while the square is taken from the
    // source: 640 x 480 gives a side of 480 at (80, 0).
    const ApplyContext context{v, DcArg{dest.Dc(), "hdcDest", "picDest.hDC"},
                               DcArg{src.Dc(), "hdcSrc", "picSrc.hDC"}, w, h, sw, sh, v.Integer("xCenter", w / 2),
                               v.Integer("yCenter", h / 2), side, (sw - side) / 2, (sh - side) / 2, call, &layout};
    if (!effect.call(context)) throw Failure(effect.exportName + " failed");
    // In place, `dest` was the source's own buffer, so the drawn pixels are moved out before that
    // buffer is reset below.
    if (inPlace) result.pixels = std::move(src);
    src = PixelBuffer{};
    // Resets the width and height along with the pixels, so the caller is not left with a size
    // that has no pixels behind it.
    if (owned) *owned = Picture{};
    result.pixels.FinishDrawing();
    return result;
}

// The whole picture turned: padded to a square of odd side whose centre
// pixel is the picture's middle (the export's pivot), the square turned (and
// scaled) onto a canvas as large as the turned picture, both in the
// background colour.
Picture RunWhole(const Effect &effect, const std::map<std::string, std::string> &given, const Picture &source,
                 uint32_t background) {
    const Values v(effect, given);
    const int64_t w = source.width, h = source.height;
    // The diagonal is the least side that holds the picture at any angle; two pixels of margin are
    // added, then one more if the side is even, so that a middle pixel exists. For 640 x 480 that
    // is 800, 802, then 803.
    int64_t side = static_cast<int64_t>(std::ceil(std::hypot(static_cast<double>(w), static_cast<double>(h)))) + 2;
    side += side % 2 == 0;
    // Checked in 64 bits before the square is allocated.
    if (side * side > kMostPixels)
        throw Failure("the whole picture turned needs a square of " + std::to_string(side) + " x " +
                      std::to_string(side) + " pixels, more than the tool takes (give --keep-size)");
    Picture padded(static_cast<int>(side), static_cast<int>(side));
    // (a, b) is the picture's middle pixel and `pivot` the square's. For 640 x 480 in 803 they are
    // (319, 239) and 401, so the picture starts at column 82 and row 162 and its middle falls on
    // the pivot.
    const int64_t a = (w - 1) / 2, b = (h - 1) / 2, pivot = side / 2;
    // The background written only where the picture is not: each pixel once.
    uint32_t *square = padded.pixels.data();
    const int64_t above = pivot - b, before = pivot - a;
    std::fill_n(square, above * side, background);
    for (int64_t y = 0; y < h; ++y) {
        uint32_t *row = square + (above + y) * side;
        std::fill_n(row, before, background);
        std::copy_n(source.pixels.data() + y * w, w, row + before);
        std::fill_n(row + before + w, side - before - w, background);
    }
    std::fill_n(square + (above + h) * side, (side - above - h) * side, background);
    // The canvas: the turned picture's pixel centres about the pivot.
    const double scale = effect.name == "render" ? v.Real("scale") : 1.0;
    // The scaled side is cut to whole pixels and the ratio taken from that, not from the scale
    // asked for: 803 at 0.75 is 602, a ratio just under 0.75. The canvas bounds below use this
    // ratio.
    const int64_t n = static_cast<int64_t>(static_cast<double>(side) * scale);
    const double ratio = static_cast<double>(n) / static_cast<double>(side);
    const double angle = v.Real("angle") * std::numbers::pi / 180.0, c = std::cos(angle), s = std::sin(angle);
    double left = 0, right = 0, top = 0, bottom = 0;
    // Goes through the picture's four corner pixels as offsets from the pivot, for 640 x 480 -319
    // and 320 across, -239 and 240 down. The padding is left out, so the canvas fits the picture
    // and not the square.
    for (const double u : {-static_cast<double>(a), static_cast<double>(w - 1 - a)})
        for (const double t : {-static_cast<double>(b), static_cast<double>(h - 1 - b)}) {
            // Rows grow downwards, so a positive angle turns clockwise. At 90 degrees x is -t and
            // y is u: x runs from -240 to 239 and y from -319 to 320.
            const double x = (u * c - t * s) * ratio, y = (u * s + t * c) * ratio;
            left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
        }
    // Rounding also absorbs the tiny remainder cos leaves at 90 degrees. The bounds are pixel
    // centres, hence the + 1 in the sizes: the example gives 480 x 640.
    const int64_t x0 = std::lround(left), y0 = std::lround(top);
    const int64_t width = std::max<int64_t>(1, std::lround(right) - x0 + 1), height = std::max<int64_t>(1, std::lround(bottom) - y0 + 1);
    if (width * height > kMostPixels)
        throw Failure("the whole picture turned is " + std::to_string(width) + " x " + std::to_string(height) +
                      " pixels, more than the tool takes (give --keep-size)");
    Picture canvas(static_cast<int>(width), static_cast<int>(height));
    // The turned picture leaves the canvas's corners uncovered unless the angle is a quarter turn,
    // so the background goes down first.
    canvas.pixels.fill(background);
    // The pivot lands on (xCenter, yCenter) for an odd side, a row lower for an even one.
    const int32_t cx = static_cast<int32_t>(-x0), cy = static_cast<int32_t>(-y0 + (n % 2 == 0 ? 1 : 0));
    const int32_t sideArg = static_cast<int32_t>(side);
    // The source is the entire padded square, so its corner is (0, 0). No call text is recorded
    // and the layout stays null.
    const ApplyContext context{v, DcArg{canvas.pixels.Dc(), "hdcDest", "picDest.hDC"},
                               DcArg{padded.pixels.Dc(), "hdcSrc", "picSrc.hDC"}, canvas.width, canvas.height,
                               sideArg, sideArg, cx, cy, sideArg, 0, 0, nullptr};
    if (!effect.call(context)) throw Failure(effect.exportName + " failed");
    canvas.pixels.FinishDrawing();
    return canvas;
}

}  // namespace

// Draws on the caller's buffer, with one DC as both source and destination, and throws on failure,
// when the buffer may be partly drawn. `width` and `height` are those of the buffer: for a band,
// the default centre and square would be the band's, so effects that place things in the whole
// picture do not belong in bands.
void ApplyInPlace(const Effect &effect, const std::map<std::string, std::string> &given, PixelBuffer &pixels,
                  int width, int height) {
    const Values v(effect, given);
    const int32_t side = std::min(width, height);
    const DcArg dc{pixels.Dc(), "hdcDest", "picDest.hDC"};
    const Layout layout;
    const ApplyContext context{v, dc, DcArg{dc.dc, "hdcSrc", "picSrc.hDC"}, width, height, width, height,
                               v.Integer("xCenter", width / 2), v.Integer("yCenter", height / 2), side,
                               (width - side) / 2, (height - side) / 2, nullptr, &layout};
    if (!effect.call(context)) throw Failure(effect.exportName + " failed");
    // Has to come before the pixels are read: RunInBands hands them to its writer as soon as this
    // returns.
    pixels.FinishDrawing();
}

// Leaves `source` and `over` untouched at the cost of copies, and is the variant that can report
// the call as source text.
Picture Apply(const Effect &effect, const std::map<std::string, std::string> &given, const Picture &source,
              const Picture *over, CallText *call) {
    return Run(effect, given, source, nullptr, over, call);
}

// Uses up `source`: on the Run path it comes back empty, its buffer reused for the result when
// there is no `over`.
Picture Apply(const Effect &effect, const std::map<std::string, std::string> &given, Picture &&source,
              const Picture *over, const Layout &layout) {
    // With `over` the result's size is fixed by that picture, so the canvas cannot grow to fit and
    // the ordinary centred square is used. RunWhole copies from the source and leaves it as it
    // was.
    if (effect.turns && !over && layout.whole) return RunWhole(effect, given, source, layout.background);
    return Run(effect, given, source, &source, over, nullptr, layout);
}

}  // namespace kotool
