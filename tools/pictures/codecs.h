// The native tool's codecs: each decodes a whole file held in memory, or
// encodes a picture into memory, and throws Failure with the cause (without
// the file's name, which the caller adds).  Every decoder reads the size
// from the header and refuses what SizeProblem refuses before decoding.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "picture.h"
#include "picture_io.h"
#include "rows.h"

namespace kotool {

Picture DecodePng(const std::vector<uint8_t> &bytes);
Picture DecodeJpeg(const std::vector<uint8_t> &bytes);
Picture DecodeBmp(const std::vector<uint8_t> &bytes);
// The frames or pages of `range`; a failure where the file holds too few.
Frames DecodeGif(const std::vector<uint8_t> &bytes, FrameRange range);
Frames DecodeTiff(const std::vector<uint8_t> &bytes, FrameRange range);
Frames DecodeWebp(const std::vector<uint8_t> &bytes, FrameRange range);

// `threads`: the cores its rows are compressed on (0: all this process may use).
std::vector<uint8_t> EncodePng(const Picture &picture, int threads = 0);
std::vector<uint8_t> EncodeJpeg(const Picture &picture, int quality);
std::vector<uint8_t> EncodeBmp(const Picture &picture);
// Every frame or page.
std::vector<uint8_t> EncodeTiff(const Frames &frames);
std::vector<uint8_t> EncodeWebp(const Frames &frames, int quality);
std::vector<uint8_t> EncodeGif(const Frames &frames);

// A file whose rows can be read a band after another: a PNG that is not
// interlaced and holds one picture, a JPEG libjpeg turns into RGB.  Empty
// for any other file, which is read whole.  The source holds on to `bytes`.
std::optional<RowSource> PngRowSource(std::shared_ptr<const std::vector<uint8_t>> bytes, const LeftInFile &left = {});
// A PNG with one run of at least kLeastLeftInFile bytes of IDAT chunks and
// IEND at its end, read but for that run (see LeftInFile); false for any
// other file, `bytes` then holding nothing of use.
constexpr uint64_t kLeastLeftInFile = uint64_t{1} << 20;
bool ReadPngAroundImageData(const std::string &path, std::vector<uint8_t> &bytes, LeftInFile &left);
std::optional<RowSource> JpegRowSource(std::shared_ptr<const std::vector<uint8_t>> bytes);
// Encoders taking rows as they come, writing into `file` as they go; the
// header gives the size, profile and metadata.
RowSink PngRowSink(const Picture &header, bool alpha, int threads, OutputFile &file);
// A whole picture as PNG straight into `file`.
void WritePng(const Picture &picture, int threads, OutputFile &file);
RowSink JpegRowSink(const Picture &header, int quality, OutputFile &file);

// The frames of a file in any of these formats, told by its first bytes
// (a format of one picture has one).
Frames DecodeAny(const std::vector<uint8_t> &bytes, FrameRange range = {});

// The whole of a file ("-": standard input).
std::vector<uint8_t> ReadWholeFile(const std::string &path);
// The same into `bytes`, whose room is used again: a batch's worker reads
// every picture into the same pages.
void ReadWholeFileInto(const std::string &path, std::vector<uint8_t> &bytes);

}  // namespace kotool
