/*
 * Reads the orientation and the frame count from a file's bytes, and turns a picture to match.
 * RecordedOrientation picks the container by its leading bytes; the JPEG, PNG and WebP walkers
 * find the EXIF payload and hand it to the same TIFF reader that serves a TIFF file directly.
 * Upright works from the number already held in the picture, not from file bytes, so that field
 * must be set first. It leaves the pixel work to Oriented and then carries the rest of the picture
 * over.
 */
#include "orientation.h"

#include "file_blocks.h"
#include "gif_layout.h"

#include <algorithm>
#include <vector>
#include <cstring>

namespace kotool {

namespace {

constexpr uint32_t kOrientationTag = 274;

// The orientation in the first IFD of a TIFF structure (a TIFF file, or an
// EXIF block, which is one): 0 where there is none.
uint32_t OrientationInTiff(const uint8_t *data, size_t size) {
    // The byte order has to be settled before the first U16 or U32, as every later number is read
    // through it.
    Bytes tiff{data, size};
    if (tiff.Starts(0, "II")) {
        tiff.little = true;
    } else if (!tiff.Starts(0, "MM")) {
        return 0;
    }
    if (tiff.U16(2) != 42) return 0;
    const uint32_t first = tiff.U32(4);
    // An IFD cannot start inside the 8-byte header. Offsets count from the start of `data`, so
    // anything before the TIFF header must be gone by now.
    if (first < 8 || first >= size) return 0;
    const uint32_t entries = tiff.U16(first);
    for (uint32_t i = 0; i < entries; ++i) {
        // Entries are 12 bytes each after a 2-byte count: with the IFD at 8, entry 0 is at 10 and
        // entry 1 at 22.
        const size_t at = first + 2 + size_t{12} * i;
        // A directory cut short still gives the tag if it stood in a whole entry before the cut.
        if (at + 12 > size) break;
        if (tiff.U16(at) != kOrientationTag) continue;
        const uint32_t type = tiff.U16(at + 2);  // SHORT, as the standard has it; LONG seen too
        // A SHORT fills the first two of the four value bytes. Read as U32, a big-endian 6 would
        // come out as 393216.
        if (type == 3) return tiff.U16(at + 8);
        if (type == 4) return tiff.U32(at + 8);
        return 0;
    }
    return 0;
}

// An EXIF payload, with or without the "Exif\0\0" that JPEG puts before it.
uint32_t OrientationInExif(const uint8_t *data, size_t size) {
    // The prefix has to go, or each offset in the block would land six bytes early.
    if (size >= 6 && std::memcmp(data, "Exif\0\0", 6) == 0) return OrientationInTiff(data + 6, size - 6);
    return OrientationInTiff(data, size);
}

uint32_t InJpeg(const Bytes &file) {
    uint32_t found = 0;
    EachJpegSegment(file, [&](uint8_t marker, size_t body, size_t length) {
        // APP1 segments hold XMP as well as EXIF, so the marker alone does not settle it.
        if (marker != 0xE1 || !file.Starts(body, "Exif")) return false;
        found = OrientationInExif(file.data + body, length);
        return true;
    });
    return found;
}

uint32_t InPng(const Bytes &file) {
    uint32_t found = 0;
    EachPngChunk(file, [&](size_t kind, size_t body, size_t length) {
        if (!file.Starts(kind, "eXIf")) return false;
        found = OrientationInExif(file.data + body, length);
        return true;
    });
    return found;
}

uint32_t InWebp(const Bytes &file) {
    uint32_t found = 0;
    EachRiffChunk(file, [&](size_t kind, size_t body, size_t length) {
        if (!file.Starts(kind, "EXIF")) return false;
        found = OrientationInExif(file.data + body, length);
        return true;
    });
    return found;
}

}  // namespace

size_t FramesRecorded(const std::vector<uint8_t> &bytes) {
    const Bytes file{bytes.data(), bytes.size()};
    size_t frames = 0;
    if (file.Starts(0, "GIF8")) {
        frames = GifLayoutOf(bytes.data(), bytes.size()).frames.size();
    } else if (file.Starts(0, "II*") || file.Starts(0, "MM")) {
        Bytes tiff = file;
        tiff.little = file.Starts(0, "II");
        // The chain of IFDs, each counted once (a loop ends it).
        std::vector<uint32_t> seen;
        // A next offset of 0, which ends a TIFF's chain, fails the test against 8. The cap bounds
        // the linear search through `seen`.
        for (uint32_t ifd = tiff.U32(4); ifd >= 8 && ifd + 2 <= file.size && seen.size() < 65536;) {
            if (std::find(seen.begin(), seen.end(), ifd) != seen.end()) break;
            seen.push_back(ifd);
            // The next offset follows the entries: an IFD at 8 with 10 entries has it at 8 + 2 +
            // 120 = 130.
            ifd = tiff.U32(ifd + 2 + size_t{12} * tiff.U16(ifd));
        }
        frames = seen.size();
    } else if (file.Starts(0, "RIFF") && file.Starts(8, "WEBP")) {
        EachRiffChunk(file, [&](size_t kind, size_t, size_t) {
            frames += file.Starts(kind, "ANMF");
            return false;
        });
    }
    // A still WebP has no ANMF chunk and counts 0, as does an unknown format; both are given as 1.
    return frames > 1 ? frames : 1;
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
            // For 5 to 8, y runs below w and x below h, so the crossed coordinates stay inside the
            // stored picture. With orientation 6 and 3 x 2 stored pixels, (0, 0) takes stored (0,
            // 1): the bottom left goes to the top left, a quarter turn clockwise.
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
            // Rows are out.width long here but w long in the source; the two differ once the sides
            // are swapped.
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
    CarryOver(std::move(picture), turned);
    // CarryOver has just copied the old number, so this must come after it; otherwise a second
    // Upright would turn the picture again.
    turned.orientation = 1;
    return turned;
}

}  // namespace kotool
