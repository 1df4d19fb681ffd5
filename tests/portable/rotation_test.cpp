// Rotation, rendering and zoom about a centre point, through the exports.
// koRotate fills with BitBlt and koRender/koZoom stretch uniform or 1:1
// pictures here, so every expectation is exact on every platform.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "ko.h"
#include "rotation.h"
#include "pixel_routines.h"
#include "test_surface.h"

namespace {

using kotest::TestSurface;

constexpr COLORREF kNoKey = 0x01000000;  // a kind byte: matches no pixel
constexpr uint32_t kBackground = 0x00FEFDFC;

// A source whose pixels all differ and never equal kBackground.
void FillDistinct(TestSurface &s) {
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x) s.SetPixelWord(x, y, static_cast<uint32_t>(y * 4096 + x + 1));
}
void Fill(TestSurface &s, uint32_t word) {
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x) s.SetPixelWord(x, y, word);
}

TEST(Rotation, AQuarterTurnOfThreeByThree) {
    TestSurface source(3, 3), dest(3, 3);
    FillDistinct(source);
    EXPECT_EQ(koRotate(dest.Dc(), 1, 1, source.Dc(), 0, 0, 3, 3, 90.0, kNoKey, 0), 1);
    // The top row shows the source's left column from bottom to top.
    for (int x = 0; x < 3; ++x) EXPECT_EQ(dest.Pixel(x, 0), source.Pixel(0, 2 - x)) << x;
    // A clockwise quarter turn everywhere: dest (x, y) = source (y, n - 1 - x).
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(dest.Pixel(x, y), source.Pixel(y, 2 - x)) << x << "," << y;
}

// Which destination pixels of an n x n square still show the background
// after a turn, as (x, y) with y counted from the top.
std::set<std::pair<int, int>> Uncovered(int n, double angle) {
    TestSurface source(n, n), dest(n, n);
    FillDistinct(source);
    Fill(dest, kBackground);
    EXPECT_EQ(koRotate(dest.Dc(), n / 2, n / 2, source.Dc(), 0, 0, n, n, angle, kNoKey, 0), 1);
    std::set<std::pair<int, int>> holes;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if (dest.Pixel(x, y) == kBackground) holes.insert({x, y});
    return holes;
}

TEST(Rotation, QuarterAndHalfTurnsCoverOddSquaresAndLeaveOneEdgeOfEvenOnes) {
    for (int n = 1; n <= 40; ++n) {
        for (double angle : {90.0, -90.0, 180.0}) {
            std::set<std::pair<int, int>> expected;
            if (n % 2 == 0) {
                // The pivot is right of and above the centre; memory row 0 is
                // the bottom row of the picture.
                for (int i = 0; i < n; ++i) {
                    if (angle != -90.0) expected.insert({i, n - 1});  // the bottom row
                    if (angle != 90.0) expected.insert({0, i});       // the left column
                }
            }
            EXPECT_EQ(Uncovered(n, angle), expected) << "n " << n << ", angle " << angle;
        }
    }
}

TEST(Rotation, ExactDegreesMapExactly) {
    // Odd squares: 90, -90 and 180 are permutations of the source.
    const int n = 31;
    TestSurface source(n, n), quarter(n, n), back(n, n), half(n, n);
    FillDistinct(source);
    EXPECT_EQ(koRotate(quarter.Dc(), 15, 15, source.Dc(), 0, 0, n, n, 90.0, kNoKey, 0), 1);
    EXPECT_EQ(koRotate(back.Dc(), 15, 15, quarter.Dc(), 0, 0, n, n, -90.0, kNoKey, 0), 1);
    EXPECT_EQ(koRotate(half.Dc(), 15, 15, source.Dc(), 0, 0, n, n, 180.0, kNoKey, 0), 1);
    EXPECT_EQ(back.Snapshot(), source.Snapshot());
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            ASSERT_EQ(quarter.Pixel(x, y), source.Pixel(y, n - 1 - x));
            ASSERT_EQ(half.Pixel(x, y), source.Pixel(n - 1 - x, n - 1 - y));
        }
    // A large odd square at 180 leaves no hole.
    EXPECT_TRUE(Uncovered(1001, 180.0).empty());
}

TEST(Rotation, AnglesOfNoTurnAndSmallTurns) {
    const int n = 201;
    TestSurface source(n, n);
    FillDistinct(source);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double angle : {0.0, -0.0, 360.0, -360.0, 400.0, -1000.0, nan, HUGE_VAL, -HUGE_VAL}) {
        TestSurface dest(n, n);
        EXPECT_EQ(koRotate(dest.Dc(), 100, 100, source.Dc(), 0, 0, n, n, angle, kNoKey, 0), 1);
        EXPECT_EQ(dest.Snapshot(), source.Snapshot()) << "angle " << angle;
    }
    // Half a degree turns a large square (it turned nothing before); the
    // turn pixel for pixel is the reference test's.
    TestSurface turned(n, n);
    EXPECT_EQ(koRotate(turned.Dc(), 100, 100, source.Dc(), 0, 0, n, n, 0.5, kNoKey, 0), 1);
    EXPECT_NE(turned.Snapshot(), source.Snapshot());
    EXPECT_EQ(turned.Pixel(100, 100), source.Pixel(100, 100));  // the pivot stays
    EXPECT_NE(turned.Pixel(0, 100), source.Pixel(0, 100));      // the far edge moves
    EXPECT_EQ(ko::RotationRadians(90.0), 1.5707963267948966);   // the double nearest to pi / 2
    EXPECT_EQ(ko::RotationRadians(std::nan("")), ko::RotationRadians(-360.0));
}

TEST(Rotation, KeyColourShowsTheBackground) {
    TestSurface source(5, 5), dest(5, 5);
    FillDistinct(source);
    source.SetPixelWord(1, 1, 0x00102030);
    Fill(dest, kBackground);
    // The key as a COLORREF: red 0x10, green 0x20, blue 0x30.
    EXPECT_EQ(koRotate(dest.Dc(), 2, 2, source.Dc(), 0, 0, 5, 5, 0.0, RGB(0x10, 0x20, 0x30), 0), 1);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(dest.Pixel(x, y), x == 1 && y == 1 ? kBackground : source.Pixel(x, y)) << x << "," << y;
}

TEST(Rotation, TheSquareTakesTheLargerSourceSide) {
    TestSurface source(120, 120), dest(120, 120);
    FillDistinct(source);
    EXPECT_EQ(koRotate(dest.Dc(), 60, 60, source.Dc(), 5, 7, 40, 100, 0.0, kNoKey, 0), 1);
    // A 100 x 100 square centred on (60, 60): corner (10, 10); 60 of its
    // columns lie beyond the 40 given.
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 120; ++x) {
            const bool inside = x >= 10 && x < 110 && y >= 10 && y < 110;
            ASSERT_EQ(dest.Pixel(x, y), inside ? source.Pixel(x - 10 + 5, y - 10 + 7) : 0u) << x << "," << y;
        }
}

TEST(Render, ScaleAlphaAndKey) {
    TestSurface source(21, 21);
    FillDistinct(source);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Scale 0, negative or not a number: an empty square, nothing drawn.
    for (double scale : {0.0, -2.0, nan}) {
        TestSurface dest(40, 40);
        Fill(dest, kBackground);
        EXPECT_EQ(koRender(dest.Dc(), 20, 20, source.Dc(), 0, 0, 21, 21, 255, 0.0, scale, kNoKey, 0), 1);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) ASSERT_EQ(dest.Pixel(x, y), kBackground) << "scale " << scale;
    }
    // Scale 1, angle 0, alpha 255: the source square, keyed, centred.
    TestSurface dest(40, 40);
    Fill(dest, kBackground);
    source.SetPixelWord(3, 4, 0x000A0B0C);
    EXPECT_EQ(koRender(dest.Dc(), 20, 20, source.Dc(), 0, 0, 21, 21, 255, 0.0, 1.0, RGB(0x0A, 0x0B, 0x0C), 0), 1);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool inside = x >= 10 && x < 31 && y >= 10 && y < 31;
            const bool key = x == 13 && y == 14;
            ASSERT_EQ(dest.Pixel(x, y), inside && !key ? source.Pixel(x - 10, y - 10) : kBackground) << x << "," << y;
        }
    // Alpha 0 leaves the destination; alpha 128 blends (255 * 127 + 0 * 128) >> 8.
    TestSurface white(21, 21), black(21, 21);
    Fill(white, 0xFFFFFF);
    EXPECT_EQ(koRender(black.Dc(), 10, 10, white.Dc(), 0, 0, 21, 21, 0, 30.0, 1.0, kNoKey, 0), 1);
    EXPECT_EQ(black.Pixel(10, 10), 0u);
    EXPECT_EQ(koRender(black.Dc(), 10, 10, white.Dc(), 0, 0, 21, 21, -5, 30.0, 1.0, kNoKey, 0), 1);
    EXPECT_EQ(black.Pixel(10, 10), 0u);
    EXPECT_EQ(koRender(black.Dc(), 10, 10, white.Dc(), 0, 0, 21, 21, 128, 30.0, 1.0, kNoKey, 0), 1);
    EXPECT_EQ(black.Pixel(10, 10), 0x7F7F7Fu);
    // Scale 5 acts as 4: a uniform 5 x 5 source becomes a 20 x 20 square.
    TestSurface small(5, 5), big(40, 40);
    Fill(small, 0x123456);
    Fill(big, kBackground);
    EXPECT_EQ(koRender(big.Dc(), 20, 20, small.Dc(), 0, 0, 5, 5, 255, 0.0, 5.0, kNoKey, 0), 1);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool inside = x >= 10 && x < 30 && y >= 10 && y < 30;
            ASSERT_EQ(big.Pixel(x, y), inside ? 0x123456u : kBackground) << x << "," << y;
        }
}

// Where a zoom of a uniform source draws: its rectangle, as (x, y, w, h).
struct Box {
    int x, y, w, h;
    bool operator==(const Box &) const = default;
};
std::ostream &operator<<(std::ostream &out, const Box &b) {
    return out << "(" << b.x << ", " << b.y << ", " << b.w << ", " << b.h << ")";
}

Box ZoomBox(int srcWidth, int srcHeight, double factor, COLORREF key = kNoKey) {
    TestSurface source(srcWidth, srcHeight), dest(400, 300);
    Fill(source, 0x00406080);
    Fill(dest, kBackground);
    EXPECT_EQ(koZoom(dest.Dc(), 200, 150, source.Dc(), 0, 0, srcWidth, srcHeight, factor, key, 0), 1);
    int left = 400, top = 300, right = -1, bottom = -1;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) {
            const uint32_t p = dest.Pixel(x, y);
            if (p == kBackground) continue;
            EXPECT_EQ(p, 0x00406080u) << x << "," << y;
            left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
        }
    if (right < 0) return Box{0, 0, 0, 0};
    return Box{left, top, right - left + 1, bottom - top + 1};
}

TEST(Zoom, SizeAndCornerFollowTheFactor) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(ZoomBox(101, 51, 1.0), (Box{150, 125, 101, 51}));
    EXPECT_EQ(ZoomBox(100, 50, 2.0), (Box{100, 100, 200, 100}));
    EXPECT_EQ(ZoomBox(101, 51, 0.5), (Box{175, 138, 50, 25}));
    EXPECT_EQ(ZoomBox(10, 5, 20.0), ZoomBox(10, 5, 16.0));
    EXPECT_EQ(ZoomBox(10, 5, 16.0), (Box{120, 110, 160, 80}));
    for (double factor : {0.0, -1.0, nan}) EXPECT_EQ(ZoomBox(10, 5, factor), (Box{0, 0, 0, 0})) << factor;
    // The key: all of the uniform source is key coloured, so nothing shows;
    // with a kind byte it matches nothing.
    EXPECT_EQ(ZoomBox(10, 5, 2.0, RGB(0x40, 0x60, 0x80)), (Box{0, 0, 0, 0}));
    EXPECT_EQ(ZoomBox(10, 5, 2.0, RGB(0x40, 0x60, 0x80) | 0x02000000), (Box{190, 145, 20, 10}));
}

TEST(Geometry, SizesNoBufferCanHoldAreRefused) {
    TestSurface source(8, 8), dest(8, 8);
    FillDistinct(source);
    const auto before = dest.Snapshot();
    EXPECT_EQ(koRender(dest.Dc(), 4, 4, source.Dc(), 0, 0, 1 << 20, 3, 255, 45.0, 4.0, kNoKey, 0), 0);
    EXPECT_EQ(koRotate(dest.Dc(), INT_MIN, INT_MAX, source.Dc(), 0, 0, 1 << 20, 1 << 20, 45.0, kNoKey, 0), 0);
    EXPECT_EQ(dest.Snapshot(), before);
}

// A zoom's result reaching far past the destination needs buffers of what
// the destination shows only: 2^24 x 2^24 pixels of result over an 8 x 8
// surface succeed, and the part shown is the part of the whole result (the
// source's pixels lie outside its surface there: nothing is stretched in).
TEST(Geometry, AZoomMakesOnlyWhatTheDestinationShows) {
    TestSurface source(8, 8), dest(8, 8);
    FillDistinct(source);
    dest.FillPattern(3);
    EXPECT_EQ(koZoom(dest.Dc(), 4, 4, source.Dc(), 0, 0, 1 << 20, 1 << 20, 16.0, kNoKey, 0), 1);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(dest.Pixel(x, y), 0u) << x << "," << y;
}

}  // namespace
