#include "orientation.h"

#include <algorithm>
#include <vector>
#include <cstring>

namespace kotool {

namespace {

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
    bool Starts(size_t at, const char *text) const {
        const size_t length = std::strlen(text);
        return at <= size && size - at >= length && std::memcmp(data + at, text, length) == 0;
    }
};

constexpr uint32_t kOrientationTag = 274;

// The orientation in the first IFD of a TIFF structure (a TIFF file, or an
// EXIF block, which is one): 0 where there is none.
uint32_t OrientationInTiff(const uint8_t *data, size_t size) {
    Bytes tiff{data, size};
    if (tiff.Starts(0, "II")) {
        tiff.little = true;
    } else if (!tiff.Starts(0, "MM")) {
        return 0;
    }
    if (tiff.U16(2) != 42) return 0;
    const uint32_t first = tiff.U32(4);
    if (first < 8 || first >= size) return 0;
    const uint32_t entries = tiff.U16(first);
    for (uint32_t i = 0; i < entries; ++i) {
        const size_t at = first + 2 + size_t{12} * i;
        if (at + 12 > size) break;
        if (tiff.U16(at) != kOrientationTag) continue;
        const uint32_t type = tiff.U16(at + 2);  // SHORT, as the standard has it; LONG seen too
        if (type == 3) return tiff.U16(at + 8);
        if (type == 4) return tiff.U32(at + 8);
        return 0;
    }
    return 0;
}

// An EXIF payload, with or without the "Exif\0\0" that JPEG puts before it.
uint32_t OrientationInExif(const uint8_t *data, size_t size) {
    if (size >= 6 && std::memcmp(data, "Exif\0\0", 6) == 0) return OrientationInTiff(data + 6, size - 6);
    return OrientationInTiff(data, size);
}

uint32_t InJpeg(const Bytes &file) {
    size_t at = 2;
    while (at + 4 <= file.size && file.data[at] == 0xFF) {
        const uint8_t marker = file.data[at + 1];
        if (marker == 0xDA || marker == 0xD9) break;  // the scan: no more headers
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        const uint32_t length = file.U16(at + 2);
        if (length < 2) break;
        if (marker == 0xE1 && file.Starts(at + 4, "Exif"))
            return OrientationInExif(file.data + at + 4, std::min<size_t>(length - 2, file.size - at - 4));
        at += 2 + length;
    }
    return 0;
}

uint32_t InPng(const Bytes &file) {
    for (size_t at = 8; at + 12 <= file.size;) {
        const uint32_t length = file.U32(at);
        if (length > file.size - at - 12) break;
        if (file.Starts(at + 4, "eXIf")) return OrientationInExif(file.data + at + 8, length);
        if (file.Starts(at + 4, "IDAT") || file.Starts(at + 4, "IEND")) break;
        at += 12 + size_t{length};
    }
    return 0;
}

uint32_t InWebp(Bytes file) {
    file.little = true;
    for (size_t at = 12; at + 8 <= file.size;) {
        const uint32_t length = file.U32(at + 4);
        if (length > file.size - at - 8) break;
        if (file.Starts(at, "EXIF")) return OrientationInExif(file.data + at + 8, length);
        at += 8 + size_t{length} + (length & 1);
    }
    return 0;
}

void Carries(std::string &list, const char *what) {
    if (list.find(what) != std::string::npos) return;
    list += (list.empty() ? "" : ", ") + std::string(what);
}

}  // namespace

size_t FramesRecorded(const std::vector<uint8_t> &bytes) {
    const Bytes file{bytes.data(), bytes.size()};
    size_t frames = 0;
    if (file.Starts(0, "GIF8") && file.size >= 13) {
        // Blocks after the screen and its table: extensions (a label, then
        // sub-blocks), images (a descriptor, a table, the code size, then
        // sub-blocks), the trailer.
        size_t at = 13 + ((file.data[10] & 0x80) ? 3u << ((file.data[10] & 7) + 1) : 0);
        auto skipSubBlocks = [&] {
            while (at < file.size && file.data[at] != 0) at += 1 + size_t{file.data[at]};
            ++at;
        };
        while (at < file.size) {
            const uint8_t kind = file.data[at];
            if (kind == 0x21) {
                at += 2;
                skipSubBlocks();
            } else if (kind == 0x2C && at + 10 <= file.size) {
                ++frames;
                const uint8_t flags = file.data[at + 9];
                at += 10 + ((flags & 0x80) ? 3u << ((flags & 7) + 1) : 0) + 1;
                skipSubBlocks();
            } else {
                break;  // the trailer, or damage past which nothing is counted
            }
        }
    } else if (file.Starts(0, "II*") || file.Starts(0, "MM")) {
        Bytes tiff = file;
        tiff.little = file.Starts(0, "II");
        // The chain of IFDs, each counted once (a loop ends it).
        std::vector<uint32_t> seen;
        for (uint32_t ifd = tiff.U32(4); ifd >= 8 && ifd + 2 <= file.size && seen.size() < 65536;) {
            if (std::find(seen.begin(), seen.end(), ifd) != seen.end()) break;
            seen.push_back(ifd);
            ifd = tiff.U32(ifd + 2 + size_t{12} * tiff.U16(ifd));
        }
        frames = seen.size();
    } else if (file.Starts(0, "RIFF") && file.Starts(8, "WEBP")) {
        Bytes riff = file;
        riff.little = true;
        for (size_t at = 12; at + 8 <= riff.size;) {
            const uint32_t length = riff.U32(at + 4);
            if (length > riff.size - at - 8) break;
            if (riff.Starts(at, "ANMF")) ++frames;
            at += 8 + size_t{length} + (length & 1);
        }
    }
    return frames > 1 ? frames : 1;
}

std::string CarriedBlocks(const std::vector<uint8_t> &bytes) {
    const Bytes file{bytes.data(), bytes.size()};
    std::string list;
    if (file.Starts(0, "\xFF\xD8")) {
        for (size_t at = 2; at + 4 <= file.size && file.data[at] == 0xFF;) {
            const uint8_t marker = file.data[at + 1];
            if (marker == 0xDA || marker == 0xD9) break;
            const uint32_t length = file.U16(at + 2);
            if (length < 2) break;
            if (marker == 0xE1 && file.Starts(at + 4, "Exif")) Carries(list, "EXIF");
            if (marker == 0xE1 && file.Starts(at + 4, "http://ns.adobe.com/xap/")) Carries(list, "XMP");
            if (marker == 0xED) Carries(list, "IPTC (Photoshop)");
            if (marker == 0xE2 && file.Starts(at + 4, "ICC_PROFILE")) Carries(list, "a colour profile");
            at += 2 + length;
        }
    } else if (file.Starts(0, "\x89PNG")) {
        for (size_t at = 8; at + 12 <= file.size;) {
            const uint32_t length = file.U32(at);
            if (length > file.size - at - 12 || file.Starts(at + 4, "IDAT")) break;
            if (file.Starts(at + 4, "eXIf")) Carries(list, "EXIF");
            if (file.Starts(at + 4, "iTXt") && file.Starts(at + 8, "XML:com.adobe.xmp")) Carries(list, "XMP");
            if (file.Starts(at + 4, "iCCP")) Carries(list, "a colour profile");
            at += 12 + size_t{length};
        }
    } else if (file.Starts(0, "RIFF") && file.Starts(8, "WEBP")) {
        Bytes riff = file;
        riff.little = true;
        for (size_t at = 12; at + 8 <= riff.size;) {
            const uint32_t length = riff.U32(at + 4);
            if (length > riff.size - at - 8) break;
            if (riff.Starts(at, "EXIF")) Carries(list, "EXIF");
            if (riff.Starts(at, "XMP ")) Carries(list, "XMP");
            if (riff.Starts(at, "ICCP")) Carries(list, "a colour profile");
            at += 8 + size_t{length} + (length & 1);
        }
    }
    return list;
}

uint32_t RecordedOrientation(const std::vector<uint8_t> &bytes) {
    const Bytes file{bytes.data(), bytes.size()};
    if (file.Starts(0, "\xFF\xD8")) return InJpeg(file);
    if (file.Starts(0, "\x89PNG")) return InPng(file);
    if (file.Starts(0, "RIFF") && file.Starts(8, "WEBP")) return InWebp(file);
    if (file.Starts(0, "II*") || file.Starts(0, "MM")) return OrientationInTiff(bytes.data(), bytes.size());
    return 0;
}

Picture Oriented(const Picture &picture, uint32_t orientation) {
    if (orientation < 2 || orientation > 8) return picture;
    const bool swapped = orientation >= 5;
    const int w = picture.width, h = picture.height;
    Picture out(swapped ? h : w, swapped ? w : h);
    if (!picture.alpha.empty()) out.alpha.resize(out.pixels.size());
    const size_t stride = static_cast<size_t>(w);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            // The stored pixel shown at (x, y).
            int sx = x, sy = y;
            switch (orientation) {
            case 2: sx = w - 1 - x; break;
            case 3: sx = w - 1 - x, sy = h - 1 - y; break;
            case 4: sy = h - 1 - y; break;
            case 5: sx = y, sy = x; break;
            case 6: sx = y, sy = h - 1 - x; break;
            case 7: sx = w - 1 - y, sy = h - 1 - x; break;
            case 8: sx = w - 1 - y, sy = x; break;
            }
            const size_t from = static_cast<size_t>(sy) * stride + static_cast<size_t>(sx);
            const size_t to = static_cast<size_t>(y) * static_cast<size_t>(out.width) + static_cast<size_t>(x);
            out.pixels[to] = picture.pixels[from];
            if (!out.alpha.empty()) out.alpha[to] = picture.alpha[from];
        }
    }
    return out;
}

Picture Upright(Picture picture, std::string &note) {
    note.clear();
    const uint32_t orientation = picture.orientation;
    if (orientation > 8)
        note = "the orientation tag holds " + std::to_string(orientation) + ", which names none: taken as stored";
    if (orientation < 2 || orientation > 8) return picture;
    Picture turned = Oriented(picture, orientation);
    turned.orientation = 1;
    turned.reduced = picture.reduced;
    turned.iccProfile = std::move(picture.iccProfile);
    turned.metadata = std::move(picture.metadata);
    turned.notKept = std::move(picture.notKept);
    turned.note = std::move(picture.note);
    turned.frames = picture.frames;
    return turned;
}

}  // namespace kotool
