// The effects the tool knows: their parameters, ranges and defaults, and
// running one through its exported function over whole pictures.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "picture.h"

namespace kotool {

enum class ParamKind { Integer, Real, Colour, Flag, Text };

struct Param {
    std::string name;
    ParamKind kind;
    double low, high;    // the range `ko list` prints and `ko apply` enforces
    std::string value;   // the default, as typed on the command line; "auto" is worked out per picture
    std::string help;
    bool hex = false;    // an integer also typed as 0x hexadecimal (a raster operation)
};

struct ApplyContext;

struct Effect {
    std::string name;    // as typed: the export's name without "ko", lower case
    std::string exportName;
    std::string summary;
    std::vector<Param> params;
    std::string sweepParam;                // the main parameter, swept in the gallery
    std::vector<std::string> sweepValues;
    int32_t (*call)(const ApplyContext &);  // calls the export over the pictures
    bool overlays = false;  // lays the picture over the destination (shown with --over)
    bool geometric = false; // moves pixels (turns, scales, blits): transparency is laid over a colour first
    bool turns = false;     // turns a square of the source (rotate, render): see Layout
    bool stretches = false; // stretches the source over the whole destination, unless placed: see Layout
};

// Where the picture goes.  The turning effects, with no destination of
// their own: the whole picture turned onto a canvas that holds it, its
// corners in `background` (the export called on the picture padded to a
// square), or, with `whole` false, as the export takes it: the largest
// square centred in the picture turned over the picture itself.  The
// effects that stretch the source over a destination: at its own size with
// its corner at (atX, atY) when `placed`.
struct Layout {
    bool whole = false;
    uint32_t background = 0xFFFFFF;  // 0x00RRGGBB
    bool placed = false;
    int32_t atX = 0, atY = 0;
};

const std::vector<Effect> &Effects();
// nullptr for an unknown name; "koHue" and "hue" both find the hue shift.
const Effect *FindEffect(const std::string &name);
// "LOW..HIGH" as `ko list` prints it.
std::string Range(const Param &param);

// A colour as typed (#RRGGBB, r,g,b, a COLORREF number), as 0x00RRGGBB;
// throws Failure naming `what` when it can't be read.
uint32_t RgbOf(const std::string &text, const std::string &what);

// Checks a value typed for a parameter; throws Failure with a one-line
// message when it can't be read or lies outside the parameter's range.
void CheckValue(const Effect &effect, const Param &param, const std::string &value);

// The code that made a picture, as a caller writes it in VB and in C: the
// statements that prepare the call (a font, a point, a mode), then the call
// with the arguments it was given.
struct CallText {
    std::vector<std::string> vbSetup, cSetup;
    std::string vb, c;
};

// Runs the effect over the whole of `source` with the destination `over`
// (or a copy of `source` when `over` is null) and returns the result.
// Values not given take their defaults.  Throws Failure when the export
// reports a failure.  With `call`, also says how the export was called.
Picture Apply(const Effect &effect, const std::map<std::string, std::string> &values, const Picture &source,
              const Picture *over, CallText *call = nullptr);
// The same, releasing the source as soon as the export has its copy.
Picture Apply(const Effect &effect, const std::map<std::string, std::string> &values, Picture &&source,
              const Picture *over, const Layout &layout = {});

// How the tool streams an effect through a picture in bands of rows: each
// band of the result is made from the same rows of the source with `above`
// rows over them and `below` rows under them, and a band begins only at a
// row that `step` divides, counted from the top or, with `fromBottom`, from
// the bottom (the blocks and lines the effect anchors there).  An effect
// that does not stream (`streams` false) takes the whole picture at once.
struct BandRule {
    bool streams = false;
    int above = 0, below = 0;
    int step = 1;
    bool fromBottom = false;
};
BandRule BandRuleOf(const Effect &effect, const std::map<std::string, std::string> &values);

// Runs the effect over the whole of `pixels` (width x height words, a
// band of a picture or all of it), drawing on them in place, as Apply does
// for a picture given up.
void ApplyInPlace(const Effect &effect, const std::map<std::string, std::string> &values, PixelBuffer &pixels,
                  int width, int height);

}  // namespace kotool
