// Pictures in and out of the tool: read in any format the platform decodes
// (natively PNG, JPEG, BMP, GIF, TIFF and WebP; in ko.exe what WIC decodes),
// held as 0x00RRGGBB words with an alpha plane when the file has one, and
// written in the format the output's name or --format asks for.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "pixel_buffer.h"

namespace kotool {

struct Picture {
    int width = 0, height = 0;
    PixelBuffer pixels;          // row by row from the top, 0x00RRGGBB
    std::vector<uint8_t> alpha;  // one byte per pixel (255 opaque); empty when the picture has none

    Picture() = default;
    // width x height black pixels, without an alpha plane.
    Picture(int w, int h) : width(w), height(h), pixels(w, h) {}
};

// One line saying what went wrong, for the user.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The largest picture the tool takes, in pixels (about 1 GiB of buffers).
constexpr int64_t kMostPixels = int64_t{1} << 26;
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

enum class Format { Png, Jpeg, Bmp, Tiff, Webp };

struct WriteOptions {
    Format format = Format::Png;
    int quality = 90;  // JPEG and WebP, 1 to 100
};

const char *FormatName(Format format);
// The extension a file of the format is given: ".png", ".jpg", ...
const char *ExtensionOf(Format format);
// Whether the format keeps an alpha plane.
bool HoldsAlpha(Format format);
// The format --format names (png, jpeg or jpg, bmp, tiff or tif, webp).
Format FormatNamed(const std::string &name);
// The format an output's extension asks for; "-" (standard output) and a
// name without an extension are PNG.
// Both throw Failure for what this build cannot write, before any work.
Format FormatOfPath(const std::string &path);

// A picture with an alpha plane laid over an opaque colour (0x00RRGGBB);
// the result has none.
Picture Flattened(const Picture &picture, uint32_t background);

// "-" reads standard input / writes standard output.  Writing goes through
// a temporary file renamed at the end, so a failure leaves no OUT behind.
Picture ReadPicture(const std::string &path);
void WritePicture(const std::string &path, const Picture &picture, const WriteOptions &options = {});
// Any file, replaced whole in the same way.
void WriteWholeFile(const std::string &path, const std::vector<uint8_t> &bytes);

// What a name is on disk, for the checks a run makes before any work.  A
// symbolic link is followed; `id` tells one file from another however it
// is named (device and inode; on Windows volume and file ID).
struct FileFacts {
    bool exists = false;
    bool regular = false;  // a plain file (not a folder, device, FIFO or socket)
    bool folder = false;
    uint64_t device = 0, id = 0;
    bool SameFileAs(const FileFacts &other) const {
        return exists && other.exists && device == other.device && id == other.id;
    }
};
FileFacts FactsOf(const std::string &path);
// The form of an output name under which two names are one file as the
// platform compares names (on Windows, letter case does not count).
std::string NameKey(const std::string &path);
// Refuses, before any work, an output that could not be replaced whole: a
// name that exists as a folder, a device, a FIFO or a socket.
void CheckOutputName(const std::string &path);

}  // namespace kotool
