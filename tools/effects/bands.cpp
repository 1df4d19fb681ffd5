#include "bands.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kotool {

namespace {

// A worker's band buffers, kept from one band and one picture to the next:
// a batch makes the pages of its DIB sections once per worker, not once per
// picture.  Three sizes serve a picture: its first band (with no rows above
// it), the bands after it and its last, shorter one.
struct WarmBands {
    static constexpr int kSizes = 3;
    PixelBuffer buffers[kSizes];
    int last = 0;
    std::vector<uint32_t> words;
    std::vector<uint8_t> alpha;

    PixelBuffer &Of(int width, int height) {
        for (int i = 0; i < kSizes; ++i)
            if (buffers[i].width() == width && buffers[i].height() == height) {
                last = i;
                return buffers[i];
            }
        last = (last + 1) % kSizes;
        buffers[last] = PixelBuffer();  // let go before the new one is made
        buffers[last] = PixelBuffer(width, height);
        return buffers[last];
    }
};

thread_local WarmBands warm;

}  // namespace

int BandRows(int width) { return std::max(1, (1 << 18) / std::max(width, 1)); }

void RunInBands(const Effect &effect, const std::map<std::string, std::string> &values, int width, int height,
                bool alpha, int bandRows, const RowReader &read, const RowWriter &write) {
    const BandRule rule = BandRuleOf(effect, values);
    const int64_t step = rule.step, h = height;
    const int64_t rows = std::max<int64_t>(step, (std::max(bandRows, 1) + step - 1) / step * step);
    const size_t w = static_cast<size_t>(width);
    // The source's rows [heldTop, heldBottom), as read: the rows a band
    // needs above and below it are taken from here, never from a band the
    // effect has drawn on.
    const size_t most = static_cast<size_t>(std::min<int64_t>(h, rows + rule.above + rule.below)) * w;
    std::vector<uint32_t> &held = warm.words;
    std::vector<uint8_t> &heldAlpha = warm.alpha;
    if ((rule.above || rule.below) && held.size() < most) held.resize(most);
    if (alpha && heldAlpha.size() < most) heldAlpha.resize(most);
    int64_t heldTop = 0, heldBottom = 0;
    for (int64_t top = 0; top < h;) {
        if (!rule.above && !rule.below) {
            // Nothing needed around a band: the rows are read straight into it.
            const int64_t left = h - top;
            const int count = static_cast<int>(rule.fromBottom && left % rows ? left % rows : std::min(rows, left));
            PixelBuffer &band = warm.Of(width, count);
            uint8_t *alphaRows = alpha ? heldAlpha.data() : nullptr;
            read(band.data(), alphaRows, count);
            ApplyInPlace(effect, values, band, width, count);
            write(band.data(), alphaRows, count);
            top += count;
            continue;
        }
        // Blocks anchored at the bottom: the first band takes what is left
        // over above the last whole one.
        const int64_t left = h - top;
        const int64_t bottom = top + (rule.fromBottom && left % rows ? left % rows : std::min(rows, left));
        const int64_t from = std::max<int64_t>(0, top - rule.above), to = std::min(h, bottom + rule.below);
        if (from > heldTop) {
            const size_t kept = static_cast<size_t>(std::max<int64_t>(0, heldBottom - from)) * w;
            const size_t skip = static_cast<size_t>(std::min(from, heldBottom) - heldTop) * w;
            std::memmove(held.data(), held.data() + skip, kept * sizeof(uint32_t));
            if (alpha) std::memmove(heldAlpha.data(), heldAlpha.data() + skip, kept);
            heldTop = from;
            heldBottom = std::max(heldBottom, from);
        }
        if (to > heldBottom) {
            const size_t at = static_cast<size_t>(heldBottom - heldTop) * w;
            read(held.data() + at, alpha ? heldAlpha.data() + at : nullptr, static_cast<int>(to - heldBottom));
            heldBottom = to;
        }
        const int bandHeight = static_cast<int>(to - from);
        PixelBuffer &band = warm.Of(width, bandHeight);
        std::memcpy(band.data(), held.data(), static_cast<size_t>(bandHeight) * w * sizeof(uint32_t));
        ApplyInPlace(effect, values, band, width, bandHeight);
        const size_t start = static_cast<size_t>(top - from) * w;
        write(band.data() + start, alpha ? heldAlpha.data() + start : nullptr, static_cast<int>(bottom - top));
        top = bottom;
    }
}

}  // namespace kotool
