// ko: runs ko.dll's effects over pictures.
//
//   ko list
//   ko apply EFFECT [--name value ...] [--over BACKGROUND] [--format F] [--quality Q] IN OUT
//   ko gallery [IN] DIR
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "effects.h"
#include "picture_io.h"
#include "sample.h"
#include "text.h"

namespace {

using namespace kotool;

#if defined(_WIN32)
// Macros and not constants, because kUsage is built by joining adjacent string literals, which
// only literals can do.
#define KO_FORMATS_TEXT "IN is any picture the Windows Imaging Component reads; OUT is written by its extension.\n"
#define KO_WEBP_WRITE ""
#else
#define KO_FORMATS_TEXT "IN is PNG, JPEG, BMP, GIF (its first frame), TIFF or WebP; OUT is written by its\nextension.\n"
#define KO_WEBP_WRITE ", webp"
#endif

// Repeats the defaults for the quality (90) and the background (#FFFFFF) that Apply sets in its
// own variables; change them in both places.
constexpr const char *kUsage =
    "usage: ko list\n"
    "       ko apply EFFECT [--PARAMETER VALUE ...] [--over BACKGROUND] [--format F] [--quality Q]\n"
    "                [--background COLOUR] IN OUT\n"
    "       ko gallery [IN] DIR\n"
    "\n"
    "  list      every effect with its parameters, ranges and defaults\n"
    "  apply     runs one effect over the whole picture through its ko.dll export;\n"
    "            '-' reads standard input or writes standard output; the effects\n"
    "            that lay the picture over another one use --over (default: IN)\n"
    "  gallery   renders every effect, with sweeps of its main parameter, into\n"
    "            DIR/*.png and DIR/index.html (a built-in picture without IN)\n"
    "\n"
    KO_FORMATS_TEXT
    "--format F (png, jpeg, bmp, tiff" KO_WEBP_WRITE ") overrides OUT's extension; standard output\n"
    "is PNG. --quality Q (1-100, default 90) is JPEG's and WebP's. A picture's\n"
    "transparency is kept by the effects that leave pixels where they are; the\n"
    "others, and formats without transparency, lay it over --background\n"
    "(default #FFFFFF).\n"
    "\n"
    "Colours are #RRGGBB, r,g,b or a COLORREF number (0x00BBGGRR; -1 for none).\n"
    "'ko apply EFFECT --help' lists one effect's parameters.\n";

// Has no default label, so a compiler that checks switches can point out a kind added to the enum
// and not handled here. The return after the switch is for a value outside the enum.
const char *KindName(ParamKind kind) {
    switch (kind) {
    case ParamKind::Integer: return "integer";
    case ParamKind::Real: return "number";
    case ParamKind::Colour: return "colour";
    case ParamKind::Flag: return "flag";
    case ParamKind::Text: return "text";
    }
    return "";
}

// Gives 'ko list' and 'ko apply EFFECT --help' the same text for an effect.
void Describe(const Effect &effect, std::ostream &out) {
    out << effect.name << " (" << effect.exportName << "): " << effect.summary
        << (effect.overlays ? " [over the destination: --over BACKGROUND.png]" : "") << "\n";
    for (const Param &param : effect.params) {
        out << "    --" << param.name << " " << KindName(param.kind);
        // Only the numeric kinds show a range; for the others, low and high are not printed.
        if (param.kind == ParamKind::Integer || param.kind == ParamKind::Real) out << " " << Range(param);
        out << " (default " << param.value << "): " << param.help << "\n";
    }
}

int List() {
    for (const Effect &effect : Effects()) Describe(effect, std::cout);
    return 0;
}

// Reads the whole command line and settles every option before it opens a picture, so a mistyped
// value costs no work. Then it reads the pictures, deals with transparency the effect can't carry,
// runs the effect, puts transparency back where it still fits, and writes the output.
int Apply(const std::vector<std::string> &args) {
    if (args.empty()) throw Failure("apply: which effect? ('ko list' shows them)");
    const Effect *effect = FindEffect(args[0]);
    if (!effect) throw Failure("unknown effect '" + args[0] + "' ('ko list' shows them)");
    std::map<std::string, std::string> values;
    std::vector<std::string> files;
    std::string over, format, quality = "90", background = "#FFFFFF";
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string &arg = args[i];
        // Looked for in every position where an option or a file may stand, but not where an
        // option's value stands, as values are consumed below. It wins over files that are
        // missing, though not over a bad option before it.
        if (arg == "--help" || arg == "-h") {
            Describe(*effect, std::cout);
            return 0;
        }
        // The length test lets "-" (standard input or output) through to the files, and a bare
        // "--" with it.
        if (arg.size() > 2 && arg.rfind("--", 0) == 0) {
            const std::string name = arg.substr(2);
            if (i + 1 >= args.size()) throw Failure(effect->name + " --" + name + ": a value is missing");
            // Steps over the value, whatever it looks like, so "-1" or a value that begins with
            // "--" is not taken for an option.
            const std::string value = args[++i];
            // These four belong to the tool and are matched before the effect's own parameters, so
            // an effect's parameter with one of these names could not be set from here. When an
            // option is repeated, the last value counts.
            if (name == "over" || name == "format" || name == "quality" || name == "background") {
                (name == "over" ? over : name == "format" ? format : name == "quality" ? quality : background) = value;
                continue;
            }
            const Param *param = nullptr;
            for (const Param &p : effect->params)
                if (p.name == name) param = &p;
            if (!param) throw Failure(effect->name + " has no parameter --" + name + " ('ko apply " + effect->name + " --help')");
            // Throws for a value that can't be read or is out of range, so only checked values
            // enter the map. Parameters that were not typed stay out of it and get their defaults
            // when the effect runs.
            CheckValue(*effect, *param, value);
            values[name] = value;
            continue;
        }
        files.push_back(arg);
    }
    if (files.size() != 2) throw Failure("apply: give one input and one output picture");
    // What the output will be is settled before any work.
    WriteOptions options;
    // An explicit --format comes before the output's extension.
    options.format = format.empty() ? FormatOfPath(files[1]) : FormatNamed(format);
    char *end = nullptr;
    const long level = std::strtol(quality.c_str(), &end, 10);
    // strtol stops at the first character it can't use, so "90x" leaves end at the "x" and is
    // refused. A number too large for long comes back as the largest long and fails the test
    // against 100.
    if (quality.empty() || *end || level < 1 || level > 100) throw Failure("--quality " + quality + ": give 1 to 100");
    options.quality = static_cast<int>(level);
    // Read even when no transparency turns up later, so a wrong colour is reported on any picture.
    const uint32_t backdrop = RgbOf(background, "--background");
    Picture source = ReadPicture(files[0]);
    Picture destination;
    if (!over.empty()) destination = ReadPicture(over);
    // An empty alpha means the picture has no transparency. With no --over, destination is an
    // empty picture and adds nothing to the test.
    const bool transparent = !source.alpha.empty() || !destination.alpha.empty();
    if (transparent && effect->geometric) {
        // Moved pixels would take no transparency along: laid over a colour first.
        std::cerr << "ko: the transparency is laid over " << background << " first: " << effect->name
                  << " moves pixels\n";
        // Both are flattened, as either may be the transparent one. After this neither should
        // bring transparency to the result, and the step that copies alpha is skipped for
        // geometric effects anyway.
        source = Flattened(source, backdrop);
        destination = Flattened(destination, backdrop);
    }
    // This reaches kotool::Apply through the types of its arguments: ordinary lookup stops at the
    // Apply of this file, which takes only the argument list. The source is passed as an lvalue
    // and so stays intact, as its alpha is still needed below.
    Picture result = Apply(*effect, values, source, over.empty() ? nullptr : &destination);
    // The others keep the picture's transparency where it was.
    const Picture &kept = over.empty() ? source : destination;
    // Alpha is held per pixel, so it suits the result only when both sides match. With --over it
    // comes from the destination, the picture that was drawn on, and otherwise from the source.
    if (!effect->geometric && !kept.alpha.empty() && kept.width == result.width && kept.height == result.height)
        result.alpha = kept.alpha;
    // Has to follow the copying of alpha above, or a format without transparency would be handed a
    // picture that still has some.
    if (!result.alpha.empty() && !HoldsAlpha(options.format)) {
        std::cerr << "ko: " << FormatName(options.format) << " holds no transparency: laid over " << background
                  << "\n";
        result = Flattened(result, backdrop);
    }
    WritePicture(files[1], result, options);
    return 0;
}

// Escapes in a single pass over the input, so an ampersand that one replacement writes is never
// escaped a second time.
std::string Html(const std::string &text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string Caption(const Effect &effect, const std::string &param, const std::string &value) {
    return param.empty() ? effect.exportName : effect.exportName + " " + param + " = " + value;
}

// The files a gallery has written so far; unless kept, they are removed
// again, so a gallery that fails leaves nothing half-made behind.
class GalleryFiles {
public:
    // Takes the folder only; Gallery has to create it before the first Write.
    explicit GalleryFiles(std::string directory) : directory_(std::move(directory)) {}
    ~GalleryFiles() {
        if (kept_) return;
        std::error_code ignored;
        // A recorded name with no file behind it does no harm, as remove merely reports that
        // nothing was deleted.
        for (const std::string &name : written_) std::filesystem::remove(directory_ + "/" + name, ignored);
    }
    // Each written file has one owner, so that it is removed at most once and only if that owner
    // was not told to keep it.
    GalleryFiles(const GalleryFiles &) = delete;
    GalleryFiles &operator=(const GalleryFiles &) = delete;
    void Write(const std::string &name, const Picture &picture) {
        // Noted first, so that a write that throws is cleaned up as well.
        written_.push_back(name);
        WritePicture(directory_ + "/" + name, picture);
    }
    // Ends this object's claim on the files; called once the page that shows them is in place.
    void Keep() { kept_ = true; }

private:
    std::string directory_;
    std::vector<std::string> written_;
    bool kept_ = false;
};

// Shows every effect in the order of Effects(), with pictures at the source's own size. If a
// picture or the page can't be written, the Failure passes through here, files removes the
// pictures on the way out, and Run reports it with status 1.
int Gallery(const std::vector<std::string> &args) {
    if (args.empty() || args.size() > 2) throw Failure("gallery: give an output directory (and optionally IN.png first)");
    const std::string directory = args.back();
    // The input is laid over white, so the effects start from a picture without transparency. With
    // no input, the built-in one is used at 320 x 200.
    const Picture source = args.size() == 2 ? Flattened(ReadPicture(args[0]), 0xFFFFFF) : SamplePicture(320, 200);
    const Picture background = BackgroundPicture(source.width, source.height);
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    // Checked before files exists, so there is nothing to clean up at this point.
    if (error) throw Failure("cannot create " + directory + ": " + error.message());
    GalleryFiles files(directory);
    std::ostringstream page;
    page << "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>ko.dll effects</title>\n"
         << "<style>body{font-family:sans-serif;background:#222;color:#ddd}figure{display:inline-block;margin:6px}"
         << "figcaption{font-size:12px}img{display:block}"
         << "pre{font-size:11px;background:#111;color:#cfc;padding:4px;margin:4px 0;max-width:640px;"
         << "white-space:pre-wrap;user-select:all}</style></head><body>\n<h1>ko.dll effects</h1>\n"
         << "<p>Under each picture, the VB and the C code that made it: <code>picDest</code> and "
         << "<code>hdcDest</code> hold the background (or the picture itself), <code>picSrc</code> and "
         << "<code>hdcSrc</code> the picture.</p>\n";
    // Adds one figure to the page; the picture itself must be written separately under the same
    // name. A null call leaves out the code blocks, for pictures that no single export made.
    auto figure = [&](const std::string &file, const std::string &caption, const kotool::CallText *call) {
        page << "<figure><img src=\"" << file << "\" alt=\"" << Html(caption) << "\"><figcaption>" << Html(caption);
        if (call) {
            std::string vb, c;
            for (const std::string &line : call->vbSetup) vb += line + "\n";
            for (const std::string &line : call->cSetup) c += line + "\n";
            page << "<pre class=\"vb\" title=\"VB\">" << Html(vb + call->vb) << "</pre><pre class=\"c\" title=\"C\">"
                 << Html(c + call->c) << "</pre>";
        }
        page << "</figcaption></figure>\n";
    };
    files.Write("source.png", source);
    files.Write("background.png", background);
    files.Write("colour-functions.png", ColourFunctionsPicture(source.width, source.height));
    page << "<h2>Pictures</h2>\n";
    figure("source.png", "the picture", nullptr);
    figure("background.png", "the background of the compositing effects", nullptr);
    figure("colour-functions.png",
           "colour functions: koHSLtoRGB; koRGBtoHSL of koPaletteRGB, koCMYK and koPaletteIndex colours; "
           "koShadeColors of koRGB, koGetRed, koGetGreen, koGetBlue",
           nullptr);
    int rendered = 0, failed = 0;
    for (const Effect &effect : Effects()) {
        page << "<h2>" << effect.exportName << "</h2>\n<p>" << effect.summary << "</p>\n";
        // One run with an empty map for the defaults, then one for each sweep value with just that
        // parameter set. The first element of each pair becomes the file name, so the names must
        // differ or a later picture would replace an earlier one.
        std::vector<std::pair<std::string, std::map<std::string, std::string>>> runs{{effect.name, {}}};
        for (const std::string &value : effect.sweepValues) {
            runs.push_back({effect.name + "-" + effect.sweepParam + "-" + value, {{effect.sweepParam, value}}});
        }
        for (const auto &[stem, values] : runs) {
            CallText call;
            Picture result;
            try {
                // Both source and background are reused by later runs, so they are passed by const
                // reference and pointer. Only this overload fills in call with the VB and C text
                // shown under the picture.
                result = Apply(effect, values, source, effect.overlays ? &background : nullptr, &call);
            } catch (const Failure &failure) {
                // One effect the system can't serve here (a screen shot
                // without a screen) leaves the rest of the gallery standing.
                std::cerr << "ko: " << failure.what() << "; the gallery goes on without it\n";
                page << "<p>" << Html(failure.what()) << " here.</p>\n";
                ++failed;
                // One failure ends the effect's sweep, so an effect adds at most one to failed and
                // one message to the page.
                break;
            }
            // A write error is not caught with the effect's failures above; it stops the gallery.
            files.Write(stem + ".png", result);
            // Not found means the run at the defaults, which is captioned with the export's name
            // alone.
            const auto found = values.find(effect.sweepParam);
            figure(stem + ".png",
                   Caption(effect, found == values.end() ? "" : effect.sweepParam,
                           found == values.end() ? "" : found->second),
                   &call);
            ++rendered;
        }
    }
    page << "</body></html>\n";
    // The page last, replaced whole: a gallery is there complete or not at all.
    const std::string html = page.str();
    WriteWholeFile(directory + "/index.html", std::vector<uint8_t>(html.begin(), html.end()));
    // Must stay after the page's write: from here the destructor leaves the pictures alone.
    files.Keep();
    std::cout << "ko gallery: " << rendered << " pictures in " << directory << "/index.html";
    if (failed) std::cout << " (" << failed << " effect" << (failed > 1 ? "s" : "") << " failed)";
    std::cout << "\n";
    // Effects that failed are told in the summary line only; the exit status is still 0.
    return 0;
}

}  // namespace

// Turns the outcome into the exit status: 0 for success, 1 for a Failure or lack of memory, 2 when
// no command was given. Other exceptions are not caught here.
static int Run(const std::vector<std::string> &args) {
    try {
        if (args.empty()) {
            // With no command the usage goes to standard error, as a mistake; when asked for by
            // --help it goes to standard output.
            std::cerr << kUsage;
            return 2;
        }
        const std::string &command = args[0];
        // The range is valid because the empty list has already returned.
        const std::vector<std::string> rest(args.begin() + 1, args.end());
        if (command == "--help" || command == "-h" || command == "help") {
            std::cout << kUsage;
            return 0;
        }
        // Without this test, 'ko gallery --help' would take "--help" as its output folder. The
        // apply command is left out because it answers --help itself, with the parameters of one
        // effect.
        if ((command == "list" || command == "gallery") && !rest.empty() && rest[0] == "--help") {
            std::cout << kUsage;
            return 0;
        }
        if (command == "list") return List();
        if (command == "apply") return Apply(rest);
        if (command == "gallery") return Gallery(rest);
        // Thrown inside the try block, so it is printed and given status 1 like any other Failure.
        throw Failure("unknown command '" + command + "' (try 'ko --help')");
    } catch (const Failure &failure) {
        std::cerr << "ko: " << failure.what() << "\n";
        return 1;
    } catch (const std::bad_alloc &) {
        std::cerr << "ko: out of memory\n";
        return 1;
    }
}

#if defined(_WIN32)
// The arguments as typed, in any script: wide from Windows, held as UTF-8,
// and the messages written in UTF-8 (the console told so).
int wmain(int argc, wchar_t **argv) {
    SetConsoleOutputCP(CP_UTF8);
    std::vector<std::string> args;
    // Starts at 1 to leave out the program's name, so args[0] is the command on every platform.
    for (int i = 1; i < argc; ++i) args.push_back(kotool::Utf8OfWide(argv[i]));
    return Run(args);
}
#else
int main(int argc, char **argv) { return Run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
