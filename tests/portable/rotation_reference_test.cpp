// koRotate and koRender at general angles against the inverse mapping
// written out as its definition says, pixel for pixel: sine and cosine once
// per call, the row terms once per row, left-to-right sums, truncation, the
// nearest layer pixel, the key, koShadeColors per channel.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ko.h"
#include "rotation.h"
#include "pixel_routines.h"
#include "test_surface.h"

namespace {

using kotest::TestSurface;

// A square picture in memory order: row 0 is the bottom row.
struct Square {
    int n;
    std::vector<uint32_t> words;
    uint32_t &At(int memoryRow, int column) { return words[static_cast<size_t>(memoryRow) * n + column]; }
};

// The n x n square of `s` with its top-left corner at (x, y).
Square Read(const TestSurface &s, int x, int y, int n) {
    Square square{n, std::vector<uint32_t>(static_cast<size_t>(n) * n)};
    for (int r = 0; r < n; ++r)
        for (int k = 0; k < n; ++k) square.At(r, k) = s.Pixel(x + k, y + n - 1 - r);
    return square;
}

double Radians(double degrees) {
    if (std::isnan(degrees) || degrees < -360.0) degrees = -360.0;
    if (degrees > 360.0) degrees = 360.0;
    if (degrees == 0.0 || degrees == 360.0 || degrees == -360.0) return 0.0;
    return degrees * 0.017453292519943295;
}

uint32_t Shade(uint32_t d, uint32_t l, int alpha) {
    if (alpha == 255) return l;
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int dc = static_cast<int>((d >> shift) & 0xFF), lc = static_cast<int>((l >> shift) & 0xFF);
        const int v = alpha == 0 ? dc : ((255 - alpha) * dc + alpha * lc) >> 8;
        out |= static_cast<uint32_t>(v) << shift;
    }
    return out;
}

// The background after the layer is laid over it.
Square Expected(Square background, Square &layer, double angle, uint32_t keyPixel, int alpha) {
    const int n = background.n, half = n / 2;
    const double theta = Radians(angle);
    const double sine = std::sin(theta), cosine = std::cos(theta), h = half;
    for (int r = 0; r < n; ++r) {
        const double dy = r - half;
        const double a = dy * sine, b = dy * cosine;
        for (int k = 0; k < n; ++k) {
            const double dx = k - half;
            const int sx = static_cast<int>(dx * cosine - a + h + 0.5);
            const int sy = static_cast<int>(dx * sine + b + h + 0.5);
            if (sx < 0 || sx >= n || sy < 0 || sy >= n) continue;
            const uint32_t l = layer.At(sy, sx);
            if (l == keyPixel) continue;
            background.At(r, k) = Shade(background.At(r, k), l, alpha);
        }
    }
    return background;
}

struct Scene {
    TestSurface source{70, 70}, dest{90, 90};
    Scene() {
        source.FillPattern(21);
        dest.FillPattern(22);
        // A keyed block in the source.
        for (int y = 10; y < 16; ++y)
            for (int x = 12; x < 20; ++x) source.SetPixelWord(x, y, 0x00FF00FF);
    }
};

constexpr COLORREF kKey = RGB(0xFF, 0x00, 0xFF);  // the pixel word 0x00FF00FF

TEST(RotationReference, RotateMatchesTheInverseMappingAtGeneralAngles) {
    for (const int n : {31, 32, 45, 64}) {
        for (const double angle : {30.0, 45.0, -17.5, 359.0, 0.5, -0.9, -90.5}) {
            Scene scene;
            const int xc = 44, yc = 46, half = n / 2;
            const Square background = Read(scene.dest, xc - half, yc - half, n);
            Square layer = Read(scene.source, 3, 4, n);
            ASSERT_EQ(koRotate(scene.dest.Dc(), xc, yc, scene.source.Dc(), 3, 4, n, n - 5, angle, kKey, 0), 1);
            const Square expected = Expected(background, layer, angle, 0x00FF00FF, 255);
            EXPECT_EQ(Read(scene.dest, xc - half, yc - half, n).words, expected.words) << n << " at " << angle;
        }
    }
}

// koRender's layer is the source square stretched (HALFTONE) to n x n; the
// reference takes that layer from the platform's own stretch, so it holds
// where resampling differs between platforms.
TEST(RotationReference, RenderMatchesTheInverseMappingWithScaleAndAlpha) {
    const struct {
        int srcSize;
        double scale;
        int alpha;
        double angle;
    } cases[] = {{40, 1.0, 255, 30.0}, {40, 1.0, 128, 45.0}, {41, 1.5, 200, -17.5}, {50, 0.5, 77, 359.0},
                 {33, 2.0, 0, 30.0},   {36, 1.25, 255, 45.0}, {30, 1.0, 1, -17.5}};
    for (const auto &c : cases) {
        Scene scene;
        const int n = static_cast<int>(c.srcSize * c.scale), half = n / 2;
        const int xc = 45, yc = 44;
        TestSurface stretched(n, n);
        SetStretchBltMode(stretched.Dc(), HALFTONE);
        ASSERT_TRUE(StretchBlt(stretched.Dc(), 0, 0, n, n, scene.source.Dc(), 2, 3, c.srcSize, c.srcSize, SRCCOPY));
        Square layer = Read(stretched, 0, 0, n);
        const Square background = Read(scene.dest, xc - half, yc - half, n);
        ASSERT_EQ(koRender(scene.dest.Dc(), xc, yc, scene.source.Dc(), 2, 3, c.srcSize, c.srcSize - 3, c.alpha, c.angle,
                           c.scale, kKey, 0),
                  1);
        const Square expected = Expected(background, layer, c.angle, 0x00FF00FF, c.alpha);
        EXPECT_EQ(Read(scene.dest, xc - half, yc - half, n).words, expected.words)
            << c.srcSize << " x " << c.scale << ", alpha " << c.alpha << ", " << c.angle;
    }
}

// The routine itself, on the tier this test program runs (every tier in
// turn, see tier_main.cpp): squares of odd and even sides, rows longer than
// a vector, and rows that span more than one strip of columns.
TEST(RotationReference, TheRoutineMatchesTheInverseMappingOnThisTier) {
    uint32_t state = 12345;
    for (const int n : {1, 2, 15, 16, 17, 33, 100, 300}) {
        for (const double angle : {30.0, 45.0, -17.5, 359.0, 0.5, 90.0}) {
            for (const int alpha : {255, 128, 0}) {
                Square background{n, std::vector<uint32_t>(static_cast<size_t>(n) * n)};
                Square layer = background;
                for (uint32_t &w : background.words) w = (state = state * 1664525u + 1013904223u) >> 8 | 0xCD000000u;
                for (uint32_t &w : layer.words) w = (state = state * 1664525u + 1013904223u) >> 8 | 0xAB000000u;
                // Key pixels, among them the scalar tails': their fourth
                // byte is the source's, as a 1:1 fill carries it.
                for (size_t i = 0; i < layer.words.size(); i += 7) layer.words[i] = 0xABFF00FFu;
                layer.words[static_cast<size_t>(n * n / 3)] = 0x00FF00FF;
                const double theta = Radians(angle);
                const ko::Rotation rotation{std::sin(theta), std::cos(theta), 0x00FF00FF, alpha};
                Square actual = background;
                ko::RotateLayerIntoBackground(ko::Pixels{reinterpret_cast<uint8_t *>(actual.words.data()), n, n},
                                              ko::Pixels{reinterpret_cast<uint8_t *>(layer.words.data()), n, n},
                                              rotation);
                // The reference compares colours with the key; the fourth
                // byte of the result is the background's.
                Square colours = layer;
                for (uint32_t &w : colours.words) w &= 0x00FFFFFF;
                Square expected = Expected(background, colours, angle, 0x00FF00FF, alpha);
                for (size_t i = 0; i < expected.words.size(); ++i)
                    expected.words[i] = (expected.words[i] & 0x00FFFFFF) | (background.words[i] & 0xFF000000u);
                ASSERT_EQ(actual.words, expected.words) << n << " at " << angle << ", alpha " << alpha;
            }
        }
    }
}

}  // namespace
