// ko: runs ko.dll's effects over pictures.
//
//   ko list
//   ko apply EFFECT [--PARAMETER VALUE ...] [options] IN OUT
//   ko apply EFFECT [--PARAMETER VALUE ...] [options] IN... --out-dir DIR [-j N]
//   ko gallery [IN] DIR
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#include "batch.h"
#include "gallery.h"
#include "orientation.h"
#if !defined(_WIN32)
#include "colour_profiles.h"
#endif
#include "effects.h"
#include "pending_files.h"
#include "picture_io.h"
#include "text.h"

namespace {

using namespace kotool;

#if defined(_WIN32)
// These three are macros and not constants because kUsage joins them to the string literals around
// them while compiling. Both branches have to define the same three names.
#define KO_FORMATS_TEXT "IN is any picture the Windows Imaging Component reads; OUT is written by its extension.\n"
#define KO_WEBP_WRITE ""
#define KO_HELP_FLAGS "-h, --help or /?"
#else
#define KO_FORMATS_TEXT "IN is PNG, JPEG, BMP, GIF, TIFF or WebP; OUT is written by its extension.\n"
#define KO_WEBP_WRITE ", webp"
#define KO_HELP_FLAGS "-h or --help"
#endif

// Written by hand and separate from the options Run registers with CLI11, so an option added there
// shows up in the help only once it is described here too. Run prints it to standard error when
// nothing was typed and to standard output when help was asked for.
constexpr const char *kUsage =
    "usage: ko list\n"
    "       ko apply EFFECT [--PARAMETER VALUE ...] [OPTIONS] IN OUT\n"
    "       ko apply EFFECT [--PARAMETER VALUE ...] [OPTIONS] IN... --out-dir DIR [-j N]\n"
    "       ko gallery [--full-size] [IN] DIR\n"
    "       ko --version\n"
    "\n"
    "  list      every effect with its parameters, ranges and defaults\n"
    "  apply     runs one effect over the whole picture through its ko.dll export;\n"
    "            '-' reads standard input or writes standard output; the effects\n"
    "            that lay the picture over another one use --over (default: IN)\n"
    "  gallery   renders every effect, with sweeps of its main parameter, into\n"
    "            DIR/*.png and DIR/index.html (a built-in picture without IN;\n"
    "            IN wider than 1024 pixels shrunk to that, unless --full-size)\n"
    "\n"
    "OPTIONS of apply:\n"
    "  --over BACKGROUND   the picture the overlaying effects draw over\n"
    "  --at X,Y            the blends and keyed blits: the picture at its own size\n"
    "                      with its corner at X,Y of --over, not stretched over it\n"
    "  --format F          png, jpeg, bmp, tiff, gif" KO_WEBP_WRITE ": instead of OUT's\n"
    "                      extension; standard output is PNG\n"
    "  --quality Q         JPEG's and WebP's quality, 1-100 (default 90)\n"
    "  --background C      what transparency is laid over where it cannot stay\n"
    "                      (default #FFFFFF)\n"
    "  --out-dir DIR       every IN into DIR under its own name, the extension\n"
    "                      --format's or IN's; a progress line on a terminal\n"
    "  -j N, --jobs N      pictures worked on at once (default: the processors); for one\n"
    "                      picture, the cores its PNG is compressed on\n"
    "  --files-from LIST   the names in LIST too, one a line ('-': standard input)\n"
    "  -0, --null          the names of --files-from separated by NULs (find -print0)\n"
    "  --skip-existing     an output newer than its input is kept: a rerun resumes\n"
    "  --shard K/N         the K-th of N equal parts of the pictures, in sorted order,\n"
    "                      so that N machines given the same list share the work\n"
    "  --timings           each picture's reading, effect and writing times\n"
    "  --no-auto-orient    the pixels as stored, not turned the way the file's\n"
    "                      EXIF orientation says they are shown\n"
    "  --to-srgb           the pixels turned into sRGB through the picture's colour\n"
    "                      profile (Little CMS), written with the sRGB profile\n"
    "  --strip             no EXIF, XMP or IPTC in the output (kept otherwise,\n"
    "                      orientation, size and thumbnail made true of it)\n"
    "  --frame N           only the N-th frame or page (from 1); without it every\n"
    "                      frame of an animated GIF or WebP and every page of a\n"
    "                      TIFF goes through the effect into an output of many\n"
    "                      (GIF, TIFF, WebP), delays and loop count kept\n"
    "  --keep-size         rotate and render: the picture's own size, the largest\n"
    "                      square in it turned over it (without it, and without\n"
    "                      --over, the whole picture is turned onto a canvas that\n"
    "                      holds it, its corners in --background)\n"
    "\n"
    KO_FORMATS_TEXT
    "A picture's transparency is kept by the effects that leave pixels where they\n"
    "are; the others, and formats without transparency, lay it over --background.\n"
    "\n"
    "Colours are #RRGGBB, r,g,b, a CSS name (steelblue) or a COLORREF number\n"
    "(0x00BBGGRR; -1 for none); raster operations a number or a name (SRCCOPY).\n"
    "'ko apply EFFECT " KO_HELP_FLAGS "' lists one effect's parameters.\n";

const char *KindName(ParamKind kind) {
    switch (kind) {
    case ParamKind::Integer: return "integer";
    case ParamKind::Real: return "number";
    case ParamKind::Colour: return "colour";
    case ParamKind::Flag: return "flag";
    case ParamKind::Text: return "text";
    }
    // Reached only by a kind that has no case above. Leaving out a default label lets a compiler
    // warn when an enumerator is missing.
    return "";
}

// Serves both 'ko list' and 'ko apply EFFECT --help', so the two show the same text.
void Describe(const Effect &effect, std::ostream &out) {
    out << effect.name << " (" << effect.exportName << "): " << effect.summary
        << (effect.overlays ? " [over the destination: --over BACKGROUND.png]" : "") << "\n";
    for (const Param &param : effect.params) {
        out << "    --" << param.name << " " << KindName(param.kind);
        // Only numbers show a range: colours and text carry 0 and 0 as limits, which would
        // mislead. The amount of brightness prints as "--amount integer -255..255 (default 40)".
        if (param.kind == ParamKind::Integer || param.kind == ParamKind::Real) out << " " << Range(param);
        out << " (default " << param.value << "): " << param.help << "\n";
    }
}

int List() {
    for (const Effect &effect : Effects()) Describe(effect, std::cout);
    return 0;
}

// What `ko apply EFFECT ...` was given, as typed.
struct ApplyArguments {
    // Parameter name to typed value. Run binds the parameters of all effects here, so names that
    // belong to other effects stay in as empty strings; for the chosen effect a missing name means
    // its default.
    std::map<std::string, std::string> values;
    std::vector<std::string> files;
    // Numbers stay text until Apply parses them, so that a bad one is reported in the tool's own
    // words. For the strings without an initial value, empty means not given.
    std::string over, format, quality = "90", background = "#FFFFFF", outDir, jobs;
    bool timings = false;
    bool noAutoOrient = false;
    bool keepSize = false;
    std::string at, frame;
    std::string filesFrom, shard;
    bool nulSeparated = false, skipExisting = false, strip = false, toSrgb = false;
};

// hardware_concurrency may return 0 when the count is not known; the result is at least 1.
int DefaultWorkers() {
    const unsigned processors = std::thread::hardware_concurrency();
    return processors ? static_cast<int>(processors) : 1;
}

// Turns the typed text into a Conversion and runs it. The options are parsed before --over or an
// input picture is read, so a mistyped one costs no picture work. The result is the exit code;
// mistakes leave as Failure, which Run prints.
int Apply(const Effect &effect, const ApplyArguments &given) {
    // Only the names this effect declares are checked; the empty entries of other effects match
    // none of them and are passed over.
    for (const auto &[name, value] : given.values)
        for (const Param &param : effect.params)
            if (param.name == name) CheckValue(effect, param, value);
    // What the outputs will be is settled before any work.
    Conversion conversion;
    conversion.effect = &effect;
    conversion.values = given.values;
    conversion.formatGiven = !given.format.empty();
    if (conversion.formatGiven) conversion.options.format = FormatNamed(given.format);
    char *end = nullptr;
    // A nonzero *end means that text follows the number, as in 90x. A number too large for long is
    // clamped by strtol and then refused by the upper bound.
    const long level = std::strtol(given.quality.c_str(), &end, 10);
    if (given.quality.empty() || *end || level < 1 || level > 100)
        throw Failure("--quality " + given.quality + ": give 1 to 100");
    conversion.options.quality = static_cast<int>(level);
    conversion.background = RgbOf(given.background, "--background");
    conversion.backgroundText = given.background;
    conversion.timings = given.timings;
    conversion.autoOrient = !given.noAutoOrient;
    conversion.keepSize = given.keepSize;
    if (!given.at.empty()) {
        if (!effect.stretches)
            throw Failure("--at: " + effect.name + " does not lay the picture over a destination at a place");
        long x = 0, y = 0;
        char *comma = nullptr, *last = nullptr;
        // For 10,-5 the first strtol stops at the comma and the second must reach the end of the
        // text, giving atX 10 and atY -5. Comparing comma and last with where each number starts
        // refuses a missing one, as in ",5" or "10,".
        x = std::strtol(given.at.c_str(), &comma, 10);
        if (comma == given.at.c_str() || *comma != ',') throw Failure("--at " + given.at + ": give X,Y");
        y = std::strtol(comma + 1, &last, 10);
        if (last == comma + 1 || *last || x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX)
            throw Failure("--at " + given.at + ": give X,Y");
        conversion.placed = true;
        conversion.atX = static_cast<int32_t>(x);
        conversion.atY = static_cast<int32_t>(y);
    }
    if (!given.frame.empty()) {
        // Frames are typed from 1 and held from 0, so 3 becomes 2. Since 0 is a real frame,
        // frameGiven says separately that one was chosen.
        const long frame = std::strtol(given.frame.c_str(), &end, 10);
        if (*end || frame < 1 || frame > 1000000) throw Failure("--frame " + given.frame + ": give 1 or more");
        conversion.frameGiven = true;
        conversion.frame = static_cast<size_t>(frame - 1);
    }
    int workers = DefaultWorkers();
    if (!given.jobs.empty()) {
        const long count = std::strtol(given.jobs.c_str(), &end, 10);
        if (*end || count < 1 || count > 1024) throw Failure("-j " + given.jobs + ": give 1 to 1024 workers");
        workers = static_cast<int>(count);
    }
#if defined(_WIN32)
    // Windows names hold no * or ?: such a name is a wildcard that wmain
    // found no file for.
    for (size_t i = 0; i < given.files.size(); ++i) {
        // Without --out-dir the second name is OUT, so its message speaks of writing; any other
        // name with a wildcard is an input.
        const std::string &name = given.files[i];
        if (name.find_first_of("*?") == std::string::npos) continue;
        if (given.outDir.empty() && i == 1) throw Failure("cannot write " + name + ": a name cannot hold * or ?");
        throw Failure(name + ": no file matches");
    }
#endif
    std::vector<std::string> files = given.files;
    conversion.skipExisting = given.skipExisting;
    conversion.strip = given.strip;
    conversion.toSrgb = given.toSrgb;
#if defined(_WIN32)
    // Refused before any picture is read, because the ToSrgb step further down is compiled only
    // away from Windows.
    if (given.toSrgb) throw Failure("--to-srgb: ko.exe has no colour management yet (the native ko has)");
#endif
    if (given.outDir.empty()) {
        // One picture: -j is the cores its PNG is compressed on.
        if (!given.jobs.empty()) conversion.options.threads = workers;
        // These choose among many pictures, so with a single IN and OUT they are refused and not
        // silently ignored.
        for (const auto &[option, used] : {std::pair{"--files-from", !given.filesFrom.empty()},
                                           {"--shard", !given.shard.empty()}, {"--skip-existing", given.skipExisting},
                                           {"-0", given.nulSeparated}})
            if (used) throw Failure(std::string(option) + ": a choice of the pictures of --out-dir");
        // Exactly two, because files[0] and files[1] are indexed below without another check.
        if (files.size() != 2) throw Failure("apply: give one input and one output picture (or --out-dir DIR)");
        // The returned format is not kept; the call stands here so that OUT's name is looked at
        // before any picture is read.
        if (!conversion.formatGiven) FormatOfPath(files[1]);
    } else {
        if (given.nulSeparated && given.filesFrom.empty()) throw Failure("-0: the names of --files-from are split at NULs");
        // Names from the list join the ones typed, and only then does --shard split the whole.
        // Machines sharing the work therefore need the same names from both sources.
        if (!given.filesFrom.empty())
            for (std::string &name : NamesFrom(given.filesFrom, given.nulSeparated)) files.push_back(std::move(name));
        if (!given.shard.empty()) {
            char *slash = nullptr, *last = nullptr;
            const long part = std::strtol(given.shard.c_str(), &slash, 10);
            const long parts = *slash == '/' ? std::strtol(slash + 1, &last, 10) : 0;
            // The order of these tests matters: without a '/' last is still null, and the *slash
            // test ends the condition before *last is read. 2/4 gives part 2 of 4, while 0/4 and
            // 5/4 fail the range.
            if (slash == given.shard.c_str() || *slash != '/' || last == slash + 1 || *last || parts < 1 ||
                parts > 1000000 || part < 1 || part > parts)
                throw Failure("--shard " + given.shard + ": give K/N, the K-th of N parts (1 <= K <= N)");
            files = Shard(std::move(files), static_cast<int>(part), static_cast<int>(parts));
        } else if (files.empty()) {
            // An empty list is an error only without --shard: with more parts than pictures some
            // part has to be empty, and that is no mistake of the user's.
            throw Failure("apply: give the pictures to write into " + given.outDir);
        }
    }
    // Read once and carried in the Conversion, so a batch does not load it again for each picture.
    // It follows the same --no-auto-orient and --to-srgb choices as the rest of the run.
    if (!given.over.empty()) {
        conversion.over = ReadPicture(given.over);
        if (conversion.autoOrient) {
            std::string note;
            conversion.over = Upright(std::move(conversion.over), note);
            // Notes go to standard error, because standard output may be carrying the picture.
            if (!note.empty()) std::cerr << "ko: " << given.over << ": " << note << "\n";
        }
#if !defined(_WIN32)
        if (conversion.toSrgb) {
            std::string note;
            ToSrgb(conversion.over, note);
            if (!note.empty()) std::cerr << "ko: " << given.over << ": " << note << "\n";
        }
#endif
        conversion.hasOver = true;
    }
    // A batch supplies its own exit code. For a single picture, coming back from ConvertOne
    // without an exception counts as success.
    if (!given.outDir.empty()) return ConvertAll(conversion, files, given.outDir, workers);
    ConvertOne(conversion, files[0], files[1]);
    return 0;
}

}  // namespace

// The command line, parsed by CLI11 into one sub-command per effect under
// `apply`; its errors become the tool's one-line messages.
static int Run(std::vector<std::string> args) {
    // One try surrounds everything: a Failure from parsing, checking or converting, even one
    // thrown inside the ParseError handler below, ends as one line on standard error and exit code
    // 1. An empty command line gives 2 instead.
    try {
        if (args.empty()) {
            std::cerr << kUsage;
            return 2;
        }
        // As a flag it takes the same path through CLI11 as --help does.
        if (args[0] == "help") args[0] = "--help";
        // An effect is found by its name or its export's, in any case.
        if (args[0] == "apply") {
            // A word starting with - cannot be an effect. --help and -h go on to CLI11, which then
            // answers for apply; any other, or no word at all, gets the question.
            if (args.size() < 2 || args[1].rfind("-", 0) == 0) {
                if (args.size() < 2 || (args[1] != "--help" && args[1] != "-h"))
                    throw Failure("apply: which effect? ('ko list' shows them)");
            } else if (const Effect *effect = FindEffect(args[1])) {
                // The sub-commands are registered under effect->name and CLI11 compares case
                // exactly, so koBlur or BLUR has to be rewritten as blur before parsing.
                args[1] = effect->name;
            } else {
                throw Failure("unknown effect '" + args[1] + "' ('ko list' shows them)");
            }
        }

        CLI::App app{"runs ko.dll's effects over pictures", "ko"};
        // A path may begin with / on Windows too: only /? is help (wmain).
        app.allow_windows_style_options(false);
        app.set_version_flag("--version", "ko " KO_VERSION);
        app.require_subcommand(1);
        CLI::App *list = app.add_subcommand("list", "every effect with its parameters");
        CLI::App *apply = app.add_subcommand("apply", "runs one effect over pictures");
        apply->require_subcommand(1);
        // CLI11 keeps references to these members and writes them while parsing, so given has to
        // stay in place until app.parse is done.
        ApplyArguments given;
        // Leads from a parsed sub-command back to its effect. The effect pointers stay valid
        // because Effects() returns one static vector.
        std::map<const CLI::App *, const Effect *> effectOf;
        for (const Effect &effect : Effects()) {
            CLI::App *command = apply->add_subcommand(effect.name, effect.summary);
            effectOf[command] = &effect;
            for (const Param &param : effect.params) {
                // operator[] creates an empty entry, and std::map never moves its entries, so the
                // bound reference survives later insertions. Effects that share a name, such as
                // keyColor, share the string too, which works because one effect is parsed per
                // run.
                command->add_option("--" + param.name, given.values[param.name])
                    ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
            }
            // The options common to all effects. TakeLast lets a repeated option override the
            // earlier one, where CLI11 would otherwise raise an error: --quality 80 --quality 95
            // gives 95.
            for (auto [name, target] : {std::pair{"--over", &given.over}, {"--at", &given.at}, {"--frame", &given.frame},
                                        {"--files-from", &given.filesFrom}, {"--shard", &given.shard},
                                        {"--format", &given.format},
                                        {"--quality", &given.quality}, {"--background", &given.background},
                                        {"--out-dir", &given.outDir}, {"-j,--jobs", &given.jobs}})
                command->add_option(name, *target)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
            command->add_flag("--timings", given.timings);
            command->add_flag("--no-auto-orient", given.noAutoOrient);
            command->add_flag("--keep-size", given.keepSize);
            command->add_flag("--skip-existing", given.skipExisting);
            command->add_flag("--strip", given.strip);
            command->add_flag("--to-srgb", given.toSrgb);
            command->add_flag("-0,--null", given.nulSeparated);
            // The words that belong to no option, in typed order. How many are needed depends on
            // --out-dir, so Apply counts them.
            command->add_option("files", given.files);
        }
        std::vector<std::string> galleryArgs;
        CLI::App *gallery = app.add_subcommand("gallery", "every effect into a page");
        gallery->add_option("files", galleryArgs);
        bool fullSize = false;
        gallery->add_flag("--full-size", fullSize);

        // The innermost command reached, for help and for messages.
        auto reached = [&]() -> const CLI::App * {
            // Goes down one level per pass: for 'ko apply blur' it moves from app to apply to
            // blur, and stops where no child was parsed.
            const CLI::App *at = &app;
            for (bool deeper = true; deeper;) {
                deeper = false;
                for (const CLI::App *sub : at->get_subcommands([](const CLI::App *s) { return s->parsed(); })) {
                    at = sub;
                    deeper = true;
                    break;
                }
            }
            return at;
        };
        // CLI11's vector overload takes its arguments from the back, so they are handed over in
        // reverse, without the program's name.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        try {
            app.parse(reversed);
        } catch (const CLI::CallForHelp &) {
            // CLI11 derives its help and version requests from ParseError, so these two handlers
            // must stay ahead of the general one. An effect describes itself, apply adds the list
            // of effects, and the other commands print the usage alone.
            const CLI::App *at = reached();
            if (const auto found = effectOf.find(at); found != effectOf.end()) {
                Describe(*found->second, std::cout);
            } else if (at == apply) {
                std::cout << kUsage << "\n";
                List();
            } else {
                std::cout << kUsage;
            }
            return 0;
        } catch (const CLI::CallForVersion &version) {
            std::cout << version.what() << "\n";
            return 0;
        } catch (const CLI::ParseError &error) {
            // CLI11's wording is replaced case by case, so the order of the tests below counts.
            // The error's type tells what went wrong, at tells where, and first is the leftover
            // word that the message names.
            const CLI::App *at = reached();
            const std::vector<std::string> extra = at->remaining();
            const std::string first = extra.empty() ? "" : extra.front();
            const auto found = effectOf.find(at);
            const bool mismatch = dynamic_cast<const CLI::ArgumentMismatch *>(&error) != nullptr;
            const bool extras = dynamic_cast<const CLI::ExtrasError *>(&error) != nullptr;
            const bool required = dynamic_cast<const CLI::RequiredError *>(&error) != nullptr;
            if (mismatch && found != effectOf.end()) {
                // The text before the colon names the option: brightness with a bare --amount
                // gives "brightness --amount: a value is missing".
                const std::string what = error.what();
                throw Failure(found->second->name + " " + what.substr(0, what.find(':')) + ": a value is missing");
            }
            if (extras && found != effectOf.end() && !first.empty() && first[0] == '-')
                throw Failure(found->second->name + " has no parameter " + first + " ('ko apply " +
                              found->second->name + " --help')");
            // 'ko foo' both lacks a sub-command and has a word nobody claims, so either error type
            // is accepted for it.
            if ((extras || required) && at == &app && !first.empty() && first[0] != '-')
                throw Failure("unknown command '" + first + "' (try 'ko --help')");
            if ((extras || required) && !first.empty() && first[0] == '-')
                throw Failure("unknown option '" + first + "' (try 'ko --help')");
            if (extras && !first.empty())
                throw Failure(at->get_name() + ": '" + first + "' was not expected (try 'ko --help')");
            if (required && at == &app) throw Failure("which command? (try 'ko --help')");
            throw Failure(error.what());
        }
        if (list->parsed()) return List();
        if (gallery->parsed()) return Gallery(galleryArgs, fullSize);
        for (const auto &[command, effect] : effectOf) {
            if (!command->parsed()) continue;
            // Binding left an empty string for each parameter, typed or not. Erasing the untyped
            // ones lets Values fall back to the table's defaults; an empty string left in would be
            // taken as the value.
            for (const Param &param : effect->params) {
                if (command->count("--" + param.name) == 0) given.values.erase(param.name);
            }
            // Called ahead of Apply, where the outputs are written; list and gallery have returned
            // by now.
            RemovePendingFilesOnInterrupt();
            return Apply(*effect, given);
        }
        throw Failure("which command? (try 'ko --help')");
    } catch (const Failure &failure) {
        std::cerr << "ko: " << failure.what() << "\n";
        return 1;
    } catch (const std::bad_alloc &) {
        // bad_alloc is not a Failure, so it needs this handler of its own to end as a one-line
        // message.
        std::cerr << "ko: out of memory\n";
        return 1;
    }
}

#if defined(_WIN32)
// The files a wildcard names (photos\\*.jpg), sorted, as a Unix shell would
// give them; none: the argument as typed, so the message names it.
static std::vector<std::wstring> Expanded(const std::wstring &argument) {
    // Options, and arguments without a wildcard, come back unchanged as a list of one.
    if (argument.empty() || argument[0] == L'-' || argument.find_first_of(L"*?") == std::wstring::npos) return {argument};
    const size_t slash = argument.find_last_of(L"\\/:");
    // The search reports bare file names, so the typed folder is put in front again: photos\*.jpg
    // finding a.jpg gives photos\a.jpg. The colon in the set covers C:*.png, whose folder is just
    // C: here.
    const std::wstring folder = slash == std::wstring::npos ? L"" : argument.substr(0, slash + 1);
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileExW(argument.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return {argument};
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) found.push_back(folder + entry.cFileName);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    if (found.empty()) return {argument};
    // The search order depends on the file system; sorting makes it repeatable.
    std::sort(found.begin(), found.end());
    return found;
}

// The arguments as typed, in any script: wide from Windows, held as UTF-8,
// and the messages written in UTF-8 (the console told so).  /? is help, as
// in every Windows tool, and wildcards are expanded, which cmd leaves to
// the program.
int wmain(int argc, wchar_t **argv) {
    // Set first, so that it already holds for the messages Run writes.
    SetConsoleOutputCP(CP_UTF8);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        // Tested before Expanded, which would take the ? for a wildcard.
        if (std::wstring(argv[i]) == L"/?") {
            args.push_back("--help");
            continue;
        }
        for (const std::wstring &name : Expanded(argv[i])) args.push_back(kotool::Utf8OfWide(name.c_str()));
    }
    return Run(args);
}
#else
// The shell has already expanded wildcards, and the bytes are passed on as they came. argv[0] is
// left out, as in wmain.
int main(int argc, char **argv) { return Run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
