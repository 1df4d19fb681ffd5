// Running one effect over pictures: one input into one output, or many
// inputs into a folder by a number of workers, each on its own pictures.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "effects.h"
#include "picture_io.h"

namespace kotool {

// Everything about a run settled before any picture is read.
struct Conversion {
    const Effect *effect = nullptr;
    std::map<std::string, std::string> values;
    bool hasOver = false;
    Picture over;                // the destination the overlaying effects lay the picture over
    bool formatGiven = false;    // --format; otherwise each output's extension decides
    WriteOptions options;
    std::string backgroundText;  // --background as typed, for the notes
    uint32_t background = 0xFFFFFF;
    bool timings = false;        // --timings: each picture's reading, effect and writing times
    bool autoOrient = true;      // turned the way its file says it is shown (not with --no-auto-orient)
    bool keepSize = false;       // --keep-size: rotate and render turn a square over the picture, not all of it
    bool placed = false;         // --at X,Y: the picture at its own size over --over, not stretched over it
    int32_t atX = 0, atY = 0;
    bool skipExisting = false;   // --skip-existing: an output newer than its input is kept, not made again
    bool strip = false;          // --strip: no EXIF, XMP or IPTC written
    bool toSrgb = false;         // --to-srgb: the pixels turned into sRGB through their profile
    bool frameGiven = false;     // --frame N: that frame or page alone (`frame` from 0)
    size_t frame = 0;
};

// The names a list holds ("-": standard input), one a line or, with `nul`,
// separated by NUL bytes (as find -print0 gives them); empty ones skipped.
std::vector<std::string> NamesFrom(const std::string &list, bool nul);

// Part `part` (1 to `parts`) of `names` cut into `parts` parts of sizes
// that differ by one at most, taken in the names' sorted order, so that
// every machine given the same list takes the same part.
std::vector<std::string> Shard(std::vector<std::string> names, int part, int parts);

// IN into OUT; throws Failure.
void ConvertOne(const Conversion &conversion, const std::string &in, const std::string &out);

// Every input into `folder` under its own name, the extension --format's or
// the input's, by `workers` threads; a progress line on a terminal.  A file
// that fails is reported in one line and the others are still done.
// Returns the exit status: 1 if any failed.
int ConvertAll(const Conversion &conversion, const std::vector<std::string> &inputs, const std::string &folder,
               int workers);

}  // namespace kotool
