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

// "-" reads standard input / writes standard output.  Writing goes through
// a temporary file renamed at the end, so a failure leaves no OUT behind.
Picture ReadPng(const std::string &path);
void WritePng(const std::string &path, const Picture &picture);
// Any file, replaced whole in the same way.
void WriteWholeFile(const std::string &path, const std::vector<uint8_t> &bytes);

}  // namespace kotool
