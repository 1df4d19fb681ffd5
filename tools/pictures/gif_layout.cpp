/*
 * Walks a GIF's blocks to record where each frame's bytes lie and how it is shown, then uses the
 * same walk to put new timing into an encoded file. GifLayoutOf gathers a control block's values
 * in a pending entry, which the next image descriptor completes and stores. WithGifTiming copies
 * the screen part and the recorded image ranges unchanged and writes its own control blocks
 * between them, so no pixels are decoded.
 */
#include "gif_layout.h"

#include <algorithm>
#include <cstring>

#include "file_blocks.h"

namespace kotool {

GifLayout GifLayoutOf(const uint8_t *data, size_t size) {
    GifLayout layout;
    Bytes file{data, size, true};
    if (!file.Starts(0, "GIF8") || size < 13) return layout;
    layout.width = static_cast<int>(file.U16(6));
    layout.height = static_cast<int>(file.U16(8));
    const bool global = (data[10] & 0x80) != 0;
    // The low three bits n mean 2^(n+1) colours of three bytes: n = 7 gives 3 << 8 = 768, so the
    // blocks start at 781.
    size_t at = 13 + (global ? 3u << ((data[10] & 7) + 1) : 0);
    layout.screenEnd = at;
    // Sub-blocks: a length byte, that many bytes, up to a length of 0.
    auto skipSubBlocks = [&] {
        while (at < size && data[at] != 0) at += 1 + size_t{data[at]};
        // Past the closing 0. Where the data ran out first, this puts `at` beyond `size` and the
        // walk fails.
        ++at;
        return at <= size;
    };
    GifFrameLayout next;
    while (at < size) {
        const uint8_t kind = data[at];
        if (kind == 0x21 && at + 2 < size) {
            const uint8_t label = data[at + 1];
            const size_t body = at + 2;
            if (label == 0xF9 && data[body] >= 4 && body + 5 <= size) {
                const uint8_t flags = data[body + 1];
                // Flags of 0x09 give disposal 2 and a transparent index.
                next.disposal = (flags >> 2) & 7;
                next.delay = static_cast<int>(file.U16(body + 2)) * 10;
                next.transparent = (flags & 1) ? data[body + 4] : -1;
            } else if (label == 0xFF && data[body] == 11 && file.Starts(body + 1, "NETSCAPE2.0") && body + 12 < size &&
                       data[body + 12] >= 3 && body + 16 <= size && data[body + 13] == 1) {
                layout.loops = static_cast<int>(file.U16(body + 14));
                layout.loopsGiven = true;
            }
            // Back to the first length byte, so known and unknown extensions are skipped alike.
            at = body;
            if (!skipSubBlocks()) break;
        } else if (kind == 0x2C && at + 10 <= size) {
            next.imageAt = at;
            next.left = static_cast<int>(file.U16(at + 1));
            next.top = static_cast<int>(file.U16(at + 3));
            next.width = static_cast<int>(file.U16(at + 5));
            next.height = static_cast<int>(file.U16(at + 7));
            const uint8_t flags = data[at + 9];
            next.coloured = global || (flags & 0x80);
            at += 10 + ((flags & 0x80) ? 3u << ((flags & 7) + 1) : 0) + 1;  // past the table and the code size
            if (at > size || !skipSubBlocks()) break;
            // Reached only when the closing 0 was found, so a cut-off frame is not stored.
            next.imageEnd = at;
            layout.frames.push_back(next);
            // A control block's values hold for one frame only.
            next = GifFrameLayout{};
        } else {
            break;  // the trailer, or damage
        }
    }
    return layout;
}

std::vector<uint8_t> WithGifTiming(const std::vector<uint8_t> &encoded, const std::vector<GifFrameLayout> &frames,
                                   bool loopsGiven, int loops) {
    const GifLayout written = GifLayoutOf(encoded.data(), encoded.size());
    // Frames are paired by index, so a differing count returns the encoded bytes unchanged.
    if (written.frames.size() != frames.size() || written.screenEnd == 0) return encoded;
    std::vector<uint8_t> out(encoded.begin(), encoded.begin() + static_cast<ptrdiff_t>(written.screenEnd));
    out[3] = '8', out[4] = '9', out[5] = 'a';  // the blocks below are GIF89a's
    if (loopsGiven) {
        const uint8_t block[] = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1,
                                 static_cast<uint8_t>(loops & 0xFF), static_cast<uint8_t>((loops >> 8) & 0xFF), 0};
        out.insert(out.end(), block, block + sizeof block);
    }
    for (size_t i = 0; i < frames.size(); ++i) {
        const GifFrameLayout &frame = frames[i];
        // Rounded to the nearest hundredth of a second, 45 ms to 5 and 44 ms to 4, and held to the
        // field's 16 bits.
        const int hundredths = std::clamp((frame.delay + 5) / 10, 0, 65535);
        const uint8_t control[] = {0x21, 0xF9, 4,
                                   static_cast<uint8_t>((frame.disposal & 7) << 2 | (frame.transparent >= 0 ? 1 : 0)),
                                   static_cast<uint8_t>(hundredths & 0xFF), static_cast<uint8_t>(hundredths >> 8),
                                   static_cast<uint8_t>(frame.transparent >= 0 ? frame.transparent : 0), 0};
        out.insert(out.end(), control, control + sizeof control);
        // The range starts at the image descriptor, which leaves the encoder's own control block
        // behind.
        out.insert(out.end(), encoded.begin() + static_cast<ptrdiff_t>(written.frames[i].imageAt),
                   encoded.begin() + static_cast<ptrdiff_t>(written.frames[i].imageEnd));
    }
    // The copied ranges stop short of the trailer, so it is added here.
    out.push_back(0x3B);
    return out;
}

}  // namespace kotool
