// Median cut over a histogram of 5 bits a channel, then Floyd-Steinberg
// error diffusion, each pixel's nearest colour looked up by its bin.
#include "palette.h"

#include <algorithm>
#include <array>

namespace kotool {

namespace {

constexpr int kBins = 32 * 32 * 32;

// Channels must be 0 to 255, or the bin falls outside the tables. For example (255, 128, 7) gives
// 31 << 10 | 16 << 5 | 0 = 32256.
int BinOf(int r, int g, int b) { return (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3); }

// InPalette sets index 0 aside when it finds an alpha below 128; the two thresholds must stay
// equal, or transparent pixels would take a real colour's index.
bool Opaque(const Picture &picture, size_t i) { return picture.alpha.empty() || picture.alpha[i] >= 128; }

// The picture's own colours where it has at most `most`; false where it
// has more.
bool OwnColours(const Picture &picture, size_t most, Indexed &out) {
    // Open addressing over twice the slots the colours can fill.
    constexpr uint32_t kEmpty = 0xFFFFFFFF;
    // Colours are masked to 24 bits, so none can equal kEmpty. At most 256 of the 1024 slots fill,
    // so a probe always ends.
    std::array<uint32_t, 1024> colour;
    std::array<uint8_t, 1024> index{};
    colour.fill(kEmpty);
    out.indices.resize(picture.pixels.size());
    // Index 0 is the transparent one where there is one.
    const size_t first = out.transparent >= 0 ? 1 : 0;
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        if (!Opaque(picture, i)) {
            out.indices[i] = 0;
            continue;
        }
        const uint32_t c = picture.pixels[i] & 0xFFFFFF;
        // The top 10 bits of the 32-bit product choose the slot, 0 to 1023. The shift here and the
        // mask in the probe both depend on the table's size.
        size_t slot = (c * 2654435761u) >> 22;
        while (colour[slot] != kEmpty && colour[slot] != c) slot = (slot + 1) & 1023;
        if (colour[slot] == kEmpty) {
            // Gives up at the first colour beyond `most`, leaving `out` half filled; InPalette
            // then replaces the colours and writes each index again.
            if (out.colours.size() == most) return false;
            colour[slot] = c;
            // Counted as if the transparent entry already stood in front, though InPalette inserts
            // it only afterwards. The largest is 1 + 254 = 255, which still fits a byte.
            index[slot] = static_cast<uint8_t>(first + out.colours.size());
            out.colours.push_back(c);
        }
        out.indices[i] = index[slot];
    }
    return true;
}

struct Box {
    int low[3], high[3];  // bins, inclusive
    uint64_t count = 0;
};

// The sums keep the full 8-bit channel values, so a box's mean is finer than the bins, which are 8
// levels wide.
struct Histogram {
    std::vector<uint32_t> count = std::vector<uint32_t>(kBins);
    std::vector<std::array<uint64_t, 3>> sum = std::vector<std::array<uint64_t, 3>>(kBins);
};

// Takes bin coordinates, 0 to 31, not channel values; the layout must match BinOf's.
int BinAt(const int at[3]) { return at[0] << 10 | at[1] << 5 | at[2]; }

// The box shrunk to the bins it holds pixels in, and their count.
void Shrink(Box &box, const Histogram &histogram) {
    // The bounds start inside out, so the first bin that holds pixels sets both ends.
    int low[3] = {31, 31, 31}, high[3] = {0, 0, 0};
    box.count = 0;
    int at[3];
    for (at[0] = box.low[0]; at[0] <= box.high[0]; ++at[0])
        for (at[1] = box.low[1]; at[1] <= box.high[1]; ++at[1])
            for (at[2] = box.low[2]; at[2] <= box.high[2]; ++at[2]) {
                const uint32_t n = histogram.count[BinAt(at)];
                if (!n) continue;
                box.count += n;
                for (int c = 0; c < 3; ++c) {
                    low[c] = std::min(low[c], at[c]);
                    high[c] = std::max(high[c], at[c]);
                }
            }
    // An empty box keeps its old bounds, as the inverted ones would make no sense; its count of 0
    // tells the caller.
    if (!box.count) return;
    std::copy(low, low + 3, box.low);
    std::copy(high, high + 3, box.high);
}

int LongestSide(const Box &box) {
    int side = 0;
    // On a tie the earlier channel wins, red before green before blue.
    for (int c = 1; c < 3; ++c)
        if (box.high[c] - box.low[c] > box.high[side] - box.low[side]) side = c;
    return side;
}

// Cuts the box through the median of its pixels along its longest side.
Box Split(Box &box, const Histogram &histogram) {
    const int side = LongestSide(box);
    std::vector<uint64_t> along(32);
    int at[3];
    for (at[0] = box.low[0]; at[0] <= box.high[0]; ++at[0])
        for (at[1] = box.low[1]; at[1] <= box.high[1]; ++at[1])
            for (at[2] = box.low[2]; at[2] <= box.high[2]; ++at[2]) along[at[side]] += histogram.count[BinAt(at)];
    uint64_t seen = 0;
    int cut = box.low[side];
    // Stops short of the high end, so the upper part keeps at least one plane. With 1, 1 and 8
    // pixels in planes 3, 4 and 5, the cut is 4, though the median lies in 5. As the box was
    // shrunk, both its end planes hold pixels, so neither part comes out empty. The side must span
    // more than one bin.
    for (int v = box.low[side]; v < box.high[side]; ++v) {
        seen += along[v];
        cut = v;
        if (seen * 2 >= box.count) break;
    }
    // Copied while `box` still has its old high end, which the upper part needs.
    Box upper = box;
    upper.low[side] = cut + 1;
    box.high[side] = cut;
    Shrink(box, histogram);
    Shrink(upper, histogram);
    return upper;
}

uint32_t MeanOf(const Box &box, const Histogram &histogram) {
    uint64_t total[3] = {0, 0, 0};
    int at[3];
    for (at[0] = box.low[0]; at[0] <= box.high[0]; ++at[0])
        for (at[1] = box.low[1]; at[1] <= box.high[1]; ++at[1])
            for (at[2] = box.low[2]; at[2] <= box.high[2]; ++at[2])
                for (int c = 0; c < 3; ++c) total[c] += histogram.sum[BinAt(at)][c];
    uint32_t colour = 0;
    // Adding half the count rounds to the nearest: a total of 5 over 2 pixels gives (5 + 1) / 2 =
    // 3. The count must not be 0.
    for (int c = 0; c < 3; ++c) colour = colour << 8 | static_cast<uint32_t>((total[c] + box.count / 2) / box.count);
    return colour;
}

std::vector<uint32_t> MedianCut(const Picture &picture, size_t most) {
    Histogram histogram;
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        if (!Opaque(picture, i)) continue;
        const uint32_t p = picture.pixels[i];
        const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        const int bin = BinOf(r, g, b);
        ++histogram.count[bin];
        histogram.sum[bin][0] += r;
        histogram.sum[bin][1] += g;
        histogram.sum[bin][2] += b;
    }
    std::vector<Box> boxes{Box{{0, 0, 0}, {31, 31, 31}}};
    Shrink(boxes[0], histogram);
    // Without an opaque pixel there is no mean to take, so the palette is a single black.
    if (!boxes[0].count) return {0};
    while (boxes.size() < most) {
        // The box of most pixels times its longest side is cut next.
        size_t best = boxes.size();
        uint64_t weight = 0;
        for (size_t i = 0; i < boxes.size(); ++i) {
            const int side = LongestSide(boxes[i]);
            // A box of one bin weighs 0 and is never chosen, which Split relies on. 300 pixels
            // over a side of 10 (3000) go before 1000 over a side of 2 (2000).
            const uint64_t w = boxes[i].count * static_cast<uint64_t>(boxes[i].high[side] - boxes[i].low[side]);
            if (w > weight) weight = w, best = i;
        }
        if (best == boxes.size()) break;  // every box a single bin
        Box upper = Split(boxes[best], histogram);
        boxes.push_back(upper);
    }
    std::vector<uint32_t> colours;
    for (const Box &box : boxes) colours.push_back(MeanOf(box, histogram));
    return colours;
}

}  // namespace

Indexed InPalette(const Picture &picture) {
    Indexed out;
    bool anyTransparent = false;
    for (size_t i = 0; i < picture.alpha.size() && !anyTransparent; ++i) anyTransparent = picture.alpha[i] < 128;
    // Must be set before OwnColours, which reads it to decide where its indices start.
    if (anyTransparent) out.transparent = 0;
    const size_t most = anyTransparent ? 255 : 256;
    if (OwnColours(picture, most, out)) {
        if (anyTransparent) out.colours.insert(out.colours.begin(), 0);
        // Only a picture without pixels gets here with no colours; the palette still holds one.
        if (out.colours.empty()) out.colours.push_back(0);
        return out;
    }
    const std::vector<uint32_t> palette = MedianCut(picture, most);
    out.colours = palette;
    // `palette` stays without the transparent entry, so a position in it becomes an index into
    // out.colours by adding this.
    const int shift = anyTransparent ? 1 : 0;
    if (anyTransparent) out.colours.insert(out.colours.begin(), 0);
    // Each bin's nearest colour, found when a pixel first falls in it.
    std::vector<int16_t> nearest(kBins, -1);
    auto lookUp = [&](int r, int g, int b) {
        int16_t &found = nearest[BinOf(r, g, b)];
        if (found < 0) {
            // Measured from the middle of the bin (96 to 103 all give 100), so the answer does not
            // depend on which pixel reached the bin first.
            const int cr = (r & ~7) | 4, cg = (g & ~7) | 4, cb = (b & ~7) | 4;
            int best = 0, distance = 1 << 30;
            for (size_t i = 0; i < palette.size(); ++i) {
                const int dr = cr - static_cast<int>((palette[i] >> 16) & 0xFF),
                          dg = cg - static_cast<int>((palette[i] >> 8) & 0xFF),
                          db = cb - static_cast<int>(palette[i] & 0xFF);
                // Green weighs most, then blue, then red. The largest sum, 9 * 255 * 255 = 585225,
                // stays well below the starting distance.
                const int d = 2 * dr * dr + 4 * dg * dg + 3 * db * db;
                if (d < distance) distance = d, best = static_cast<int>(i);
            }
            found = static_cast<int16_t>(best);
        }
        return found;
    };
    const int width = picture.width;
    // Errors carried to this row and the next, a column of room each side.
    std::vector<std::array<int, 3>> here(width + 2), next(width + 2);
    out.indices.resize(picture.pixels.size());
    for (int y = 0; y < picture.height; ++y) {
        // After the swap `next` still holds the errors of the row just finished, which must not be
        // spread twice.
        std::fill(next.begin(), next.end(), std::array<int, 3>{0, 0, 0});
        for (int x = 0; x < width; ++x) {
            const size_t i = static_cast<size_t>(y) * width + x;
            // A transparent pixel passes no error on, and what its neighbours carried to it is
            // dropped.
            if (!Opaque(picture, i)) {
                out.indices[i] = 0;
                continue;
            }
            const uint32_t p = picture.pixels[i];
            int value[3];
            // Errors are kept in sixteenths and divided only here. The clamp keeps the bin within
            // the tables.
            for (int c = 0; c < 3; ++c)
                value[c] = std::clamp(static_cast<int>((p >> (16 - 8 * c)) & 0xFF) + here[x + 1][c] / 16, 0, 255);
            const int chosen = lookUp(value[0], value[1], value[2]);
            out.indices[i] = static_cast<uint8_t>(chosen + shift);
            for (int c = 0; c < 3; ++c) {
                // Column x is kept at x + 1, so x + 2 is the right neighbour and the row's ends
                // need no test. The shares add up to 16: an error of 32 adds 14 to the right, and
                // 6, 10 and 2 below. Being taken from the clamped value, the error stays within
                // 255 either way.
                const int error = value[c] - static_cast<int>((palette[chosen] >> (16 - 8 * c)) & 0xFF);
                here[x + 2][c] += error * 7;
                next[x][c] += error * 3;
                next[x + 1][c] += error * 5;
                next[x + 2][c] += error;
            }
        }
        std::swap(here, next);
    }
    return out;
}

}  // namespace kotool
