// The blocks of the formats' files, walked by hand with bounds: JPEG's
// header segments, PNG's chunks, RIFF's (WebP's) chunks.  What reads the
// orientation, counts frames or carries metadata for ko.exe walks them here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kotool {

// A byte range read with bounds: every read past the end gives 0.
struct Bytes {
    const uint8_t *data;
    size_t size;
    bool little = false;
    uint32_t U16(size_t at) const {
        if (at > size || size - at < 2) return 0;
        return little ? data[at] | data[at + 1] << 8 : data[at] << 8 | data[at + 1];
    }
    uint32_t U32(size_t at) const {
        if (at > size || size - at < 4) return 0;
        return little ? U16(at) | U16(at + 2) << 16 : U16(at) << 16 | U16(at + 2);
    }
    bool Starts(size_t at, const char *text, size_t length) const {
        return at <= size && size - at >= length && std::memcmp(data + at, text, length) == 0;
    }
    bool Starts(size_t at, const char *text) const { return Starts(at, text, std::strlen(text)); }
};

// visit(marker, body offset, body length) for each segment before the scan;
// a visit that returns true ends the walk.
template <class Visit>
void EachJpegSegment(const Bytes &file, Visit visit) {
    for (size_t at = 2; at + 4 <= file.size && file.data[at] == 0xFF;) {
        const uint8_t marker = file.data[at + 1];
        if (marker == 0xDA || marker == 0xD9) return;  // the scan: no more headers
        if (marker == 0xFF) {  // a fill byte
            ++at;
            continue;
        }
        const uint32_t length = file.U16(at + 2);
        if (length < 2 || length - 2 > file.size - at - 4) return;
        if (visit(marker, at + 4, size_t{length} - 2)) return;
        at += 2 + size_t{length};
    }
}

// visit(chunk type offset, data offset, data length) for each chunk before
// the image data; a visit that returns true ends the walk.
template <class Visit>
void EachPngChunk(const Bytes &file, Visit visit) {
    for (size_t at = 8; at + 12 <= file.size;) {
        const uint32_t length = file.U32(at);
        if (length > file.size - at - 12 || file.Starts(at + 4, "IDAT") || file.Starts(at + 4, "IEND")) return;
        if (visit(at + 4, at + 8, size_t{length})) return;
        at += 12 + size_t{length};
    }
}

// visit(fourcc offset, data offset, data length) for each chunk of a RIFF
// file after its form type (WebP); a visit that returns true ends the walk.
template <class Visit>
void EachRiffChunk(Bytes file, Visit visit) {
    file.little = true;
    for (size_t at = 12; at + 8 <= file.size;) {
        const uint32_t length = file.U32(at + 4);
        if (length > file.size - at - 8) return;
        if (visit(at, at + 8, size_t{length})) return;
        at += 8 + size_t{length} + (length & 1);
    }
}

}  // namespace kotool
