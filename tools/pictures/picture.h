// A picture as the tool holds it between its file and the effect: 0x00RRGGBB
// words with an alpha plane when the file has one; the formats it is read
// from and written in, and the sizes it may have.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "failure.h"
#include "metadata.h"
#include "pixel_buffer.h"

namespace kotool {

struct Picture {
    int width = 0, height = 0;
    PixelBuffer pixels;          // row by row from the top, 0x00RRGGBB
    std::vector<uint8_t> alpha;  // one byte per pixel (255 opaque); empty when the picture has none
    // The EXIF orientation its file records (1 to 8 name one; 0: none),
    // the pixels being as stored.
    uint32_t orientation = 0;
    // Its file held more than 8 bits a channel, which were cut to 8.
    bool reduced = false;
    // The ICC colour profile its file embeds (empty: none), written into the
    // output where the format carries one, so every viewer reads the new
    // pixels as the old were read.
    std::vector<uint8_t> iccProfile;
    // EXIF, XMP and Photoshop blocks, kept into the output where its format
    // carries them.
    Metadata metadata;
    // What the file carried that its reader keeps none of (a TIFF's EXIF
    // directory; ko.exe a PNG's compressed profile): a note's words, empty
    // when nothing was left behind.
    std::string notKept;
    // What its reader did to it that the user should hear of, once a run
    // (a CMYK picture turned into RGB); empty when nothing.
    std::string note;
    // How many frames or pages its file holds.
    size_t frames = 1;
    // How long it shows, in milliseconds, as a frame of an animation (0:
    // the file gives no time).
    int delay = 0;

    Picture() = default;
    // width x height black pixels, without an alpha plane.
    Picture(int w, int h) : width(w), height(h), pixels(w, h) {}
};

// What a picture carries beside its pixels (all but its size, pixels and
// alpha), given from one picture to another made from it: copied, or moved
// from a picture given up.
template <class From>
void CarryOver(From &&from, Picture &to) {
    to.orientation = from.orientation;
    to.reduced = from.reduced;
    to.iccProfile = std::forward<From>(from).iccProfile;
    to.metadata = std::forward<From>(from).metadata;
    to.notKept = std::forward<From>(from).notKept;
    to.note = std::forward<From>(from).note;
    to.frames = from.frames;
    to.delay = from.delay;
}

// Frames of an animation (GIF, WebP) or pages (TIFF), in order, each a
// whole picture as a viewer shows it: a frame laid over what the frames
// before it left.  The first carries the file's profile and metadata.
struct Frames {
    std::vector<Picture> pictures;
    bool animation = false;  // frames that play one after the other, not pages
    int loops = 0;           // how often the animation plays, as its file counts it (0: for ever)
    bool loopsGiven = false; // the file says how often (a GIF without a loop block plays once)
};

// The frames without alpha planes where every pixel of every one is opaque:
// an alpha the file had to spell out (an animation's) that says nothing.
void DropAlphaWhereOpaque(Frames &frames);

// Which of a file's frames or pages are read: `first` (from 0) alone, or
// with `toEnd` every one after it too.
struct FrameRange {
    size_t first = 0;
    bool toEnd = false;
};

// Why one more frame of `width` x `height` cannot be held beside `frames`
// (all of them together within kMostPixels); empty when it can.
std::string FramesProblem(const Frames &frames, uint64_t width, uint64_t height);

// The longest file the tool reads: a picture within kMostPixels stored
// uncompressed at 16 bits a channel with alpha, and room for what it carries.
constexpr uint64_t kMostFileBytes = static_cast<uint64_t>(kMostPixels) * 8 + (uint64_t{64} << 20);

// What is wrong with a picture's size as its header gives it, before
// anything is decoded: none, or too many pixels.  Empty when nothing is.
std::string SizeProblem(uint64_t width, uint64_t height);

// The same for a PNG, which also cannot hold more rows (of `rowBytes` each)
// than a file of `fileBytes` can hold (deflate compresses at most about
// 1032:1).
inline std::string PngSizeProblem(uint64_t width, uint64_t height, uint64_t rowBytes, uint64_t fileBytes) {
    if (std::string problem = SizeProblem(width, height); !problem.empty()) return problem;
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (height * (rowBytes + 1) > (fileBytes + 1) * 1032) return "the file is too short for a " + size + " picture";
    return {};
}

enum class Format { Png, Jpeg, Bmp, Tiff, Webp, Gif };

struct WriteOptions {
    Format format = Format::Png;
    int quality = 90;  // JPEG and WebP, 1 to 100
    int threads = 0;   // the cores a PNG is compressed on (0: all the process may use)
};

const char *FormatName(Format format);
// The extension a file of the format is given: ".png", ".jpg", ...
const char *ExtensionOf(Format format);
// Whether the format keeps an alpha plane.
bool HoldsAlpha(Format format);
// Whether the format holds many frames or pages (GIF, TIFF, WebP).
bool HoldsFrames(Format format);
// Whether the format carries an ICC colour profile (all but BMP, here).
bool HoldsProfile(Format format);
// What of `metadata` the format cannot carry, as words for a note ("EXIF,
// XMP"); empty when it carries all of it.
std::string MetadataNotHeld(Format format, const Metadata &metadata);
// The format --format names (png, jpeg or jpg, bmp, tiff or tif, webp, gif).
Format FormatNamed(const std::string &name);
// The format an output's extension asks for; "-" (standard output) and a
// name without an extension are PNG.
// Both throw Failure for what this build cannot write, before any work.
Format FormatOfPath(const std::string &path);

// The frames all on canvases of the largest width and height among them,
// each at the top left of its own, transparent around it: the frames of one
// animation share one size.
void OnOneCanvas(Frames &frames);

// A picture with an alpha plane laid over an opaque colour (0x00RRGGBB);
// the result has none.
Picture Flattened(const Picture &picture, uint32_t background);
// The same for `count` words and their alpha, in place.
void FlattenWords(uint32_t *words, const uint8_t *alpha, size_t count, uint32_t background);

}  // namespace kotool
