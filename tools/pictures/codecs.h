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
// The frames or pages of `range`; a failure where the file holds too few.
Frames DecodeGif(const std::vector<uint8_t> &bytes, FrameRange range);
Frames DecodeTiff(const std::vector<uint8_t> &bytes, FrameRange range);
Frames DecodeWebp(const std::vector<uint8_t> &bytes, FrameRange range);

std::vector<uint8_t> EncodePng(const Picture &picture);
std::vector<uint8_t> EncodeJpeg(const Picture &picture, int quality);
std::vector<uint8_t> EncodeBmp(const Picture &picture);
// Every frame or page.
std::vector<uint8_t> EncodeTiff(const Frames &frames);
std::vector<uint8_t> EncodeWebp(const Frames &frames, int quality);
std::vector<uint8_t> EncodeGif(const Frames &frames);

// The frames of a file in any of these formats, told by its first bytes
// (a format of one picture has one).
Frames DecodeAny(const std::vector<uint8_t> &bytes, FrameRange range = {});

// The whole of a file ("-": standard input).
std::vector<uint8_t> ReadWholeFile(const std::string &path);

}  // namespace kotool
