// PNG pictures in and out of the tool: 8-bit RGB(A) of any PNG colour type,
// held as 0x00RRGGBB words, written back as 8-bit RGB.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kotool {

struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // row by row from the top, 0x00RRGGBB
};

// One line saying what went wrong, for the user.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The largest picture the tool takes, in pixels (about 1 GiB of buffers).
constexpr int64_t kMostPixels = int64_t{1} << 26;

// What is wrong with a picture's size as its PNG header gives it, before
// anything is decoded: too many pixels, or more rows (of `rowBytes` each)
// than a file of `fileBytes` can hold (deflate compresses at most about
// 1032:1).  Empty when nothing is.
inline std::string PngSizeProblem(uint64_t width, uint64_t height, uint64_t rowBytes, uint64_t fileBytes) {
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (width * height > static_cast<uint64_t>(kMostPixels)) return "the picture is too large (" + size + ")";
    if (height * (rowBytes + 1) > (fileBytes + 1) * 1032) return "the file is too short for a " + size + " picture";
    return {};
}

// "-" reads standard input / writes standard output.  Writing goes through
// a temporary file renamed at the end, so a failure leaves no OUT behind.
Picture ReadPng(const std::string &path);
void WritePng(const std::string &path, const Picture &picture);
// Any file, replaced whole in the same way.
void WriteWholeFile(const std::string &path, const std::vector<uint8_t> &bytes);

}  // namespace kotool
