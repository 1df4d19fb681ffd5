// The native tool's pictures: a file is read whole, its format told by its
// first bytes, and written whole in the format asked for.
#include <cstring>

#include "codecs.h"
#include "orientation.h"
#include "picture_io.h"

namespace kotool {

Picture DecodeAny(const std::vector<uint8_t> &bytes) {
    auto starts = [&](const char *magic, size_t at = 0) {
        const size_t length = std::strlen(magic);
        return bytes.size() >= at + length && std::memcmp(bytes.data() + at, magic, length) == 0;
    };
    if (starts("\x89PNG")) return DecodePng(bytes);
    if (starts("\xFF\xD8\xFF")) return DecodeJpeg(bytes);
    if (starts("BM")) return DecodeBmp(bytes);
    if (starts("GIF8")) return DecodeGif(bytes);
    if (starts("II*") || starts("MM")) return DecodeTiff(bytes);
    if (starts("RIFF") && starts("WEBP", 8)) return DecodeWebp(bytes);
    throw Failure("not a picture the tool reads (PNG, JPEG, BMP, GIF, TIFF or WebP)");
}

Picture ReadPicture(const std::string &path) {
    const std::vector<uint8_t> bytes = ReadWholeFile(path);
    try {
        Picture picture = DecodeAny(bytes);
        picture.orientation = RecordedOrientation(bytes);
        picture.frames = FramesRecorded(bytes);
        return picture;
    } catch (const Failure &failure) {
        throw Failure((path == "-" ? std::string("standard input") : path) + ": " + failure.what());
    }
}

void WritePicture(const std::string &path, const Picture &picture, const WriteOptions &options) {
    std::vector<uint8_t> bytes;
    try {
        switch (options.format) {
        case Format::Png: bytes = EncodePng(picture); break;
        case Format::Jpeg: bytes = EncodeJpeg(picture, options.quality); break;
        case Format::Bmp: bytes = EncodeBmp(picture); break;
        case Format::Tiff: bytes = EncodeTiff(picture); break;
        case Format::Webp: bytes = EncodeWebp(picture, options.quality); break;
        }
    } catch (const Failure &failure) {
        throw Failure((path == "-" ? std::string("standard output") : "cannot write " + path) + ": " + failure.what());
    }
    WriteWholeFile(path, bytes);
}

}  // namespace kotool
