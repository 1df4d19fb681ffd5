// Line overlays and the spot light through their exports.  The overlays run
// at 1:1 and the light uses plain blits, so every expectation is exact.
#include <gtest/gtest.h>

#include <cstring>

#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "colour.h"
#include "ko.h"
#include "overlay.h"
#include "pixel_routines.h"
#include "test_surface.h"

namespace {

using kotest::TestSurface;

void Fill(TestSurface &s, uint32_t word) {
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x) s.SetPixelWord(x, y, word);
}

// Runs an overlay over a uniform grey-200 picture of width x height and
// checks each pixel against the number of lines through it.
void ExpectLines(int width, int height, int period, bool rows, bool columns, int32_t transparency,
                 const std::function<int(HDC, HDC)> &overlay, const std::string &what) {
    TestSurface source(width, height), dest(width, height);
    Fill(source, 0xC8C8C8);
    ASSERT_EQ(overlay(dest.Dc(), source.Dc()), 1) << what;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int times = period == 1 ? 1 : (rows && y % period == 0) + (columns && x % period == 0);
            int v = 200;
            while (times--) v = ko::koShadeColors(0, v, transparency);  // black lines
            ASSERT_EQ(dest.Pixel(x, y), static_cast<uint32_t>(v * 0x010101)) << what << " at " << x << "," << y;
        }
}

TEST(Overlays, GridAndScanLines) {
    const struct {
        int width, height;
        int32_t transparency, spacing, horizontal, vertical;
        int period;
    } cases[] = {
        {9, 7, 128, 2, 1, 1, 3},           // a line 100, a crossing 50
        {9, 7, 0, 2, 1, 1, 3},             // solid lines
        {9, 7, 255, 2, 1, 1, 3},           // unchanged
        {9, 7, 128, 0, 1, 1, 1},           // every pixel once
        {9, 7, 0, -5, 0, 0, 1},            // period 1 ignores the flags
        {6, 5, 128, 1, 1, 1, 2},           // rows 0, 2, 4 from the top
        {6, 4, 128, 1, 1, 1, 2},           // rows 0 and 2: not the bottom one
        {6, 1, 128, 7, 1, 1, 8},           // a single row carries a line
        {300, 3, 128, 254, 1, 1, 255},
        {300, 3, 128, 255, 1, 1, 255},
        {300, 3, 128, 1000, 1, 1, 255},
        {9, 7, 128, INT_MAX, 0, 0, 1},     // spacing + 1 wraps: period 1
        {9, 7, 128, 2, 256, -1, 3},        // 256 is not set, -1 is
        {9, 7, 128, 2, 0, 0, 3},           // no flags, period 3: nothing
        {9, 7, -40, 2, 1, 0, 3},           // transparency below 0 acts as 0
        {9, 7, 900, 2, 1, 0, 3},           // above 255 acts as 255
    };
    for (const auto &c : cases) {
        const int32_t t = c.transparency < 0 ? 0 : c.transparency > 255 ? 255 : c.transparency;
        const bool rows = (c.horizontal & 0xFF) != 0, columns = (c.vertical & 0xFF) != 0;
        const std::string what = "spacing " + std::to_string(c.spacing) + " transparency " +
                                 std::to_string(c.transparency) + " " + std::to_string(c.width) + "x" +
                                 std::to_string(c.height);
        ExpectLines(c.width, c.height, c.period, rows, columns, t,
                    [&](HDC d, HDC s) {
                        return koScanlines(d, 0, 0, c.width, c.height, s, 0, 0, c.width, c.height, 0, c.transparency,
                                           c.spacing, c.horizontal, c.vertical, 0);
                    },
                    "koScanlines " + what);
        ExpectLines(c.width, c.height, c.period, true, true, t,
                    [&](HDC d, HDC s) {
                        return koGridelines(d, 0, 0, c.width, c.height, s, 0, 0, c.width, c.height, 0,
                                            c.transparency, c.spacing, 0);
                    },
                    "koGridelines " + what);
    }
}

TEST(Overlays, LineColourChannelsAndKindByte) {
    TestSurface source(4, 4), dest(4, 4);
    Fill(source, 0x000000);
    // Solid lines take the colour's channels; the kind byte is ignored.
    EXPECT_EQ(koGridelines(dest.Dc(), 0, 0, 4, 4, source.Dc(), 0, 0, 4, 4, 0x02336699, 0, 0, 0), 1);
    EXPECT_EQ(dest.Pixel(2, 3), 0x996633u);
}

// The spot light as defined, for one channel.
int Shade(int a, int b, int k) { return ko::koShadeColors(a, b, k); }
int LitChannel(int mode, int p, int light, int k, int amount) {
    switch (mode) {
    case 0: return Shade(p, light, k);
    case 1: return ko::ClampChannel(p + static_cast<int>(k * (amount * 0.01)) + Shade(0, light, k));
    case 2: return ko::ClampChannel(Shade(p, light, k) + Shade(amount, light, k));
    case 3: return ko::ClampChannel(p + k + Shade(amount, light, k) + amount);
    case 4: return ko::ClampChannel(p + k + amount);
    default: return ko::ClampChannel(p + Shade(amount, light, k));  // other modes: factor 0.0
    }
}

TEST(SpotLight, WorkedExampleInEveryMode) {
    // radius 10, intensity 128, amount 10, light channel 100, pixel 40 at
    // i = 3, j = 4: K = 64.  Device pixel (xCenter + j, yCenter - 1 - i).
    const int expected[] = {54, 71, 86, 146, 114};
    for (int mode = 0; mode <= 4; ++mode) {
        TestSurface surface(40, 40);
        Fill(surface, 0x282828);
        EXPECT_EQ(koLight(surface.Dc(), 20, 20, RGB(100, 100, 100), 10, 128, 10, mode), 1);
        EXPECT_EQ(surface.Pixel(24, 16), static_cast<uint32_t>(expected[mode] * 0x010101)) << "mode " << mode;
    }
}

// Every pixel of a surface after koLight, against the definition.
void ExpectLight(int xCenter, int yCenter, COLORREF light, int radius, int intensity, int amount, int mode,
                 int width = 48, int height = 40) {
    TestSurface surface(width, height), before(width, height);
    surface.FillPattern(11);
    before.FillPattern(11);
    EXPECT_EQ(koLight(surface.Dc(), xCenter, yCenter, light, radius, intensity, amount, mode), 1);
    const int r = radius < 0 ? 0 : radius;
    const int i255 = intensity < 0 ? 0 : intensity > 255 ? 255 : intensity;
    const int a255 = amount < 0 ? 0 : amount > 255 ? 255 : amount;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int j = x - xCenter, i = yCenter - 1 - y;
            const int d2 = i * i + j * j;
            uint32_t expected = before.Pixel(x, y);
            if (j >= -r && j < r && i >= -r && i < r && d2 < r * r) {
                const int k = static_cast<int>((1.0 - std::sqrt(static_cast<double>(d2)) / r) * i255);
                const int lights[3] = {ko::koGetBlue(light), ko::koGetGreen(light), ko::koGetRed(light)};
                uint32_t word = 0;
                for (int c = 0; c < 3; ++c)
                    word |= static_cast<uint32_t>(LitChannel(mode, (expected >> (8 * c)) & 0xFF, lights[c], k, a255))
                            << (8 * c);
                expected = word;
            }
            ASSERT_EQ(surface.Pixel(x, y), expected)
                << "mode " << mode << " radius " << radius << " at " << x << "," << y << " (i " << i << ", j " << j << ")";
        }
}

TEST(SpotLight, EveryPixelAsDefined) {
    for (int mode : {0, 1, 2, 3, 4, 5, -1, INT_MIN}) {
        ExpectLight(20, 22, RGB(250, 120, 7), 9, 200, 60, mode);
    }
    for (int radius : {0, 1, 2, 3, 17, -4, INT_MIN}) ExpectLight(20, 20, RGB(9, 99, 199), radius, 255, 300, 3);
    for (int intensity : {0, 255, -9, 1000}) ExpectLight(20, 20, RGB(9, 99, 199), 6, intensity, 40, 0);
    // K = 100 at the centre, amount 57: 100 * (57 * 0.01) is just above 57,
    // 100 * (57 / 100.0) just below.
    ExpectLight(20, 20, RGB(9, 99, 199), 9, 100, 57, 1);
    ExpectLight(2, 3, RGB(200, 100, 0), 8, 128, 10, 2);  // the square reaches past the surface
    // A large disc: the per-row weights against the square root of every pixel.
    ExpectLight(301, 300, RGB(255, 128, 64), 300, 255, 30, 0, 602, 601);
    ExpectLight(301, 300, RGB(255, 128, 64), 299, 77, 30, 3, 602, 601);
}

// The light routine on the tier this test program runs (every tier in
// turn, see tier_main.cpp), both ways it finds the weights: walked per row,
// and computed per pixel in chunks of columns, as radii past the walked
// limit are (the limit lowered here so that discs whose spans cross one and
// two chunk boundaries take that path).  Every pixel against the definition.
TEST(SpotLight, TheRoutineMatchesTheDefinitionBothWays) {
    for (const int radius : {1, 2, 129, 200, 300}) {
        for (const int mode : {0, 1, 2, 3, 4, 7}) {
            const COLORREF colour = RGB(250, 160, 40);
            const int intensity = mode == 2 ? 255 : 230, amount = 50;  // 255: the light alone at the centre
            const ko::SpotLight light = ko::SpotLightOf(colour, radius, intensity, amount, mode);
            const int side = 2 * radius;
            std::vector<uint8_t> before(static_cast<size_t>(side) * side * 4);
            for (size_t i = 0; i < before.size(); ++i) before[i] = static_cast<uint8_t>(i * 131 >> 3);
            std::vector<uint8_t> expected = before;
            const int lights[3] = {ko::koGetBlue(colour), ko::koGetGreen(colour), ko::koGetRed(colour)};
            const int64_t r2 = static_cast<int64_t>(radius) * radius;
            for (int m = 0; m < side; ++m)
                for (int n = 0; n < side; ++n) {
                    const int64_t i = m - radius, j = n - radius, d2 = i * i + j * j;
                    if (d2 >= r2) continue;
                    const int k = static_cast<int>((1.0 - std::sqrt(static_cast<double>(d2)) / radius) * intensity);
                    uint8_t *p = &expected[(static_cast<size_t>(m) * side + n) * 4];
                    for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(LitChannel(mode, p[c], lights[c], k, amount));
                }
            for (const int32_t walkedLimit : {ko::kLargestWalkedRadius, 0}) {
                std::vector<uint8_t> lit = before;
                ko::CastLight(ko::Pixels{lit.data(), side, side}, light, walkedLimit);
                ASSERT_EQ(lit, expected) << "radius " << radius << " mode " << mode
                                         << (walkedLimit ? " walked" : " computed");
                // A buffer holding part of the square (its memory rows and
                // columns from a corner): that part of the same pixels.
                const struct {
                    int row, column, rows, columns;
                } parts[] = {{0, 0, side, side / 2 + 1}, {side / 3, side / 4, side - side / 3, side / 2},
                             {side - 1, 0, 1, side}, {1, side - 1, side - 1, 1}};
                for (const auto &part : parts) {
                    if (part.rows <= 0 || part.columns <= 0) continue;
                    std::vector<uint8_t> window(static_cast<size_t>(part.rows) * part.columns * 4);
                    auto at = [&](std::vector<uint8_t> &v, int width, int m, int n) {
                        return &v[(static_cast<size_t>(m) * width + n) * 4];
                    };
                    for (int m = 0; m < part.rows; ++m)
                        std::memcpy(at(window, part.columns, m, 0), at(before, side, part.row + m, part.column),
                                    static_cast<size_t>(part.columns) * 4);
                    ko::SpotLight partial = light;
                    partial.windowed = true;
                    partial.firstRow = part.row;
                    partial.firstColumn = part.column;
                    ko::CastLight(ko::Pixels{window.data(), part.columns, part.rows}, partial, walkedLimit);
                    for (int m = 0; m < part.rows; ++m)
                        ASSERT_EQ(0, std::memcmp(at(window, part.columns, m, 0), at(expected, side, part.row + m, part.column),
                                                 static_cast<size_t>(part.columns) * 4))
                            << "radius " << radius << " mode " << mode << " part at " << part.row << "," << part.column
                            << " row " << m << (walkedLimit ? " walked" : " computed");
                }
            }
        }
    }
}

TEST(SpotLight, CentreRimAndExtent) {
    TestSurface surface(30, 30);
    Fill(surface, 0x101010);
    // Radius 1: only the centre pixel, at (xCenter, yCenter - 1), with K = intensity.
    EXPECT_EQ(koLight(surface.Dc(), 10, 10, RGB(255, 255, 255), 1, 255, 0, 0), 1);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            EXPECT_EQ(surface.Pixel(x, y), x == 10 && y == 9 ? 0xFFFFFFu : 0x101010u) << x << "," << y;
    // Radius 5: the disc spans columns xCenter - 4..xCenter + 4 and rows
    // yCenter - 5..yCenter + 3; (xCenter - 5, yCenter - 1) has d2 = r2, unlit.
    TestSurface disc(30, 30);
    Fill(disc, 0x101010);
    EXPECT_EQ(koLight(disc.Dc(), 15, 15, 0, 5, 0, 7, 4), 1);  // mode 4 adds 7 inside
    int left = 30, right = -1, top = 30, bottom = -1;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            if (disc.Pixel(x, y) != 0x101010u) {
                left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
            }
    EXPECT_EQ(left, 11);
    EXPECT_EQ(right, 19);
    EXPECT_EQ(top, 10);
    EXPECT_EQ(bottom, 18);
    EXPECT_EQ(disc.Pixel(10, 14), 0x101010u);
    // Intensity 255, mode 4: the centre becomes white whatever the amount.
    EXPECT_EQ(koLight(disc.Dc(), 15, 15, 0, 5, 255, 0, 4), 1);
    EXPECT_EQ(disc.Pixel(15, 14), 0xFFFFFFu);
}

}  // namespace
