// BMP, read and written here (it is a header and rows): palette pictures of
// 1, 4 and 8 bits, 16-bit 5-5-5 and bit fields, 24 and 32 bits, bottom-up
// or top-down, in; 24-bit bottom-up out.  Run-length compression is refused.
#include <cstring>
#include <string>

#include "codecs.h"

namespace kotool {

namespace {

// Lowest byte first: 0x34, 0x12 gives 0x1234. Nothing is checked here, so callers make sure that
// at + count lies within the bytes.
uint32_t Little(const std::vector<uint8_t> &bytes, size_t at, int count) {
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[at + i];
    return value;
}

// A channel's value under a bit-field mask, brought to 0..255.
uint8_t Field(uint32_t word, uint32_t mask) {
    // A channel the file does not have; without this the search for the lowest set bit below would
    // find none.
    if (!mask) return 0;
    int shift = 0;
    while (!(mask >> shift & 1)) ++shift;
    // The largest value the channel can hold, which is to become 255. Under mask 0x7C00 the shift
    // is 10 and top is 31, so 31 gives 255 and 16 gives 131, rounded down.
    const uint32_t top = mask >> shift;
    return static_cast<uint8_t>(((word & mask) >> shift) * 255u / top);
}

}  // namespace

Picture DecodeBmp(const std::vector<uint8_t> &bytes) {
    // 26 bytes are the 14 of the file header and the 12 of the smallest picture header, so the
    // fixed reads for that kind stay inside.
    if (bytes.size() < 26 || bytes[0] != 'B' || bytes[1] != 'M') throw Failure("not a BMP picture");
    const uint32_t dataOffset = Little(bytes, 10, 4), headerSize = Little(bytes, 14, 4);
    if (headerSize != 12 && (headerSize < 40 || headerSize > 124)) throw Failure("a BMP header of an unknown kind");
    if (14 + static_cast<uint64_t>(headerSize) > bytes.size()) throw Failure("the file ends inside its header");
    int64_t width, height;
    unsigned bits, compression = 0;
    uint32_t colours = 0;
    // The 12-byte header has unsigned 16-bit sizes and no compression or colour count, so those
    // two stay 0.
    if (headerSize == 12) {
        width = Little(bytes, 18, 2);
        height = Little(bytes, 20, 2);
        bits = Little(bytes, 24, 2);
    } else {
        // Read as signed, since a negative height marks rows stored from the top down. The 64-bit
        // variables let even the lowest 32-bit height be negated.
        width = static_cast<int32_t>(Little(bytes, 18, 4));
        height = static_cast<int32_t>(Little(bytes, 22, 4));
        bits = Little(bytes, 28, 2);
        compression = Little(bytes, 30, 4);
        colours = Little(bytes, 46, 4);
    }
    const bool topDown = height < 0;
    if (topDown) height = -height;
    if (width < 0) throw Failure("a BMP of negative width");
    if (const std::string problem = SizeProblem(width, height); !problem.empty()) throw Failure(problem);
    // The last mask is alpha: at 0 it means none, so the fourth byte of a plain 32-bit pixel is
    // ignored.
    uint32_t masks[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
    if (bits == 16) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    if (compression == 3 || compression == 6) {
        // Bit fields: in the header from version 4 on, else just after it.
        const size_t at = headerSize >= 52 ? 54 : 14 + headerSize;
        // Method 6 has an alpha mask, and so do headers of 56 bytes or more; otherwise masks[3]
        // stays 0.
        const int count = compression == 6 || headerSize >= 56 ? 4 : 3;
        if (at + 4 * count > bytes.size()) throw Failure("the file ends inside its bit fields");
        for (int i = 0; i < count; ++i) masks[i] = Little(bytes, at + 4 * i, 4);
        if (bits != 16 && bits != 32) throw Failure("bit fields on a " + std::to_string(bits) + "-bit BMP");
    } else if (compression != 0) {
        throw Failure("a compressed BMP (method " + std::to_string(compression) + "), which the tool does not read");
    }
    // Has to come before the palette is sized, as `bits` is a shift count there.
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        throw Failure("a " + std::to_string(bits) + "-bit BMP, which the tool does not read");
    // The palette, for 1 to 8 bits: after the header (and any masks).
    std::vector<uint32_t> palette;
    if (bits <= 8) {
        // A count of 0 stands for the full palette: 16 entries at 4 bits.
        const uint64_t entries = colours ? colours : (1u << bits);
        const int entrySize = headerSize == 12 ? 3 : 4;
        const uint64_t at = 14 + headerSize;
        if (entries > 256 || at + entries * entrySize > bytes.size()) throw Failure("a damaged BMP palette");
        for (uint64_t i = 0; i < entries; ++i)
            palette.push_back(Little(bytes, at + i * entrySize, 3) & 0x00FFFFFF);
    }
    // Rows are padded to whole 4-byte units: 5 pixels of 24 bits are 120 bits, which take 16
    // bytes.
    const uint64_t stride = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
    // The offset is tested first so that the subtraction cannot wrap. Passing this check is what
    // keeps the row reads below inside the file.
    if (dataOffset > bytes.size() || stride * height > bytes.size() - dataOffset)
        throw Failure("the file is too short for a " + std::to_string(width) + " x " + std::to_string(height) + " picture");
    Picture picture;
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    picture.pixels = PixelBuffer(picture.width, picture.height);
    const bool alpha = masks[3] != 0 && bits >= 16;
    if (alpha) picture.alpha.resize(picture.pixels.size());
    for (int64_t y = 0; y < height; ++y) {
        // In a bottom-up file the picture's top row is the last one stored.
        const uint8_t *row = bytes.data() + dataOffset + stride * (topDown ? y : height - 1 - y);
        uint32_t *out = picture.pixels.data() + y * width;
        for (int64_t x = 0; x < width; ++x) {
            uint32_t pixel = 0;
            if (bits <= 8) {
                // The leftmost pixel is in the high bits. At 4 bits, x = 3 reads byte 1 with a
                // shift of 0, its low half.
                const unsigned index = (row[x * bits / 8] >> (8 - bits - (x * bits % 8))) & ((1u << bits) - 1);
                // A palette may hold fewer colours than the bits can name; an index past its end
                // gives black.
                pixel = index < palette.size() ? palette[index] : 0;
            } else if (bits == 24) {
                pixel = static_cast<uint32_t>(row[x * 3 + 2]) << 16 | row[x * 3 + 1] << 8 | row[x * 3];
            } else {
                uint32_t word = 0;
                // Copied because a row pointer need not be aligned for a 32-bit read; at 16 bits
                // the other two bytes stay zero.
                std::memcpy(&word, row + x * (bits / 8), bits / 8);
                pixel = static_cast<uint32_t>(Field(word, masks[0])) << 16 | Field(word, masks[1]) << 8 |
                        Field(word, masks[2]);
                if (alpha) picture.alpha[y * width + x] = Field(word, masks[3]);
            }
            out[x] = pixel;
        }
    }
    return picture;
}

// Writes colour alone: an alpha plane is not looked at, so a caller that wants it blended must use
// Flattened first.
std::vector<uint8_t> EncodeBmp(const Picture &picture) {
    const uint64_t stride = (static_cast<uint64_t>(picture.width) * 3 + 3) / 4 * 4;
    const uint64_t size = 54 + stride * picture.height;
    // The header's size fields have 32 bits.
    if (size > 0xFFFFFFFFu) throw Failure("the picture is too large for a BMP");
    // Zero-filled, so the row padding and the header fields not set below, among them compression
    // and palette size, are already right.
    std::vector<uint8_t> bmp(size, 0);
    auto put = [&](size_t at, uint32_t value, int count) {
        for (int i = 0; i < count; ++i) bmp[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    bmp[0] = 'B', bmp[1] = 'M';
    put(2, static_cast<uint32_t>(size), 4);
    // Pixel rows start at 54, after the 14-byte file header and the 40-byte picture header.
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<uint32_t>(picture.width), 4);
    // A positive height declares bottom-up rows, which the loop below must match.
    put(22, static_cast<uint32_t>(picture.height), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    put(34, static_cast<uint32_t>(stride * picture.height), 4);
    put(38, 2835, 4);  // 72 dots per inch
    put(42, 2835, 4);
    for (int y = 0; y < picture.height; ++y) {
        uint8_t *row = bmp.data() + 54 + stride * (picture.height - 1 - y);
        const uint32_t *in = picture.pixels.data() + static_cast<size_t>(y) * picture.width;
        for (int x = 0; x < picture.width; ++x) {
            // Bytes go out blue, green, red, the order DecodeBmp reads for 24 bits.
            row[x * 3] = static_cast<uint8_t>(in[x]);
            row[x * 3 + 1] = static_cast<uint8_t>(in[x] >> 8);
            row[x * 3 + 2] = static_cast<uint8_t>(in[x] >> 16);
        }
    }
    return bmp;
}

}  // namespace kotool
