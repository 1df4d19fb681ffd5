// The neighbourhood and blending routines against the filters written out
// pixel by pixel, straight from their definitions, on buffers of many sizes,
// and the worked cases of each filter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <vector>

#include "colour.h"
#include "filter_routines.h"
#include "pixel_routines.h"
#include "blend_routines.h"
#include "numbers.h"

namespace {

// A buffer of width x height pixels with arbitrary content.
struct Buffer {
    // Pixels lie row after row, four bytes each, and row 0 is the bottom of the picture.
    int width, height;
    std::vector<uint8_t> bytes;
    // The content follows from size and seed alone: two buffers built alike are equal byte for
    // byte, which the tests use to get an actual and an expected copy. The size is widened before
    // it is multiplied, so large pictures don't overflow an int.
    Buffer(int w, int h, uint32_t seed) : width(w), height(h), bytes(static_cast<size_t>(w) * h * 4) {
        uint32_t state = seed * 2654435761u + 1;
        for (auto &b : bytes) {
            state = state * 1664525u + 1013904223u;
            // The top byte is taken because the low bits of such a generator repeat after short
            // periods.
            b = static_cast<uint8_t>(state >> 24);
        }
    }
    // Borrows the vector's memory. The view is good only while the buffer lives and `bytes` isn't
    // resized, and routines given it write straight into the buffer.
    ko::Pixels View() { return ko::Pixels{bytes.data(), width, height}; }
    // Row m, column n, byte c: 0 blue, 1 green, 2 red, 3 the fourth byte. Not const, which is why
    // the tests index `bytes` directly in their const originals.
    uint8_t &At(int m, int n, int c) { return bytes[(static_cast<size_t>(m) * width + n) * 4 + c]; }
};

// Sizes with a side of 1 or 2 have no pixel with neighbours all round; 3 x 3 has exactly one.
const std::pair<int, int> kSizes[] = {{1, 1}, {2, 2}, {3, 3}, {1, 7}, {7, 1}, {2, 9}, {9, 2}, {3, 4},
                                      {4, 3}, {5, 5}, {17, 6}, {6, 17}, {33, 9}, {64, 3},
                                      // past one and two of the blur's chunks of columns
                                      {130, 5}, {255, 12}, {255, 18}, {258, 4}, {300, 3}, {515, 3}, {600, 2},
                                      // bands of eight rows, whole and partial, across chunk edges
                                      {9, 10}, {20, 19}, {3, 30}, {40, 17}, {250, 11}, {530, 10}, {1000, 26}};

// koBlur as defined: in place, rows upward, columns rightward, nine reads
// at the moment of the visit.
void BlurReference(Buffer &b) {
    // Being in place is part of the definition: the row below and the pixel to the left are
    // already blurred when read, the rest are not. Another visiting order, or reading from a copy,
    // gives other values. The outermost rows and columns are never written.
    for (int m = 1; m <= b.height - 2; ++m)
        for (int n = 1; n <= b.width - 2; ++n)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int dm = -1; dm <= 1; ++dm)
                    for (int dn = -1; dn <= 1; ++dn) sum += b.At(m + dm, n + dn, c);
                // The division truncates, and the fourth byte is left out.
                b.At(m, n, c) = static_cast<uint8_t>(sum / 9);
            }
}

TEST(FilterRoutines, BlurMatchesTheScanOrderDefinition) {
    for (const auto &[w, h] : kSizes) {
        for (uint32_t seed : {1u, 2u}) {
            // Comparing all the bytes also shows that the frame and the fourth bytes stay as they
            // were.
            Buffer actual(w, h, seed), expected(w, h, seed);
            ko::BlurInScanOrder(actual.View());
            BlurReference(expected);
            EXPECT_EQ(actual.bytes, expected.bytes) << w << "x" << h;
        }
    }
}

// Columns past 65535 don't fit the wavefront's 16-bit lanes: the frame
// columns must still be found at every width.
TEST(FilterRoutines, BlurMatchesTheDefinitionOnPicturesWiderThanSixteenBits) {
    // Widths just below and above 65536, and one above twice that, where a column number cut to 16
    // bits would start again from 0. Four rows leave two to be blurred.
    for (int w : {65535, 65537, 65540, 65568, 131075}) {
        Buffer actual(w, 4, 5), expected(w, 4, 5);
        ko::BlurInScanOrder(actual.View());
        BlurReference(expected);
        EXPECT_EQ(actual.bytes, expected.bytes) << w << " columns";
    }
}

TEST(FilterRoutines, BlurCarriesSmoothingAlongTheScan) {
    // Only (1, 1) and (1, 2) are inside the frame, visited in that order.
    Buffer small(4, 3, 0);
    std::fill(small.bytes.begin(), small.bytes.end(), 0);
    small.At(1, 1, 0) = 90;
    ko::BlurInScanOrder(small.View());
    // 90 / 9, with the other eight neighbours zero.
    EXPECT_EQ(small.At(1, 1, 0), 10);
    // By now (1, 1) holds 10 instead of 90, so the sum is 10 and 10 / 9 gives 1.
    EXPECT_EQ(small.At(1, 2, 0), 1);  // a box filter would give 10
    Buffer square(4, 4, 0);
    std::fill(square.bytes.begin(), square.bytes.end(), 0);
    square.At(1, 1, 0) = 90;
    ko::BlurInScanOrder(square.View());
    // Sees the finished row below: 10 from (1, 1) and 1 from (1, 2), so 11 / 9 = 1.
    EXPECT_EQ(square.At(2, 1, 0), 1);
    // 10 + 1 + 1 from the three pixels already visited, 12 / 9 = 1.
    EXPECT_EQ(square.At(2, 2, 0), 1);
    // Nine values summing to 17 give 1.
    Buffer truncation(3, 3, 0);
    std::fill(truncation.bytes.begin(), truncation.bytes.end(), 0);
    // Fills the first eight pixels in scan order; the ninth gets 1 on the next line. 17 / 9 is
    // nearly 2, so rounding would show.
    for (int i = 0; i < 8; ++i) truncation.At(i / 3, i % 3, 1) = 2;
    truncation.At(2, 2, 1) = 1;
    ko::BlurInScanOrder(truncation.View());
    EXPECT_EQ(truncation.At(1, 1, 1), 1);
}

TEST(FilterRoutines, AntiAliasMatchesTheFivePointMean) {
    for (const auto &[w, h] : kSizes) {
        Buffer layer(w, h, 3), background(w, h, 4);
        // Starting from the background gives the expected ring and fourth bytes without further
        // work.
        Buffer expected = background;
        for (int m = 1; m <= h - 2; ++m)
            for (int n = 1; n <= w - 2; ++n)
                for (int c = 0; c < 3; ++c) {
                    // The weights are 6 for the centre and 1 for each side neighbour, 10 in all.
                    // All terms come from the layer, which isn't written, so unlike the blur the
                    // order of visits doesn't matter.
                    const int sum = 6 * layer.At(m, n, c) + layer.At(m, n - 1, c) + layer.At(m, n + 1, c) +
                                    layer.At(m - 1, n, c) + layer.At(m + 1, n, c);
                    expected.At(m, n, c) = static_cast<uint8_t>(sum / 10);
                }
        const Buffer layerBefore = layer;
        ko::AntiAliasLayerIntoBackground(background.View(), layer.View());
        EXPECT_EQ(background.bytes, expected.bytes) << w << "x" << h;
        EXPECT_EQ(layer.bytes, layerBefore.bytes) << "the layer is only read";
    }
    // Five terms weighing 19 give 1.
    Buffer layer(3, 3, 0), background(3, 3, 0);
    std::fill(layer.bytes.begin(), layer.bytes.end(), 0);
    layer.At(1, 1, 2) = 2;   // 12
    layer.At(0, 1, 2) = 7;   // 7: 19 in all
    ko::AntiAliasLayerIntoBackground(background.View(), layer.View());
    // 19 / 10 truncates to 1. The background's earlier content has no part in it, which is why it
    // wasn't cleared.
    EXPECT_EQ(background.At(1, 1, 2), 1);
}

// The grey of one pixel p against its diagonal neighbour q. Each channel's term is truncated
// towards zero and made positive by itself before the three are averaged, so a strongly negative
// term counts as bright. With p - q = 200 at depth 1, embossing gives 328, clamped to 255;
// engraving gives -72, which becomes 72.
uint8_t EmbossGrey(const uint8_t *p, const uint8_t *q, double depth, int sign) {
    int sum = 0;
    for (int c = 0; c < 3; ++c) {
        // Engraving is embossing with the difference negated before the 128 is added, not the
        // finished grey inverted.
        const int difference = sign * (p[c] - q[c]);
        const auto term = static_cast<int>(ko::TruncateToInt64(difference * depth + 128.0));
        sum += std::abs(term);
    }
    return static_cast<uint8_t>(ko::ClampChannel(sum / 3));
}

TEST(FilterRoutines, EmbossAndEngraveMatchTheirDefinition) {
    for (const auto &[w, h] : kSizes) {
        for (double depth : {0.0, 0.3, 1.0, 2.0, 2.5, 4.0}) {
            for (auto sign : {ko::ReliefSign::Emboss, ko::ReliefSign::Engrave}) {
                Buffer actual(w, h, 5), expected(w, h, 5);
                // The neighbour is one row up and one column right. The reference reads it from
                // this untouched copy, so its loop order can't influence the result.
                const Buffer original = expected;
                // The last row and last column have no such neighbour and keep their colours.
                for (int m = 0; m <= h - 2; ++m)
                    for (int n = 0; n <= w - 2; ++n) {
                        const uint8_t grey =
                            EmbossGrey(&original.bytes[(static_cast<size_t>(m) * w + n) * 4],
                                       &original.bytes[(static_cast<size_t>(m + 1) * w + n + 1) * 4], depth,
                                       sign == ko::ReliefSign::Emboss ? 1 : -1);
                        expected.At(m, n, 0) = expected.At(m, n, 1) = expected.At(m, n, 2) = grey;
                    }
                ko::EmbossInPlace(actual.View(), depth, sign);
                ASSERT_EQ(actual.bytes, expected.bytes) << w << "x" << h << " depth " << depth;
            }
        }
    }
}

// Every channel difference -255..255 in one row, each channel running
// through them in another order, at depths whose terms land on or next to
// whole numbers (0.55, 1.1, 2.8: products one rounding away from them) and
// at arbitrary ones.
TEST(FilterRoutines, EmbossEveryDifferenceAtAnyDepth) {
    // At 525 columns each of the 511 differences occurs in the first channel, and the odd width
    // leaves vector loops a remainder to deal with.
    const int w = 512 + 13, h = 2;
    Buffer original(w, h, 0);
    for (int n = 0; n < w; ++n) {
        // Runs from -255 to 255 and then starts over.
        const int x = n % 511 - 255;
        const int differences[3] = {x, -x, (n * 7) % 511 - 255};
        for (int c = 0; c < 3; ++c) {
            // A difference is split so that both parts fit a byte: a positive one goes into the
            // pixel, a negative one into its neighbour. For -40 the pixel is 0 and the neighbour
            // 40.
            original.At(0, n, c) = static_cast<uint8_t>(std::max(differences[c], 0));
            // The neighbour sits one column further right in row 1. For the last column the index
            // wraps to column 0, which is nobody's neighbour.
            original.At(1, (n + 1) % w, c) = static_cast<uint8_t>(std::max(-differences[c], 0));
        }
        // Varied fourth bytes, so that the comparison notices if one is overwritten.
        original.At(0, n, 3) = static_cast<uint8_t>(n);
    }
    std::vector<double> depths = {0.0, 0.3, 0.55, 0.7, 1.0 / 3, 1.1, 1.5, 2.8, 3.9999999999, 4.0};
    // A fixed start, so a failing depth turns up again on the next run.
    uint32_t state = 12345;
    for (int i = 0; i < 40; ++i) {
        state = state * 1664525u + 1013904223u;
        // The shift leaves 24 bits, and dividing by 2 to the 24th gives a fraction below 1, so
        // these depths lie from 0 up to but not including 4.
        depths.push_back(4.0 * (state >> 8) / (1u << 24));
    }
    for (double depth : depths) {
        for (auto sign : {ko::ReliefSign::Emboss, ko::ReliefSign::Engrave}) {
            Buffer actual = original, expected = original;
            // With two rows, only row 0 has a row above it; row 1 is expected unchanged.
            for (int n = 0; n <= w - 2; ++n) {
                const uint8_t grey = EmbossGrey(&original.At(0, n, 0), &original.At(1, n + 1, 0), depth,
                                                sign == ko::ReliefSign::Emboss ? 1 : -1);
                expected.At(0, n, 0) = expected.At(0, n, 1) = expected.At(0, n, 2) = grey;
            }
            ko::EmbossInPlace(actual.View(), depth, sign);
            ASSERT_EQ(actual.bytes, expected.bytes) << "depth " << depth;
        }
    }
}

TEST(FilterRoutines, EmbossWorkedPairs) {
    const struct {
        uint8_t p, q;
        double depth;
        ko::ReliefSign sign;
        uint8_t grey;
    } cases[] = {
        {200, 0, 1.0, ko::ReliefSign::Emboss, 255},   // terms 328
        {200, 0, 1.0, ko::ReliefSign::Engrave, 72},   // terms -72, folded back
        {0, 200, 1.0, ko::ReliefSign::Emboss, 72},
        {0, 200, 2.0, ko::ReliefSign::Emboss, 255},   // |-272| = 272
        {77, 77, 3.0, ko::ReliefSign::Emboss, 128},   // flat
        {5, 250, 0.0, ko::ReliefSign::Engrave, 128},  // depth 0
        {128, 129, 0.5, ko::ReliefSign::Emboss, 127}, // -0.5 + 128 = 127.5 truncates to 127
    };
    for (const auto &c : cases) {
        // In a 2 x 2 picture (0, 0) is the one pixel with a diagonal neighbour. All three channels
        // are alike, so the mean equals the single term given in the table.
        Buffer b(2, 2, 0);
        std::fill(b.bytes.begin(), b.bytes.end(), 0);
        for (int ch = 0; ch < 3; ++ch) {
            b.At(0, 0, ch) = c.p;
            b.At(1, 1, ch) = c.q;
        }
        b.At(0, 0, 3) = 0x5A;
        ko::EmbossInPlace(b.View(), c.depth, c.sign);
        // The casts make the bytes print as numbers; a `uint8_t` would be streamed as a character.
        EXPECT_EQ(b.At(0, 0, 0), c.grey) << int(c.p) << " vs " << int(c.q) << " depth " << c.depth;
        EXPECT_EQ(b.At(0, 0, 3), 0x5A);
        EXPECT_EQ(b.At(1, 1, 0), c.q) << "the top row keeps its colour";
    }
}

// Reads the four bytes as one word by copying, which needs no alignment. With blue first in
// memory, the little-endian word is 0xRRGGBB with the fourth byte on top.
uint32_t Word(const Buffer &b, int m, int n) {
    uint32_t w;
    std::memcpy(&w, &b.bytes[(static_cast<size_t>(m) * b.width + n) * 4], 4);
    return w;
}

TEST(FilterRoutines, ReliefSubtractsWholeWords) {
    for (const auto &[w, h] : kSizes) {
        // Every fourth byte set, as a platform that carries the source's
        // into the buffer leaves it: the pixel's and its neighbour's are
        // cleared before the subtraction.
        Buffer actual(w + 2, h + 2, 6);
        for (size_t i = 3; i < actual.bytes.size(); i += 4) actual.bytes[i] = static_cast<uint8_t>(0x41 + i);
        const Buffer original = actual;
        // The buffer is two larger each way than the size passed, because the neighbour of the
        // last visited pixel lies two rows up and two columns right.
        ko::ReliefInPlace(actual.View(), w, h);
        for (int m = 0; m < h + 2; ++m)
            for (int n = 0; n < w + 2; ++n) {
                // Outside the visited part the word must survive whole, with its fourth byte.
                uint32_t expected = Word(original, m, n);
                if (m < h && n < w) {
                    const uint32_t v =
                        (Word(original, m, n) & 0x00FFFFFF) - (Word(original, m + 2, n + 2) & 0x00FFFFFF) + 0x808080u;
                    // Visited pixels come out with a fourth byte of 0, since the clamp keeps the
                    // word at or below 0xFFFFFF.
                    expected = static_cast<int32_t>(v) < 0 ? 0 : v > 0xFFFFFF ? 0xFFFFFF : v;
                }
                ASSERT_EQ(Word(actual, m, n), expected) << w << "x" << h << " at " << m << "," << n;
            }
    }
    // Borrows run from one channel into the next.
    const struct {
        // In the second row 0x00 - 0x90 in blue goes negative; adding 0x80 still leaves -0x10, so
        // blue becomes 0xF0 and one is borrowed from green, 0x80 to 0x7F.
        uint32_t pixel, neighbour, expected;
    } cases[] = {
        {0x302010, 0x302020, 0x808070},  // blue 0x70, green 0x80, red 0x80
        {0x302000, 0x302090, 0x807FF0},             // blue 0xF0, green 0x7F, red 0x80
        {0x000000, 0xFFFFFF, 0x000000},             // black minus white
        {0xFFFFFF, 0x000000, 0xFFFFFF},             // white minus black
        {0x123456, 0x123456, 0x808080},             // uniform
    };
    for (const auto &c : cases) {
        // One visited pixel at (0, 0) with its neighbour at (2, 2), the smallest buffer that holds
        // both.
        Buffer b(3, 3, 0);
        std::fill(b.bytes.begin(), b.bytes.end(), 0);
        std::memcpy(&b.bytes[0], &c.pixel, 4);
        std::memcpy(&b.bytes[(2 * 3 + 2) * 4], &c.neighbour, 4);
        b.At(0, 0, 3) = 0x77;  // a platform that carries the fourth byte
        // Set after the words are copied in, since those copies write all four bytes. Left in the
        // subtraction, this 1 would shift the result by 0x01000000 and break the clamp.
        b.At(2, 2, 3) = 0x01;
        ko::ReliefInPlace(b.View(), 1, 1);
        EXPECT_EQ(Word(b, 0, 0), c.expected) << std::hex << c.pixel << " - " << c.neighbour;
    }
}

TEST(FilterRoutines, MosaicTakesTheBottomLeftPixelOfEachBlock) {
    for (const auto &[w, h] : kSizes) {
        // Block 1 leaves the picture as it is, and 100 covers most of the sizes with a single
        // block. With block 4, column 6 takes its colour from column 4 and row 3 from row 0. The
        // fourth byte is not copied along.
        for (int block : {1, 2, 3, 4, 7, 100}) {
            Buffer actual(w, h, 7), expected(w, h, 7);
            const Buffer original = expected;
            for (int m = 0; m < h; ++m)
                for (int n = 0; n < w; ++n)
                    for (int c = 0; c < 3; ++c)
                        expected.At(m, n, c) = original.bytes[(static_cast<size_t>(m - m % block) * w + n - n % block) * 4 + c];
            ko::MosaicInPlace(actual.View(), block);
            ASSERT_EQ(actual.bytes, expected.bytes) << w << "x" << h << " block " << block;
        }
    }
}

// Colours are pixel words 0x00RRGGBB here; a COLORREF key is 0x00BBGGRR.
TEST(BlendRoutines, KeyedAndBlendedPixels) {
    for (const auto &[w, h] : kSizes) {
        for (int weight : {0, 1, 77, 128, 254, 255}) {
            Buffer layer(w, h, 8), background(w, h, 9);
            // Make some layer pixels the key colour (blue 1, green 2, red 3)
            // in runs of 32, which the loops test whole: all keyed, none,
            // every third and the first 17, so that vectors meet every mix.
            for (int i = 0; i < w * h; ++i) {
                // The pattern repeats every 128 pixels and runs on over row ends, so on narrow
                // pictures a run spans several rows.
                const int run = i / 32 % 4, at = i % 32;
                if (run == 0 || (run == 2 && at % 3 == 0) || (run == 3 && at < 17))
                    layer.bytes[i * 4] = 1, layer.bytes[i * 4 + 1] = 2, layer.bytes[i * 4 + 2] = 3;
            }
            // As a COLORREF this has red 3, green 2, blue 1, matching the bytes 1, 2, 3 written
            // above.
            const COLORREF key = RGB(3, 2, 1);
            auto isKey = [&](const Buffer &b, int i) {
                return b.bytes[i * 4] == 1 && b.bytes[i * 4 + 1] == 2 && b.bytes[i * 4 + 2] == 3;
            };
            // Each routine leaves its result in the layer it is given, so each gets its own copy.
            // The background is only read and can be shared by all four calls.
            Buffer transparent = layer, semi = layer, alpha = layer, unkeyed = layer;
            ko::KeyOutLayer(background.View(), transparent.View(), key);
            ko::BlendKeyIntoBackground(background.View(), semi.View(), key, weight);
            ko::BlendLayerOverBackground(background.View(), alpha.View(), weight, key);
            // This key value means no key, so even the pixels in the key colour are blended.
            ko::BlendLayerOverBackground(background.View(), unkeyed.View(), weight, 0xFFFFFFFF);
            for (int i = 0; i < w * h; ++i) {
                const bool keyed = isKey(layer, i);
                for (int c = 0; c < 4; ++c) {
                    const int l = layer.bytes[i * 4 + c], b = background.bytes[i * 4 + c];
                    const bool channel = c < 3;
                    const int wantTransparent = channel && keyed ? b : l;
                    // The arguments are swapped against the alpha case: here the weight counts for
                    // the background, there for the layer.
                    const int wantSemi = channel && keyed ? ko::koShadeColors(l, b, weight) : l;
                    const int wantAlpha = !channel ? l : keyed ? b : ko::koShadeColors(b, l, weight);
                    // The fourth byte stays the layer's own in all four results, whatever the key
                    // and weight.
                    const int wantUnkeyed = channel ? ko::koShadeColors(b, l, weight) : l;
                    ASSERT_EQ(transparent.bytes[i * 4 + c], wantTransparent) << "transparent " << i;
                    ASSERT_EQ(semi.bytes[i * 4 + c], wantSemi) << "semitransparent " << i << " weight " << weight;
                    ASSERT_EQ(alpha.bytes[i * 4 + c], wantAlpha) << "alpha " << i << " weight " << weight;
                    ASSERT_EQ(unkeyed.bytes[i * 4 + c], wantUnkeyed) << "unkeyed " << i << " weight " << weight;
                }
            }
        }
    }
}

TEST(BlendRoutines, KeysWithAKindByteMatchNothing) {
    Buffer layer(4, 1, 0), background(4, 1, 1);
    // Black equals the lower 24 bits of the keys used next, so only their top byte can prevent a
    // match.
    std::fill(layer.bytes.begin(), layer.bytes.end(), 0);  // black pixels
    const Buffer before = layer;
    ko::KeyOutLayer(background.View(), layer.View(), 0x01000000);
    // At weight 255 a match would replace the pixel by the background altogether, so it could
    // hardly go unnoticed.
    ko::BlendKeyIntoBackground(background.View(), layer.View(), 0x02000000, 255);
    EXPECT_EQ(layer.bytes, before.bytes);
    ko::KeyOutLayer(background.View(), layer.View(), 0);  // plain black matches
    // The counterpart to the calls above: without the top byte the same key does match, so the
    // earlier lack of change came from that byte.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(layer.At(0, 0, c), background.At(0, 0, c));
}

}  // namespace
