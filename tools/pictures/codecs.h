// The native tool's codecs: each decodes a whole file held in memory, or
// encodes a picture into memory, and throws Failure with the cause (without
// the file's name, which the caller adds).  Every decoder reads the size
// from the header and refuses what SizeProblem refuses before decoding.
#pragma once

#include <cstdint>
#include <vector>

#include "picture.h"

namespace kotool {

Picture DecodePng(const std::vector<uint8_t> &bytes);
Picture DecodeJpeg(const std::vector<uint8_t> &bytes);
Picture DecodeBmp(const std::vector<uint8_t> &bytes);
Picture DecodeGif(const std::vector<uint8_t> &bytes);   // its first frame
Picture DecodeTiff(const std::vector<uint8_t> &bytes);  // its first page
Picture DecodeWebp(const std::vector<uint8_t> &bytes);

std::vector<uint8_t> EncodePng(const Picture &picture);
std::vector<uint8_t> EncodeJpeg(const Picture &picture, int quality);
std::vector<uint8_t> EncodeBmp(const Picture &picture);
std::vector<uint8_t> EncodeTiff(const Picture &picture);
std::vector<uint8_t> EncodeWebp(const Picture &picture, int quality);

// The picture of a file in any of these formats, told by its first bytes.
Picture DecodeAny(const std::vector<uint8_t> &bytes);

// The whole of a file ("-": standard input).
std::vector<uint8_t> ReadWholeFile(const std::string &path);

}  // namespace kotool
