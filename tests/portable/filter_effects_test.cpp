// The filters and blits through their exports at 1:1: what lands in the
// destination rectangle, what stays outside it, clamping, and one DC as
// source and destination.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "ko.h"
#include "test_surface.h"

namespace {

using kotest::TestSurface;
using Effect = std::function<int(HDC dest, HDC source)>;

// Small enough that both rectangles of `BLIT` lie inside a 16 x 12 surface with a margin on every
// side.
constexpr int kW = 9, kH = 6;
// Expands to ten arguments: destination DC, x, y, width, height, then the same for the source.
// Equal sizes make it 1:1. The offsets 2, 3 and 1, 2 are written out again in `Out`, `Inside` and
// several expectations, so they must change together.
#define BLIT(d, s) d, 2, 3, kW, kH, s, 1, 2, kW, kH

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Pixel words are 0x00RRGGBB; a COLORREF is 0x00BBGGRR.
uint32_t Word(COLORREF c) { return (c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF); }

// A source and a destination with different patterns, plus copies of both taken before an effect
// runs. Expectations read the copies, so they hold whatever the effect does to the surfaces.
struct Scene {
    TestSurface source{16, 12}, dest{16, 12};
    std::vector<uint32_t> sourceBefore, destBefore;
    explicit Scene(uint32_t seed = 1) {
        source.FillPattern(seed);
        // Another seed than the source's, so that a copied source pixel can be told from an
        // untouched destination pixel.
        dest.FillPattern(seed + 100);
        // The snapshots have to follow the fills, since `Source` and `Before` answer from them.
        sourceBefore = source.Snapshot();
        destBefore = dest.Snapshot();
    }
    // Snapshots are indexed row by row from the top, 16 pixels to a row, with the same coordinates
    // that `Pixel` takes.
    uint32_t Source(int x, int y) const { return sourceBefore[static_cast<size_t>(y * 16 + x)]; }
    uint32_t Before(int x, int y) const { return destBefore[static_cast<size_t>(y * 16 + x)]; }
    // Destination pixel (xDest + n, yDest + k) of the BLIT rectangle.
    uint32_t Out(int n, int k) const { return dest.Pixel(2 + n, 3 + k); }
    // Half-open on both axes: x from 2 to 10 and y from 3 to 8 are inside.
    bool Inside(int x, int y) const { return x >= 2 && x < 2 + kW && y >= 3 && y < 3 + kH; }
    // Nothing outside the destination rectangle changed.
    void ExpectOutsideUnchanged(const std::string &what) const {
        // A failing ASSERT leaves this method at the first wrong pixel, so an effect that
        // overdraws gives one message instead of many; the caller's loop goes on.
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x) {
                if (!Inside(x, y)) {
                    ASSERT_EQ(dest.Pixel(x, y), Before(x, y)) << what << " drew at " << x << "," << y;
                }
            }
    }
    // Applies the effect and returns the whole destination, margin included. The check is an
    // EXPECT because an ASSERT doesn't compile in a function that returns a value.
    std::vector<uint32_t> Run(const Effect &effect) {
        EXPECT_EQ(effect(dest.Dc(), source.Dc()), 1);
        return dest.Snapshot();
    }
};

TEST(FilterEffects, EveryEffectDrawsOnlyInsideItsRectangle) {
    // Each lambda fixes the trailing parameters of its export, which brings different signatures
    // down to one `Effect` type.
    const std::vector<std::pair<const char *, Effect>> effects = {
        {"koBlur", [](HDC d, HDC s) { return koBlur(BLIT(d, s), 0); }},
        {"koAntiAlias", [](HDC d, HDC s) { return koAntiAlias(BLIT(d, s), 0); }},
        {"koEmboss", [](HDC d, HDC s) { return koEmboss(BLIT(d, s), 1.5, 0); }},
        {"koEngrave", [](HDC d, HDC s) { return koEngrave(BLIT(d, s), 1.5, 0); }},
        {"koRelief", [](HDC d, HDC s) { return koRelief(BLIT(d, s), 0); }},
        {"koMosaic", [](HDC d, HDC s) { return koMosaic(BLIT(d, s), 2, 0); }},
        {"koTransparentBlt", [](HDC d, HDC s) { return koTransparentBlt(BLIT(d, s), 0); }},
        {"koSemitransparentBlt", [](HDC d, HDC s) { return koSemitransparentBlt(BLIT(d, s), 0, 100); }},
        {"koAlphaBlend", [](HDC d, HDC s) { return koAlphaBlend(BLIT(d, s), 100, -1, 0); }},
    };
    for (const auto &[name, effect] : effects) {
        // A fresh scene for each effect, or the pixels drawn by the one before would already be in
        // the destination.
        Scene scene;
        scene.Run(effect);
        scene.ExpectOutsideUnchanged(name);
    }
}

TEST(FilterEffects, ReliefWritesOnlyTheVisitedPixels) {
    Scene scene(2);
    scene.Run([](HDC d, HDC s) { return koRelief(BLIT(d, s), 0); });
    // The two rows above and two columns to the right stay as they were.
    scene.ExpectOutsideUnchanged("koRelief");
    // Inside: source (x + n, y + k + 2) minus source (x + n + 2, y + k) plus grey.
    for (int k = 0; k < kH; ++k)
        for (int n = 0; n < kW; ++n) {
            // Reads go two columns and two rows past the 9 x 6 source rectangle, up to x = 11 and
            // y = 9, which the 16 x 12 surface still holds. The arithmetic is on whole unsigned
            // words, so a negative result wraps: 0 - 0xFFFFFF + 0x808080 is 0xFF808081.
            const uint32_t v = scene.Source(1 + n, 2 + k + 2) - scene.Source(1 + n + 2, 2 + k) + 0x808080u;
            // The cast turns a wrapped word negative, which gives black. A sum above 0xFFFFFF
            // gives white: 0xFFFFFF - 0 + 0x808080 is 0x180807F. The clamp works on the word, not
            // on each channel.
            const uint32_t expected = static_cast<int32_t>(v) < 0 ? 0 : v > 0xFFFFFF ? 0xFFFFFF : v;
            ASSERT_EQ(scene.Out(n, k), expected) << n << "," << k;
        }
}

TEST(FilterEffects, ReliefOfAUniformPictureIsGrey) {
    // The destination is not filled; the expectation below counts on a new surface being all zero.
    TestSurface source(16, 12), dest(16, 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) source.SetPixelWord(x, y, 0x336699);
    // Equal words cancel out and leave just the added 0x808080. The 5 x 4 rectangle covers x from
    // 0 to 4 and y from 2 to 5.
    EXPECT_EQ(koRelief(dest.Dc(), 0, 2, 5, 4, source.Dc(), 0, 0, 5, 4, 0), 1);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool inside = x < 5 && y >= 2 && y < 6;
            EXPECT_EQ(dest.Pixel(x, y), inside ? 0x808080u : 0u) << x << "," << y;
        }
}

TEST(FilterEffects, AntiAliasKeepsTheDestinationRing) {
    // Two flat colours suffice: the weighted mean of one colour is that colour, (6v + 4v) / 10 =
    // v, so each output pixel shows which surface it came from.
    TestSurface source(16, 12), dest(16, 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) {
            source.SetPixelWord(x, y, 0x204060);
            dest.SetPixelWord(x, y, 0xA0B0C0);
        }
    EXPECT_EQ(koAntiAlias(dest.Dc(), 2, 3, kW, kH, source.Dc(), 0, 0, kW, kH, 0), 1);
    for (int k = 0; k < kH; ++k)
        for (int n = 0; n < kW; ++n) {
            // A pixel on the border lacks one of its four neighbours, so no mean is formed and the
            // destination's own colour stays, not the source's.
            const bool ring = k == 0 || n == 0 || k == kH - 1 || n == kW - 1;
            EXPECT_EQ(dest.Pixel(2 + n, 3 + k), ring ? 0xA0B0C0u : 0x204060u) << n << "," << k;
        }
}

TEST(FilterEffects, SmallSizesChangeNoPixel) {
    // Here the lambdas take the size too, with source and destination both at the origin.
    const std::vector<std::pair<const char *, std::function<int(HDC, HDC, int, int)>>> effects = {
        {"koBlur", [](HDC d, HDC s, int w, int h) { return koBlur(d, 0, 0, w, h, s, 0, 0, w, h, 0); }},
        {"koEmboss", [](HDC d, HDC s, int w, int h) { return koEmboss(d, 0, 0, w, h, s, 0, 0, w, h, 2.0, 0); }},
        {"koEngrave", [](HDC d, HDC s, int w, int h) { return koEngrave(d, 0, 0, w, h, s, 0, 0, w, h, 2.0, 0); }},
    };
    for (const auto &[name, effect] : effects) {
        // The blur needs a pixel with neighbours on all sides, so a width or height of 2 leaves it
        // nothing to do. Emboss and engrave need only one diagonal neighbour and are idle just at
        // width or height 1.
        for (const auto &[w, h] : {std::pair{1, 5}, std::pair{5, 1}, std::pair{2, 2}, std::pair{2, 7}}) {
            // The skip goes by the text in the table, so renaming the "koBlur" entry would drop
            // its two-pixel sizes.
            if (std::string(name) != "koBlur" && (w == 2 || h == 2)) continue;  // 2 is enough for a relief
            TestSurface source(8, 8), dest(8, 8);
            source.FillPattern(3);
            EXPECT_EQ(effect(dest.Dc(), source.Dc(), w, h), 1) << name;
            // With no pixel to filter, the source still gets copied to the destination.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) EXPECT_EQ(dest.Pixel(x, y), source.Pixel(x, y)) << name << " " << w << "x" << h;
        }
    }
    // The anti-aliasing writes the captured background back unchanged.
    TestSurface source(8, 8), dest(8, 8);
    source.FillPattern(4);
    // Filled unlike the source, so that a plain copy of the source would be noticed.
    dest.FillPattern(5);
    const auto before = dest.Snapshot();
    // At width 2 every pixel belongs to the ring, so the complete destination must come through.
    EXPECT_EQ(koAntiAlias(dest.Dc(), 0, 0, 2, 8, source.Dc(), 0, 0, 2, 8, 0), 1);
    EXPECT_EQ(dest.Snapshot(), before);
}

TEST(FilterEffects, MosaicBlocksAreAnchoredAtTheBottomLeft) {
    // Width 5 and height 5 with block 2: the top row and the right column
    // of the picture form blocks one pixel high and wide.
    TestSurface source(5, 5), dest(5, 5);
    source.FillPattern(6);
    // Nothing is scaled, so each expected pixel can be named by its source coordinates.
    EXPECT_EQ(koMosaic(dest.Dc(), 0, 0, 5, 5, source.Dc(), 0, 0, 5, 5, 2, 0), 1);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            // Blocks are counted from the bottom, while y runs from the top, so the row is
            // flipped, rounded down to a multiple of 2 and flipped back. For x = 3, y = 1: m = 3
            // goes to 2, giving sampleY = 2 and sampleX = 2.
            const int m = 4 - y;  // memory row
            const int sampleY = 4 - (m - m % 2), sampleX = x - x % 2;
            EXPECT_EQ(dest.Pixel(x, y), source.Pixel(sampleX, sampleY)) << x << "," << y;
        }
    // A block at least as large as the picture: the bottom-left colour.
    TestSurface whole(6, 4);
    // With this block size, adding the block to a coordinate above 0 would overflow an int. The
    // rectangle is 4 high, so its bottom row is y = 3, though the source surface has a row 4.
    EXPECT_EQ(koMosaic(whole.Dc(), 0, 0, 6, 4, source.Dc(), 0, 0, 6, 4, INT_MAX, 0), 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(whole.Pixel(x, y), source.Pixel(0, 3));
    // Blocks wider than 255 on a picture wider still: no smaller bound.
    TestSurface wide(300, 2), wideSource(300, 2);
    wideSource.FillPattern(9);
    // Block 256 starts blocks at columns 0 and 256, block 299 at 0 and 299, the latter one pixel
    // wide. Both are higher than the two rows, so row 0 takes its colours from row 1, the bottom
    // one.
    for (int block : {256, 299}) {
        EXPECT_EQ(koMosaic(wide.Dc(), 0, 0, 300, 2, wideSource.Dc(), 0, 0, 300, 2, block, 0), 1);
        for (int x = 0; x < 300; ++x)
            ASSERT_EQ(wide.Pixel(x, 0), wideSource.Pixel(x - x % block, 1)) << "block " << block << " at " << x;
    }
}

TEST(FilterEffects, ParametersOutOfRangeActAsTheirBounds) {
    // Pairs of calls that must give the same picture: a parameter past its range and the bound it
    // falls back to. The rows put the depth in 0 to 4 with NaN as 0, the smallest mosaic block at
    // 1, and the blend weights in 0 to 255.
    const struct {
        const char *what;
        Effect outOfRange, bound;
    } cases[] = {
        {"emboss -1", [](HDC d, HDC s) { return koEmboss(BLIT(d, s), -1.0, 0); },
         [](HDC d, HDC s) { return koEmboss(BLIT(d, s), 0.0, 0); }},
        {"emboss 10", [](HDC d, HDC s) { return koEmboss(BLIT(d, s), 10.0, 0); },
         [](HDC d, HDC s) { return koEmboss(BLIT(d, s), 4.0, 0); }},
        {"engrave NaN", [](HDC d, HDC s) { return koEngrave(BLIT(d, s), kNaN, 0); },
         [](HDC d, HDC s) { return koEngrave(BLIT(d, s), 0.0, 0); }},
        {"engrave infinity", [](HDC d, HDC s) { return koEngrave(BLIT(d, s), HUGE_VAL, 0); },
         [](HDC d, HDC s) { return koEngrave(BLIT(d, s), 4.0, 0); }},
        {"mosaic 0", [](HDC d, HDC s) { return koMosaic(BLIT(d, s), 0, 0); },
         [](HDC d, HDC s) { return koMosaic(BLIT(d, s), 1, 0); }},
        {"mosaic INT_MIN", [](HDC d, HDC s) { return koMosaic(BLIT(d, s), INT_MIN, 0); },
         [](HDC d, HDC s) { return koMosaic(BLIT(d, s), 1, 0); }},
        {"semitransparent -5", [](HDC d, HDC s) { return koSemitransparentBlt(BLIT(d, s), 0, -5); },
         [](HDC d, HDC s) { return koSemitransparentBlt(BLIT(d, s), 0, 0); }},
        {"semitransparent 300", [](HDC d, HDC s) { return koSemitransparentBlt(BLIT(d, s), 0, 300); },
         [](HDC d, HDC s) { return koSemitransparentBlt(BLIT(d, s), 0, 255); }},
        {"alpha -5", [](HDC d, HDC s) { return koAlphaBlend(BLIT(d, s), -5, -1, 0); },
         [](HDC d, HDC s) { return koAlphaBlend(BLIT(d, s), 0, -1, 0); }},
        {"alpha 300", [](HDC d, HDC s) { return koAlphaBlend(BLIT(d, s), 300, -1, 0); },
         [](HDC d, HDC s) { return koAlphaBlend(BLIT(d, s), 255, -1, 0); }},
    };
    for (const auto &c : cases) {
        // Both scenes use the default seed and start out identical, so a difference in the result
        // can only come from the parameter.
        Scene one, other;
        EXPECT_EQ(one.Run(c.outOfRange), other.Run(c.bound)) << c.what;
    }
}

TEST(FilterEffects, EmbossDepthZeroIsGreyExceptTopRowAndRightColumn) {
    Scene scene(3);
    // At depth 0 the colour difference drops out and each channel's term is 128, so the grey is
    // (128 + 128 + 128) / 3 = 128, or 0x80.
    scene.Run([](HDC d, HDC s) { return koEmboss(BLIT(d, s), 0.0, 0); });
    for (int k = 0; k < kH; ++k)
        for (int n = 0; n < kW; ++n) {
            const bool kept = k == 0 || n == kW - 1;  // the picture's top row and right column
            EXPECT_EQ(scene.Out(n, k), kept ? scene.Source(1 + n, 2 + k) : 0x808080u) << n << "," << k;
        }
}

// Blends of one source colour over one destination colour.
struct BlendCase {
    // Source, destination and expected colours are pixel words, whereas the keys inside the
    // effects are COLORREFs with red and blue the other way round.
    const char *what;
    Effect effect;
    uint32_t source, dest, expected;
};

TEST(BlitEffects, WorkedPixels) {
    const COLORREF key = RGB(10, 20, 30);
    // The key RGB(10, 20, 30) is the pixel word 0x0A141E. The row with 0x0A141F differs from it by
    // one in blue and so must copy.
    const uint32_t keyWord = Word(key), white = 0xFFFFFF;
    // Weights add up to 255 but the shift divides by 256, so blending darkens a little: white over
    // white is (255 * 127 + 255 * 128) >> 8 = 254. The longer semitransparent row works out to 99,
    // 74, 127, the longer alpha row to 50, 62, 190. At weights 0 and 255 one side comes through
    // exact.
    const BlendCase cases[] = {
        {"transparent: key shows the destination", [=](HDC d, HDC s) { return koTransparentBlt(BLIT(d, s), key); },
         keyWord, 0x123456, 0x123456},
        {"transparent: other colours copy", [=](HDC d, HDC s) { return koTransparentBlt(BLIT(d, s), key); }, 0x0A141F,
         0x123456, 0x0A141F},
        {"transparent: a kind byte matches nothing",
         [=](HDC d, HDC s) { return koTransparentBlt(BLIT(d, s), key | 0x02000000); }, keyWord, 0x123456, keyWord},
        {"semitransparent 0 keeps the key", [=](HDC d, HDC s) { return koSemitransparentBlt(BLIT(d, s), key, 0); },
         keyWord, 0x123456, keyWord},
        {"semitransparent 255 is transparent", [=](HDC d, HDC s) { return koSemitransparentBlt(BLIT(d, s), key, 255); },
         keyWord, 0x123456, 0x123456},
        {"semitransparent 128: white over white", [](HDC d, HDC s) { return koSemitransparentBlt(BLIT(d, s), RGB(255, 255, 255), 128); },
         white, white, 0xFEFEFE},
        {"semitransparent: (L * 127 + B * 128) >> 8",
         [](HDC d, HDC s) { return koSemitransparentBlt(BLIT(d, s), RGB(200, 100, 0), 128); }, 0xC86400, 0x0032FF,
         (((200 * 127 + 0 * 128) >> 8) << 16) | (((100 * 127 + 50 * 128) >> 8) << 8) | ((0 * 127 + 255 * 128) >> 8)},
        {"semitransparent: non-key pixels copy", [=](HDC d, HDC s) { return koSemitransparentBlt(BLIT(d, s), key, 128); },
         0x010203, 0x123456, 0x010203},
        {"alpha 255 copies", [=](HDC d, HDC s) { return koAlphaBlend(BLIT(d, s), 255, key, 0); }, 0x010203, 0x123456,
         0x010203},
        {"alpha 255: key shows the destination", [=](HDC d, HDC s) { return koAlphaBlend(BLIT(d, s), 255, key, 0); },
         keyWord, 0x123456, 0x123456},
        {"alpha 0 keeps the destination", [=](HDC d, HDC s) { return koAlphaBlend(BLIT(d, s), 0, key, 0); }, 0x010203,
         0x123456, 0x123456},
        {"alpha: (L * 64 + B * 191) >> 8", [](HDC d, HDC s) { return koAlphaBlend(BLIT(d, s), 64, -1, 0); }, 0xC86400,
         0x0032FF,
         (((200 * 64 + 0 * 191) >> 8) << 16) | (((100 * 64 + 50 * 191) >> 8) << 8) | ((0 * 64 + 255 * 191) >> 8)},
        {"alpha, key -1 blends black", [](HDC d, HDC s) { return koAlphaBlend(BLIT(d, s), 128, -1, 0); }, 0, white,
         0x7E7E7E},  // (255 * 127) >> 8
        {"alpha, key -1 blends white", [](HDC d, HDC s) { return koAlphaBlend(BLIT(d, s), 128, -1, 0); }, white, white,
         0xFEFEFE},
        {"alpha, key 0 shows the destination on black", [](HDC d, HDC s) { return koAlphaBlend(BLIT(d, s), 128, 0, 0); },
         0, 0x123456, 0x123456},
    };
    for (const BlendCase &c : cases) {
        TestSurface source(16, 12), dest(16, 12);
        // Each surface is one colour throughout, so position plays no part in the result.
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x) {
                source.SetPixelWord(x, y, c.source);
                dest.SetPixelWord(x, y, c.dest);
            }
        EXPECT_EQ(c.effect(dest.Dc(), source.Dc()), 1) << c.what;
        // The hex setting lasts for this message only.
        EXPECT_EQ(dest.Pixel(2, 3), c.expected) << c.what << std::hex << ": got " << dest.Pixel(2, 3);
        // The far corner of the rectangle, pixel (10, 8), must get the same blend as the first.
        EXPECT_EQ(dest.Pixel(2 + kW - 1, 3 + kH - 1), c.expected) << c.what;
    }
}

TEST(BlitEffects, OneDcAsSourceAndDestinationWithOverlap) {
    // The layer and the background both show the picture as it was.
    for (int alpha : {0, 100, 255}) {
        // `surface` is both source and destination, while `other` gets the same blit from `copy`,
        // a separate surface with the same content. Equal results mean the overlap had no effect.
        TestSurface surface(20, 16), copy(20, 16), other(20, 16);
        surface.FillPattern(8);
        copy.FillPattern(8);
        other.FillPattern(8);
        // Reads cover x 5 to 14 and y 4 to 12, writes x 3 to 12 and y 2 to 10. In the shared part,
        // drawing before everything has been read would feed output back in as input.
        EXPECT_EQ(koAlphaBlend(surface.Dc(), 3, 2, 10, 9, surface.Dc(), 5, 4, 10, 9, alpha, -1, 0), 1);
        EXPECT_EQ(koAlphaBlend(other.Dc(), 3, 2, 10, 9, copy.Dc(), 5, 4, 10, 9, alpha, -1, 0), 1);
        EXPECT_EQ(surface.Snapshot(), other.Snapshot()) << "alpha " << alpha;
    }
    TestSurface surface(20, 16), copy(20, 16), other(20, 16);
    surface.FillPattern(9);
    copy.FillPattern(9);
    other.FillPattern(9);
    // The same comparison for a neighbourhood filter, whose reads around each pixel make it
    // sensitive to an early write as well.
    EXPECT_EQ(koBlur(surface.Dc(), 3, 2, 10, 9, surface.Dc(), 5, 4, 10, 9, 0), 1);
    EXPECT_EQ(koBlur(other.Dc(), 3, 2, 10, 9, copy.Dc(), 5, 4, 10, 9, 0), 1);
    EXPECT_EQ(surface.Snapshot(), other.Snapshot());
}

}  // namespace
