// Blits of the native device layer: raster operations, clipping, overlap,
// mirroring and HALFTONE resampling.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <climits>
#include <iterator>
#include <string>
#include <vector>

#include "kodevice.h"
#include "test_surface.h"

namespace {

using kotest::TestSurface;

void Fill(TestSurface &surface, uint32_t word) {
    for (int y = 0; y < surface.Height(); ++y)
        for (int x = 0; x < surface.Width(); ++x) surface.SetPixelWord(x, y, word);
}

// The truth-table byte of rop3 applied bit by bit to p, s and d.
uint32_t RopBits(uint32_t rop3, uint32_t p, uint32_t s, uint32_t d) {
    uint32_t result = 0;
    for (int bit = 0; bit < 32; ++bit) {
        const uint32_t minterm = (((p >> bit) & 1) << 2) | (((s >> bit) & 1) << 1) | ((d >> bit) & 1);
        result |= ((rop3 >> minterm) & 1) << bit;
    }
    return result;
}

// With pattern 0xF0, source 0xCC and destination 0xAA in every channel, a
// raster operation's colour bytes are its own truth-table byte; the fourth
// byte takes part too, with the brush's fourth byte 0.
TEST(DeviceBlit, EveryRasterOperationFollowsItsTruthTable) {
    TestSurface source(3, 2), dest(3, 2);
    Fill(source, 0x33CCCCCC);
    HBRUSH brush = CreateSolidBrush(RGB(0xF0, 0xF0, 0xF0));
    HGDIOBJ oldBrush = SelectObject(dest.Dc(), brush);
    for (uint32_t index = 0; index < 256; ++index) {
        // Low word: the operation's usual encoding; the layer reads only the index.
        const DWORD rop = (index << 16) | 0x0020;
        const uint32_t expected = RopBits(index, 0x00F0F0F0, 0x33CCCCCC, 0x55AAAAAA);
        ASSERT_EQ(expected & 0x00FFFFFF, index * 0x010101u);
        Fill(dest, 0x55AAAAAA);
        ASSERT_TRUE(BitBlt(dest.Dc(), 0, 0, 3, 2, source.Dc(), 0, 0, rop));
        ASSERT_EQ(dest.Word(2, 1), expected) << "BitBlt rop " << index;
        Fill(dest, 0x55AAAAAA);
        ASSERT_TRUE(StretchBlt(dest.Dc(), 0, 0, 3, 2, source.Dc(), 0, 0, 3, 2, rop));
        ASSERT_EQ(dest.Word(0, 0), expected) << "StretchBlt rop " << index;
    }
    SelectObject(dest.Dc(), oldBrush);
    DeleteObject(brush);
}

TEST(DeviceBlit, OperationsWithoutSourceIgnoreTheSourceDc) {
    TestSurface dest(4, 4);
    Fill(dest, 0x123456);
    EXPECT_TRUE(BitBlt(dest.Dc(), 0, 0, 4, 4, nullptr, 0, 0, WHITENESS));
    EXPECT_EQ(dest.Pixel(3, 3), 0xFFFFFFu);
    EXPECT_TRUE(StretchBlt(dest.Dc(), 0, 0, 2, 2, reinterpret_cast<HDC>(0x99), 0, 0, 9, 9, BLACKNESS));
    EXPECT_EQ(dest.Pixel(1, 1), 0u);
    EXPECT_EQ(dest.Pixel(2, 2), 0xFFFFFFu);
    EXPECT_TRUE(PatBlt(dest.Dc(), 0, 0, 4, 4, DSTINVERT));
    EXPECT_EQ(dest.Pixel(0, 0), 0xFFFFFFu);
    EXPECT_FALSE(BitBlt(dest.Dc(), 0, 0, 4, 4, nullptr, 0, 0, SRCCOPY));
    EXPECT_FALSE(PatBlt(dest.Dc(), 0, 0, 4, 4, SRCCOPY));
}

// As in Wine's GDI: copies and nearest-pixel stretches carry a 32-bit
// source's fourth byte, averaged (halftone) pixels and 24-bit sources have 0.
TEST(DeviceBlit, BlitsCarryTheFourthByteOfCopiedPixelsOnly) {
    TestSurface source(4, 2), dest(4, 2), source24(4, 2, 24);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) source.SetPixelWord(x, y, 0xAB000000u | static_cast<uint32_t>(y * 4 + x));
    source24.FillPattern(9);
    const auto check = [&](const char *what, auto blit, auto expected) {
        Fill(dest, 0x77000000u);
        ASSERT_TRUE(blit()) << what;
        for (int x = 0; x < 4; ++x) EXPECT_EQ(dest.Word(x, 0), expected(x)) << what << " " << x;
    };
    check("BitBlt", [&] { return BitBlt(dest.Dc(), 0, 0, 4, 2, source.Dc(), 0, 0, SRCCOPY); },
          [&](int x) { return source.Word(x, 0); });
    SetStretchBltMode(dest.Dc(), HALFTONE);
    check("halftone 1:1", [&] { return StretchBlt(dest.Dc(), 0, 0, 4, 2, source.Dc(), 0, 0, 4, 2, SRCCOPY); },
          [&](int x) { return source.Word(x, 0); });
    check("halftone mirrored", [&] { return StretchBlt(dest.Dc(), 0, 0, 4, 2, source.Dc(), 3, 0, -4, 2, SRCCOPY); },
          [&](int x) { return source.Word(3 - x, 0) & 0x00FFFFFF; });
    check("halftone enlarged", [&] { return StretchBlt(dest.Dc(), 0, 0, 4, 2, source.Dc(), 0, 0, 2, 1, SRCCOPY); },
          [&](int x) { return source.Word(x / 2, 0) & 0x00FFFFFF; });
    SetStretchBltMode(dest.Dc(), COLORONCOLOR);
    check("nearest enlarged", [&] { return StretchBlt(dest.Dc(), 0, 0, 4, 2, source.Dc(), 0, 0, 2, 1, SRCCOPY); },
          [&](int x) { return source.Word(x / 2, 0); });
    check("24-bit source", [&] { return BitBlt(dest.Dc(), 0, 0, 4, 2, source24.Dc(), 0, 0, SRCCOPY); },
          [&](int x) { return source24.Pixel(x, 0); });
    check("WHITENESS", [&] { return BitBlt(dest.Dc(), 0, 0, 4, 2, nullptr, 0, 0, WHITENESS); },
          [](int) { return 0xFFFFFFFFu; });
    check("DSTINVERT", [&] { return BitBlt(dest.Dc(), 0, 0, 4, 2, nullptr, 0, 0, DSTINVERT); },
          [](int) { return 0x88FFFFFFu; });
}

TEST(DeviceBlit, ClipsToBothSurfaces) {
    TestSurface source(10, 10), dest(10, 10);
    source.FillPattern(1);
    Fill(dest, 0x010101);
    // Starts left of and above the destination, and runs off the source.
    ASSERT_TRUE(BitBlt(dest.Dc(), -2, -3, 10, 10, source.Dc(), 4, 5, SRCCOPY));
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            const int sx = x + 2 + 4, sy = y + 3 + 5;
            const bool drawn = sx < 10 && sy < 10 && x < 8 && y < 7;
            ASSERT_EQ(dest.Pixel(x, y), drawn ? source.Pixel(sx, sy) : 0x010101u) << x << "," << y;
        }
    }
    // Entirely outside: nothing drawn, still success.
    EXPECT_TRUE(BitBlt(dest.Dc(), 50, 50, 10, 10, source.Dc(), 0, 0, SRCCOPY));
    EXPECT_TRUE(BitBlt(dest.Dc(), INT_MAX, INT_MIN, INT_MAX, INT_MAX, source.Dc(), INT_MIN, INT_MAX, SRCCOPY));
    EXPECT_TRUE(StretchBlt(dest.Dc(), INT_MIN, INT_MIN, INT_MAX, INT_MAX, source.Dc(), INT_MAX, 0, INT_MIN, 7, SRCCOPY));
    EXPECT_TRUE(StretchBlt(dest.Dc(), 0, 0, 10, 10, source.Dc(), 0, 0, INT_MAX, INT_MIN, SRCCOPY));
    EXPECT_TRUE(StretchBlt(dest.Dc(), 0, 0, INT_MAX, INT_MAX, source.Dc(), 0, 0, 3, 3, SRCCOPY));
}

TEST(DeviceBlit, ZeroAndNegativeExtentsReportSuccess) {
    TestSurface source(4, 4), dest(4, 4);
    EXPECT_TRUE(BitBlt(dest.Dc(), 0, 0, 0, 4, source.Dc(), 0, 0, SRCCOPY));
    EXPECT_TRUE(BitBlt(dest.Dc(), 0, 0, -4, -4, source.Dc(), 0, 0, SRCCOPY));
    EXPECT_TRUE(StretchBlt(dest.Dc(), 0, 0, 4, 4, source.Dc(), 0, 0, 0, 4, SRCCOPY));
    EXPECT_TRUE(StretchBlt(dest.Dc(), 0, 0, 0, 0, source.Dc(), 0, 0, 4, 4, SRCCOPY));
}

// Within one surface every move reads the source before any of it is
// written, with operations that also read the destination, at either depth.
TEST(DeviceBlit, OverlappingCopiesWithinOneSurfaceReadTheSourceFirst) {
    const struct {
        int dx, dy, sx, sy;
    } moves[] = {{3, 2, 0, 0}, {0, 0, 3, 2}, {0, 5, 0, 0}, {0, 0, 0, 5}, {4, 0, 0, 0},
                 {0, 0, 4, 0}, {2, 0, 0, 3}, {0, 3, 2, 0}, {0, 0, 0, 0}, {5, 5, 5, 5}};
    const DWORD rops[] = {SRCCOPY, SRCINVERT, NOTSRCCOPY, SRCAND};
    for (const int bitCount : {32, 24})
        for (const auto &m : moves)
            for (const DWORD rop : rops)
                for (const bool stretch : {false, true}) {
                    SCOPED_TRACE(testing::Message() << bitCount << " bits, (" << m.sx << "," << m.sy << ") to (" << m.dx
                                                    << "," << m.dy << "), rop " << std::hex << rop
                                                    << (stretch ? ", stretched" : ""));
                    TestSurface surface(20, 20, bitCount);
                    surface.FillPattern(2);
                    const auto before = surface.Snapshot();
                    if (stretch) {
                        SetStretchBltMode(surface.Dc(), HALFTONE);
                        ASSERT_TRUE(StretchBlt(surface.Dc(), m.dx, m.dy, 12, 12, surface.Dc(), m.sx, m.sy, 12, 12, rop));
                    } else {
                        ASSERT_TRUE(BitBlt(surface.Dc(), m.dx, m.dy, 12, 12, surface.Dc(), m.sx, m.sy, rop));
                    }
                    for (int y = 0; y < 12; ++y)
                        for (int x = 0; x < 12; ++x) {
                            const uint32_t s = before[static_cast<size_t>((m.sy + y) * 20 + m.sx + x)];
                            const uint32_t d = before[static_cast<size_t>((m.dy + y) * 20 + m.dx + x)];
                            ASSERT_EQ(surface.Pixel(m.dx + x, m.dy + y), RopBits(rop >> 16, 0, s, d) & 0xFFFFFF)
                                << x << "," << y;
                        }
                }
}

TEST(DeviceBlit, OverlappingShrinkWithinOneSurfaceReadsTheSourceFirst) {
    TestSurface surface(16, 16), reference(16, 16), copy(16, 16);
    surface.FillPattern(3);
    copy.FillPattern(3);
    reference.FillPattern(3);
    SetStretchBltMode(surface.Dc(), HALFTONE);
    SetStretchBltMode(reference.Dc(), HALFTONE);
    ASSERT_TRUE(StretchBlt(surface.Dc(), 1, 1, 6, 5, surface.Dc(), 0, 0, 13, 11, SRCCOPY));
    ASSERT_TRUE(StretchBlt(reference.Dc(), 1, 1, 6, 5, copy.Dc(), 0, 0, 13, 11, SRCCOPY));
    EXPECT_EQ(surface.Snapshot(), reference.Snapshot());
}

TEST(DeviceBlit, NegativeExtentsMirror) {
    TestSurface source(4, 3), dest(4, 3);
    source.FillPattern(4);
    for (int mode : {COLORONCOLOR, HALFTONE}) {
        SetStretchBltMode(dest.Dc(), mode);
        // Source extent negative: a width of -4 at 3 covers [0, 4), read right to left.
        ASSERT_TRUE(StretchBlt(dest.Dc(), 0, 0, 4, 3, source.Dc(), 3, 0, -4, 3, SRCCOPY));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) ASSERT_EQ(dest.Pixel(x, y), source.Pixel(3 - x, y)) << mode;
        // Destination height negative: upside down.
        ASSERT_TRUE(StretchBlt(dest.Dc(), 0, 2, 4, -3, source.Dc(), 0, 0, 4, 3, SRCCOPY));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) ASSERT_EQ(dest.Pixel(x, y), source.Pixel(x, 2 - y)) << mode;
        // Both negative on one axis cancel out.
        ASSERT_TRUE(StretchBlt(dest.Dc(), 3, 0, -4, 3, source.Dc(), 3, 0, -4, 3, SRCCOPY));
        EXPECT_EQ(dest.Snapshot(), source.Snapshot()) << mode;
    }
}

uint32_t Average(std::initializer_list<uint32_t> pixels) {
    uint32_t result = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t sum = 0;
        for (uint32_t p : pixels) sum += (p >> shift) & 0xFF;
        const uint32_t n = static_cast<uint32_t>(pixels.size());
        result |= ((sum + n / 2) / n) << shift;
    }
    return result;
}

TEST(DeviceBlit, HalftoneShrinkByTwoAveragesEachBlock) {
    // Odd output widths exercise the vector loop's scalar tail.
    for (int outWidth : {1, 3, 4, 7, 9, 33}) {
        TestSurface source(outWidth * 2, 6), dest(outWidth, 3);
        source.FillPattern(static_cast<uint32_t>(outWidth));
        SetStretchBltMode(dest.Dc(), HALFTONE);
        ASSERT_TRUE(StretchBlt(dest.Dc(), 0, 0, outWidth, 3, source.Dc(), 0, 0, outWidth * 2, 6, SRCCOPY));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < outWidth; ++x)
                ASSERT_EQ(dest.Pixel(x, y), Average({source.Pixel(2 * x, 2 * y), source.Pixel(2 * x + 1, 2 * y),
                                                     source.Pixel(2 * x, 2 * y + 1), source.Pixel(2 * x + 1, 2 * y + 1)}))
                    << outWidth << ": " << x << "," << y;
    }
}

TEST(DeviceBlit, HalftoneShrinkByThreeAndByUnevenRatios) {
    TestSurface source(9, 3), dest(3, 1);
    source.FillPattern(5);
    SetStretchBltMode(dest.Dc(), HALFTONE);
    ASSERT_TRUE(StretchBlt(dest.Dc(), 0, 0, 3, 1, source.Dc(), 0, 0, 9, 3, SRCCOPY));
    for (int x = 0; x < 3; ++x) {
        uint32_t expected = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            uint32_t sum = 0;
            for (int y = 0; y < 3; ++y)
                for (int i = 0; i < 3; ++i) sum += (source.Pixel(3 * x + i, y) >> shift) & 0xFF;
            expected |= ((sum + 4) / 9) << shift;
        }
        // Weights of 1/3 are not exact in 16 bits: allow one step of rounding.
        for (int shift = 0; shift < 24; shift += 8)
            EXPECT_NEAR(static_cast<int>((dest.Pixel(x, 0) >> shift) & 0xFF), static_cast<int>((expected >> shift) & 0xFF), 1);
    }
    // A uniform picture stays uniform at any ratio.
    TestSurface flat(17, 13), small(5, 4);
    Fill(flat, 0x5A3C1E);
    SetStretchBltMode(small.Dc(), HALFTONE);
    ASSERT_TRUE(StretchBlt(small.Dc(), 0, 0, 5, 4, flat.Dc(), 0, 0, 17, 13, SRCCOPY));
    for (uint32_t pixel : small.Snapshot()) EXPECT_EQ(pixel, 0x5A3C1Eu);
}

// Where a shrinking source rectangle runs off its surface, each destination
// pixel averages the part of its footprint that lies on the surface, and
// pixels whose footprint lies wholly outside are not drawn.
TEST(DeviceBlit, HalftoneShrinkOfASourceRunningOffTheSurface) {
    TestSurface source(6, 2), dest(4, 1);
    source.FillPattern(12);
    Fill(dest, 0x00EEEEEE);
    SetStretchBltMode(dest.Dc(), HALFTONE);
    ASSERT_TRUE(StretchBlt(dest.Dc(), 0, 0, 4, 1, source.Dc(), 3, 0, 8, 2, SRCCOPY));
    EXPECT_EQ(dest.Pixel(0, 0), Average({source.Pixel(3, 0), source.Pixel(4, 0), source.Pixel(3, 1), source.Pixel(4, 1)}));
    EXPECT_EQ(dest.Pixel(1, 0), Average({source.Pixel(5, 0), source.Pixel(5, 1)}));
    EXPECT_EQ(dest.Pixel(2, 0), 0x00EEEEEEu);
    EXPECT_EQ(dest.Pixel(3, 0), 0x00EEEEEEu);
    // Off the top as well: only the row on the surface counts.
    Fill(dest, 0x00EEEEEE);
    ASSERT_TRUE(StretchBlt(dest.Dc(), 0, 0, 2, 1, source.Dc(), 0, -1, 4, 2, SRCCOPY));
    EXPECT_EQ(dest.Pixel(0, 0), Average({source.Pixel(0, 0), source.Pixel(1, 0)}));
    EXPECT_EQ(dest.Pixel(1, 0), Average({source.Pixel(2, 0), source.Pixel(3, 0)}));
}

// The area average written out from its definition, for any ratio on each
// axis: destination position t of D covers source [t * S / D, (t + 1) * S / D)
// (counted from the other end when one rectangle is mirrored); each source
// pixel on the surface weighs its overlap in 65536ths of the visible
// footprint, rounded, the rounding's remainder added to the first tap of the
// largest weight; rows are blended first into 8 fractional bits, rounded,
// then columns, rounded.
struct ReferenceTap {
    int source;
    int64_t weight;
};
std::vector<ReferenceTap> ReferenceTaps(int64_t t, int64_t dstExt, int64_t srcPos, int64_t srcExt, bool mirrored,
                                        int srcLimit) {
    if (mirrored) t = dstExt - 1 - t;
    std::vector<std::pair<int, int64_t>> overlaps;
    int64_t total = 0;
    for (int64_t j = 0; j < srcExt; ++j) {
        const int64_t overlap = std::min((j + 1) * dstExt, (t + 1) * srcExt) - std::max(j * dstExt, t * srcExt);
        if (overlap <= 0 || srcPos + j < 0 || srcPos + j >= srcLimit) continue;
        overlaps.push_back({static_cast<int>(srcPos + j), overlap});
        total += overlap;
    }
    std::vector<ReferenceTap> taps;
    int64_t sum = 0;
    size_t largest = 0;
    for (size_t i = 0; i < overlaps.size(); ++i) {
        taps.push_back({overlaps[i].first, (overlaps[i].second * 65536 + total / 2) / total});
        sum += taps.back().weight;
        if (taps[i].weight > taps[largest].weight) largest = i;
    }
    if (!taps.empty()) taps[largest].weight += 65536 - sum;
    return taps;
}

// One HALFTONE stretch against the area average: srcW x srcH at (xSrc, ySrc)
// of a surface `margin` pixels larger on the right and bottom, into dstW x
// dstH, mirrored by the destination's extents.
struct HalftoneCase {
    int srcW, srcH, dstW, dstH;
    bool mirrorX, mirrorY;
    int xSrc, ySrc, margin;
    bool depth24, topDown;
};

void CheckAreaAverage(const HalftoneCase &c, uint32_t seed, const std::string &name) {
    TestSurface source(c.srcW + c.margin, c.srcH + c.margin, c.depth24 ? 24 : 32, c.topDown),
        dest(c.dstW + 2, c.dstH + 2);
    source.FillPattern(seed);
    Fill(dest, 0x00EEEEEE);
    SetStretchBltMode(dest.Dc(), HALFTONE);
    ASSERT_TRUE(StretchBlt(dest.Dc(), c.mirrorX ? c.dstW : 1, c.mirrorY ? c.dstH : 1, c.mirrorX ? -c.dstW : c.dstW,
                           c.mirrorY ? -c.dstH : c.dstH, source.Dc(), c.xSrc, c.ySrc, c.srcW, c.srcH, SRCCOPY));
    for (int y = 0; y < c.dstH; ++y) {
        const auto rows = ReferenceTaps(y, c.dstH, c.ySrc, c.srcH, c.mirrorY, source.Height());
        for (int x = 0; x < c.dstW; ++x) {
            const auto columns = ReferenceTaps(x, c.dstW, c.xSrc, c.srcW, c.mirrorX, source.Width());
            uint32_t expected = 0x00EEEEEE;
            if (!rows.empty() && !columns.empty()) {
                expected = 0;
                for (int shift = 0; shift < 24; shift += 8) {
                    uint64_t across = 0;
                    for (const ReferenceTap &column : columns) {
                        uint64_t down = 0;
                        for (const ReferenceTap &row : rows)
                            down += static_cast<uint64_t>(row.weight) * ((source.Pixel(column.source, row.source) >> shift) & 0xFF);
                        across += static_cast<uint64_t>(column.weight) * ((down + 128) >> 8);
                    }
                    expected |= static_cast<uint32_t>((across + (1u << 23)) >> 24) << shift;
                }
            }
            ASSERT_EQ(dest.Word(1 + x, 1 + y), expected)
                << name << ": " << c.srcW << "x" << c.srcH << " at " << c.xSrc << "," << c.ySrc << " -> " << c.dstW
                << "x" << c.dstH << (c.mirrorX ? " mirrored across" : "") << (c.mirrorY ? " mirrored down" : "")
                << (c.depth24 ? " from 24 bits" : "") << ", pixel " << x << "," << y;
        }
    }
}

TEST(DeviceBlit, HalftoneFollowsTheAreaAverageAtAnyRatio) {
    uint32_t seed = 12345;
    auto next = [&](int range) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % static_cast<uint32_t>(range));
    };
    for (int trial = 0; trial < 300; ++trial) {
        HalftoneCase c{};
        c.srcW = 1 + next(trial < 200 ? 24 : 90), c.srcH = 1 + next(trial < 200 ? 24 : 70);
        c.dstW = 1 + next(trial < 200 ? 24 : 90), c.dstH = 1 + next(trial < 200 ? 24 : 70);
        c.mirrorX = next(4) == 0, c.mirrorY = next(4) == 0;
        const bool offSurface = next(5) == 0;
        c.depth24 = next(6) == 0;
        c.margin = 4, c.topDown = true;
        // A source rectangle that may run off the surface's left and top (not
        // mirrored: a mirrored source running off the surface also moves the
        // destination, which another test covers).
        c.xSrc = offSurface && !c.mirrorX ? -next(3) : next(4), c.ySrc = offSurface && !c.mirrorY ? -next(3) : next(4);
        CheckAreaAverage(c, static_cast<uint32_t>(trial), "trial " + std::to_string(trial));
    }
}

// Shapes the random trials rarely meet: exact 2:1 shrinks mirrored on one
// axis or both (the shortcut for them must not lose the mirroring), and
// stretches of a whole surface, whose last pixel in memory ends its
// allocation (so that a sanitizer sees any tap past a row's end).
TEST(DeviceBlit, HalftoneAtTheShortcutsAndTheSurfaceEnds) {
    const HalftoneCase cases[] = {
        // srcW, srcH, dstW, dstH, mirrorX, mirrorY, xSrc, ySrc, margin, depth24, topDown
        {16, 8, 8, 4, true, false, 0, 0, 0, false, true},    {16, 8, 8, 4, false, true, 0, 0, 0, false, true},
        {16, 8, 8, 4, true, true, 0, 0, 0, false, true},     {34, 6, 17, 3, true, false, 2, 1, 2, false, false},
        {34, 6, 17, 3, false, true, 0, 0, 0, false, false},  {8, 4, 4, 2, true, false, 0, 0, 0, true, true},
        {7, 5, 20, 13, false, false, 0, 0, 0, false, true},  {7, 5, 20, 13, false, false, 0, 0, 0, false, false},
        {5, 3, 33, 7, false, false, 0, 0, 0, false, true},   {5, 3, 33, 7, true, true, 0, 0, 0, false, false},
        {9, 2, 12, 5, false, false, 0, 0, 0, false, true},   {9, 2, 12, 5, false, false, 0, 0, 0, true, false},
        {40, 3, 61, 3, false, false, 0, 0, 0, false, true},  {40, 3, 61, 3, false, false, 0, 0, 0, false, false},
        // One column or row past an exact 2:1 shrink: no shortcut.
        {33, 8, 16, 4, false, false, 0, 0, 0, false, true},  {16, 9, 8, 4, false, false, 0, 0, 0, false, true},
        // Enlarging rows of a strip-path shrink (a source past 4096 columns).
        {4500, 3, 5, 17, false, false, 0, 0, 0, false, true},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        CheckAreaAverage(cases[i], 77u + static_cast<uint32_t>(i), "case " + std::to_string(i));
}

long PeakResidentKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A source of 2^24 x 1 pixels shrunk into 3 x 1 (and 1 x 2^24 into 1 x 3):
// the stretch works in bounded strips, so its scratch does not grow with
// the source's width (it used to take 24 bytes per source column).
TEST(DeviceBlit, HalftoneScratchStaysBoundedForAnySourceWidth) {
    constexpr int kLong = 1 << 24;
    for (const bool wide : {true, false}) {
        TestSurface source(wide ? kLong : 1, wide ? 1 : kLong), dest(wide ? 3 : 1, wide ? 1 : 3);
        ASSERT_TRUE(source.Valid());
        Fill(source, 0x00406080);
        SetStretchBltMode(dest.Dc(), HALFTONE);
        const long before = PeakResidentKilobytes();
        ASSERT_TRUE(StretchBlt(dest.Dc(), 0, 0, dest.Width(), dest.Height(), source.Dc(), 0, 0, source.Width(),
                               source.Height(), SRCCOPY));
        EXPECT_LT(PeakResidentKilobytes() - before, 32 * 1024) << (wide ? "wide" : "tall");
        for (int i = 0; i < 3; ++i) EXPECT_EQ(dest.Pixel(wide ? i : 0, wide ? 0 : i), 0x00406080u);
    }
}

TEST(DeviceBlit, HalftoneEnlargeBlendsOnlyAcrossSourceEdges) {
    TestSurface source(2, 1), dest(8, 1);
    source.SetPixelWord(0, 0, 0x000000);
    source.SetPixelWord(1, 0, 0xFFFFFF);
    SetStretchBltMode(dest.Dc(), HALFTONE);
    ASSERT_TRUE(StretchBlt(dest.Dc(), 0, 0, 8, 1, source.Dc(), 0, 0, 2, 1, SRCCOPY));
    // Each source pixel covers four output pixels exactly: no blending.
    for (int x = 0; x < 8; ++x) EXPECT_EQ(dest.Pixel(x, 0), x < 4 ? 0u : 0xFFFFFFu) << x;
    TestSurface odd(3, 1);
    SetStretchBltMode(odd.Dc(), HALFTONE);
    ASSERT_TRUE(StretchBlt(odd.Dc(), 0, 0, 3, 1, source.Dc(), 0, 0, 2, 1, SRCCOPY));
    EXPECT_EQ(odd.Pixel(0, 0), 0u);
    EXPECT_EQ(odd.Pixel(1, 0), 0x808080u);  // straddles both halves equally
    EXPECT_EQ(odd.Pixel(2, 0), 0xFFFFFFu);
}

TEST(DeviceBlit, HalftoneOneToOneIsAnExactCopy) {
    TestSurface source(13, 7), dest(13, 7);
    source.FillPattern(6);
    SetStretchBltMode(dest.Dc(), HALFTONE);
    ASSERT_TRUE(StretchBlt(dest.Dc(), 0, 0, 13, 7, source.Dc(), 0, 0, 13, 7, SRCCOPY));
    EXPECT_EQ(dest.Snapshot(), source.Snapshot());
}

TEST(DeviceBlit, ColourOnColourTakesTheNearestPixel) {
    TestSurface source(6, 2), dest(3, 1);
    source.FillPattern(7);
    SetStretchBltMode(dest.Dc(), COLORONCOLOR);
    ASSERT_TRUE(StretchBlt(dest.Dc(), 0, 0, 3, 1, source.Dc(), 0, 0, 6, 2, SRCCOPY));
    // Shrinking, a column keeps the last pixel of its run, a row the first.
    for (int x = 0; x < 3; ++x) EXPECT_EQ(dest.Pixel(x, 0), source.Pixel(2 * x + 1, 0));
}

TEST(DeviceBlit, MergingShrinksMirrorClipAndEnlargeTheOtherAxis) {
    // 6 x 1 into 3 x 1 mirrored: runs {0, 1}, {2, 3}, {4, 5} land right to
    // left.  The 24-bit source merges its colour bytes only.
    for (int bits : {32, 24}) {
        TestSurface source(6, 1, bits), dest(3, 2);
        const uint32_t words[] = {0x0F0F0F, 0x0000FF, 0xFFFF00, 0x00FF00, 0x808080, 0xC0C0C0};
        for (int x = 0; x < 6; ++x) source.SetPixelWord(x, 0, words[x]);
        ASSERT_TRUE(StretchBlt(dest.Dc(), 2, 0, -3, 2, source.Dc(), 0, 0, 6, 1, SRCCOPY));
        for (int y = 0; y < 2; ++y) {  // the row axis enlarges: each row the same
            EXPECT_EQ(dest.Word(2, y), 0x00000Fu) << bits;
            EXPECT_EQ(dest.Word(1, y), 0x00FF00u) << bits;
            EXPECT_EQ(dest.Word(0, y), 0x808080u) << bits;
        }
    }
    // A run partly off the source surface merges what lies on it.
    TestSurface source(3, 1), dest(2, 1);
    const uint32_t words[] = {0xF0, 0x3C, 0x0F};
    for (int x = 0; x < 3; ++x) source.SetPixelWord(x, 0, words[x]);
    ASSERT_TRUE(StretchBlt(dest.Dc(), 0, 0, 2, 1, source.Dc(), -1, 0, 4, 1, SRCCOPY));
    EXPECT_EQ(dest.Word(0, 0), 0xF0u);
    EXPECT_EQ(dest.Word(1, 0), 0x0Cu);
}

TEST(DeviceBlit, TwentyFourBitSurfacesConvert) {
    TestSurface source24(5, 3, 24), dest32(5, 3, 32), back24(5, 3, 24, false);
    source24.FillPattern(8);
    ASSERT_TRUE(BitBlt(dest32.Dc(), 0, 0, 5, 3, source24.Dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(dest32.Snapshot(), source24.Snapshot());
    ASSERT_TRUE(BitBlt(back24.Dc(), 0, 0, 5, 3, dest32.Dc(), 0, 0, SRCINVERT));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(back24.Pixel(x, y), source24.Pixel(x, y));
    SetStretchBltMode(back24.Dc(), HALFTONE);
    TestSurface big24(10, 6, 24);
    big24.FillPattern(9);
    ASSERT_TRUE(StretchBlt(back24.Dc(), 0, 0, 5, 3, big24.Dc(), 0, 0, 10, 6, SRCCOPY));
    EXPECT_EQ(back24.Pixel(1, 1), Average({big24.Pixel(2, 2), big24.Pixel(3, 2), big24.Pixel(2, 3), big24.Pixel(3, 3)}));
}

TEST(DeviceBlit, TheNthBlitFromNowFails) {
    TestSurface source(2, 2), dest(2, 2);
    KoDeviceFailBlit(2);
    EXPECT_TRUE(BitBlt(dest.Dc(), 0, 0, 2, 2, source.Dc(), 0, 0, SRCCOPY));
    EXPECT_FALSE(StretchBlt(dest.Dc(), 0, 0, 2, 2, source.Dc(), 0, 0, 2, 2, SRCCOPY));
    EXPECT_TRUE(BitBlt(dest.Dc(), 0, 0, 2, 2, source.Dc(), 0, 0, SRCCOPY));
    KoDeviceFailBlit(1);
    KoDeviceFailBlit(0);
    EXPECT_TRUE(BitBlt(dest.Dc(), 0, 0, 2, 2, source.Dc(), 0, 0, SRCCOPY));
}

}  // namespace
