#include "metadata.h"

#include <cstddef>

namespace kotool {

namespace {

// A TIFF structure read and written with bounds: what lies outside it reads
// as 0 and is never written.
struct Tiff {
    std::vector<uint8_t> &bytes;
    bool little = false;

    uint32_t U16(size_t at) const {
        if (at > bytes.size() || bytes.size() - at < 2) return 0;
        return little ? bytes[at] | bytes[at + 1] << 8 : bytes[at] << 8 | bytes[at + 1];
    }
    uint32_t U32(size_t at) const {
        if (at > bytes.size() || bytes.size() - at < 4) return 0;
        return little ? U16(at) | U16(at + 2) << 16 : U16(at) << 16 | U16(at + 2);
    }
    void Put16(size_t at, uint32_t value) {
        if (at > bytes.size() || bytes.size() - at < 2) return;
        bytes[at + (little ? 0 : 1)] = static_cast<uint8_t>(value);
        bytes[at + (little ? 1 : 0)] = static_cast<uint8_t>(value >> 8);
    }
    void Put32(size_t at, uint32_t value) {
        Put16(at + (little ? 0 : 2), value & 0xFFFF);
        Put16(at + (little ? 2 : 0), value >> 16);
    }
    // The entry of `tag` in the IFD at `ifd`, or 0.
    size_t Entry(size_t ifd, uint32_t tag) const {
        const uint32_t count = U16(ifd);
        for (uint32_t i = 0; i < count; ++i) {
            const size_t at = ifd + 2 + size_t{12} * i;
            if (at + 12 > bytes.size()) return 0;
            if (U16(at) == tag) return at;
        }
        return 0;
    }
    // A one-value SHORT or LONG entry set to `value`, as its type holds it.
    void SetNumber(size_t entry, uint32_t value) {
        if (!entry || U32(entry + 4) != 1) return;
        if (U16(entry + 2) == 3 && value <= 0xFFFF) Put16(entry + 8, value);
        if (U16(entry + 2) == 4) Put32(entry + 8, value);
    }
};

constexpr uint32_t kOrientation = 274, kExifIfd = 0x8769, kPixelWidth = 0xA002, kPixelHeight = 0xA003;

}  // namespace

void MendExif(std::vector<uint8_t> &exif, uint32_t width, uint32_t height, bool upright) {
    Tiff tiff{exif};
    if (exif.size() < 8) return;
    if (exif[0] == 'I' && exif[1] == 'I') {
        tiff.little = true;
    } else if (!(exif[0] == 'M' && exif[1] == 'M')) {
        return;
    }
    if (tiff.U16(2) != 42) return;
    const uint32_t first = tiff.U32(4);
    if (first < 8 || first + 2 > exif.size()) return;
    if (upright) tiff.SetNumber(tiff.Entry(first, kOrientation), 1);
    if (const size_t pointer = tiff.Entry(first, kExifIfd)) {
        const uint32_t sub = tiff.U32(pointer + 8);
        if (sub >= 8 && sub + 2 <= exif.size() && sub != first) {
            tiff.SetNumber(tiff.Entry(sub, kPixelWidth), width);
            tiff.SetNumber(tiff.Entry(sub, kPixelHeight), height);
        }
    }
    // The thumbnail is IFD1, the one the first IFD's last word points to:
    // cut off, its bytes become unreferenced.
    const size_t next = first + 2 + size_t{12} * tiff.U16(first);
    if (next + 4 <= exif.size()) tiff.Put32(next, 0);
}

}  // namespace kotool
