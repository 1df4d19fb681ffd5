// Passes with trivial routines carry a source rectangle into a destination
// rectangle exactly at 1:1, on every platform.
#include <gtest/gtest.h>

#include <vector>

#include "colour.h"
#include "passes.h"
#include "test_surface.h"

namespace {

using kotest::TestSurface;

// Half-open on both axes: the left and top edges belong to it, x + w and y + h do not. Rect{12, 7,
// 20, 15} holds columns 12 to 31 and rows 7 to 21, and a zero width or height holds nothing.
struct Rect {
    int x, y, w, h;
    bool Contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// Every destination pixel inside `to` shows source pixel (from + offset),
// every pixel outside keeps its old value.
void ExpectCarried(const TestSurface &dest, const std::vector<uint32_t> &destBefore, const Rect &to,
                   const std::vector<uint32_t> &sourceBefore, int sourceWidth, int fromX, int fromY) {
    for (int y = 0; y < dest.Height(); ++y) {
        for (int x = 0; x < dest.Width(); ++x) {
            // Both snapshots are flat, top row first, so a place is row * width + column; the
            // source width is passed in because the vector does not carry it. With to = {12, 7,
            // 20, 15}, from = (5, 3) and width 40, destination (12, 7) maps to index 3 * 40 + 5 =
            // 125.
            const uint32_t expected = to.Contains(x, y)
                                          ? sourceBefore[static_cast<size_t>((fromY + y - to.y) * sourceWidth + fromX + x - to.x)]
                                          : destBefore[static_cast<size_t>(y * dest.Width() + x)];
            // A fatal failure returns from this helper only: one mismatch is reported instead of
            // hundreds, and the calling test carries on.
            ASSERT_EQ(dest.Pixel(x, y), expected) << "at " << x << "," << y;
        }
    }
}

TEST(FilterPass, CarriesTheSourceRectangleIntoTheDestination) {
    TestSurface source(40, 30), dest(50, 40);
    ASSERT_TRUE(source.Valid() && dest.Valid());
    source.FillPattern(1);
    dest.FillPattern(2);
    // Taken before the pass, which overwrites part of dest; the pixels outside the rectangle can
    // only be judged against these old values.
    const auto sourceBefore = source.Snapshot(), destBefore = dest.Snapshot();
    int calls = 0;
    // Destination and source are both 20x15. Unequal sizes would need scaling, and pixels could no
    // longer be compared one for one.
    const ko::BlitParams p{dest.Dc(), 12, 7, 20, 15, source.Dc(), 5, 3, 20, 15};
    EXPECT_EQ(ko::FilterPass(ko::StandardFilterPlan(p),
                             [&](ko::Pixels pixels) {
                                 ++calls;
                                 EXPECT_EQ(pixels.width, 20);
                                 EXPECT_EQ(pixels.height, 15);
                             }),
              1);
    // The routine changes no pixel, so the picture check below could not tell whether it ran once,
    // twice or not at all.
    EXPECT_EQ(calls, 1);
    ExpectCarried(dest, destBefore, Rect{12, 7, 20, 15}, sourceBefore, 40, 5, 3);
}

TEST(FilterPass, MemoryRowZeroIsTheBottomOfThePicture) {
    TestSurface source(8, 6), dest(8, 6);
    source.FillPattern(3);
    const ko::BlitParams p{dest.Dc(), 0, 0, 8, 6, source.Dc(), 0, 0, 8, 6};
    std::vector<uint32_t> bottomRowSeen;
    EXPECT_EQ(ko::FilterPass(ko::StandardFilterPlan(p),
                             [&](ko::Pixels pixels) {
                                 // Memory row 0 is gathered here and compared with picture row 5,
                                 // the last of the 6 rows, once the pass is over.
                                 for (int x = 0; x < pixels.width; ++x)
                                     bottomRowSeen.push_back(ko::ReadPixelWord(pixels.At(0, x), 3));
                                 // Mark the pixel one stride up from the bottom-left corner.
                                 uint8_t *above = pixels.At(1, 0);
                                 // The first byte is the lowest of the pixel word, so these three
                                 // read back as 0x332211. Memory row 1 is picture row 6 - 1 - 1 =
                                 // 4, which is why the mark is looked for at (0, 4).
                                 above[0] = 0x11, above[1] = 0x22, above[2] = 0x33;
                             }),
              1);
    // Must be fatal: with fewer than 8 entries the loop below would index past the end of the
    // vector.
    ASSERT_EQ(bottomRowSeen.size(), 8u);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(bottomRowSeen[static_cast<size_t>(x)], source.Pixel(x, 5));
    EXPECT_EQ(dest.Pixel(0, 4), 0x332211u);
    EXPECT_EQ(dest.Pixel(1, 4), source.Pixel(1, 4));
}

TEST(FilterPass, SameDcWithOverlappingRectanglesReadsThePictureAsItWas) {
    TestSurface surface(40, 40);
    surface.FillPattern(4);
    const auto before = surface.Snapshot();
    // Source and destination share columns 5 to 19 and rows 3 to 19. A direct copy from the top
    // left would read pixels it had already overwritten, so the expected values all come from the
    // snapshot.
    const ko::BlitParams p{surface.Dc(), 5, 3, 20, 20, surface.Dc(), 0, 0, 20, 20};
    EXPECT_EQ(ko::FilterPass(ko::StandardFilterPlan(p), [](ko::Pixels) {}), 1);
    ExpectCarried(surface, before, Rect{5, 3, 20, 20}, before, 40, 0, 0);
}

// Decodes the test pattern's place from a layer pixel, to check that layer
// and background pixels at one memory position show one place.
TEST(CompositePass, LayerAndBackgroundShowTheSamePlace) {
    TestSurface source(30, 30), dest(30, 30);
    source.FillPattern(5);
    dest.FillPattern(6);
    const auto sourceBefore = source.Snapshot(), destBefore = dest.Snapshot();
    const ko::BlitParams p{dest.Dc(), 10, 4, 12, 9, source.Dc(), 2, 6, 12, 9};
    int mismatches = 0;
    EXPECT_EQ(ko::CompositePass(ko::StandardCompositePlan(p, ko::Output::Layer),
                                [&](ko::Pixels background, ko::Pixels layer) {
                                    for (int m = 0; m < layer.height; ++m) {
                                        // Flips the memory row into a picture row: of 9 rows, m =
                                        // 0 is picture row 8, which is source row 6 + 8 = 14 and
                                        // destination row 4 + 8 = 12.
                                        const int pictureRow = layer.height - 1 - m;
                                        for (int n = 0; n < layer.width; ++n) {
                                            // Each comparison adds 0 or 1, so a wrong offset or
                                            // flip gives a single count to check after the pass
                                            // instead of a failure per pixel.
                                            mismatches += ko::ReadPixelWord(layer.At(m, n), 3) !=
                                                          sourceBefore[static_cast<size_t>((6 + pictureRow) * 30 + 2 + n)];
                                            mismatches += ko::ReadPixelWord(background.At(m, n), 3) !=
                                                          destBefore[static_cast<size_t>((4 + pictureRow) * 30 + 10 + n)];
                                        }
                                    }
                                }),
              1);
    EXPECT_EQ(mismatches, 0);
    // The layer is the chosen output and was left alone, so the destination must end up showing
    // the plain source rectangle.
    ExpectCarried(dest, destBefore, Rect{10, 4, 12, 9}, sourceBefore, 30, 2, 6);
}

TEST(CompositePass, WritesBackTheChosenBuffer) {
    TestSurface source(16, 16), dest(16, 16);
    source.FillPattern(7);
    dest.FillPattern(8);
    const auto destBefore = dest.Snapshot();
    const ko::BlitParams p{dest.Dc(), 2, 2, 10, 10, source.Dc(), 0, 0, 10, 10};
    // The background written back unchanged leaves the picture as it was.
    EXPECT_EQ(ko::CompositePass(ko::StandardCompositePlan(p, ko::Output::Background), [](ko::Pixels, ko::Pixels) {}), 1);
    // Comparing whole surfaces covers both the rectangle, where a layer written by mistake would
    // leave source pixels, and everything around it.
    EXPECT_EQ(dest.Snapshot(), destBefore);
}

TEST(CompositePass, SameDcWithOverlappingRectangles) {
    TestSurface surface(32, 32);
    surface.FillPattern(9);
    const auto before = surface.Snapshot();
    // The shift runs the other way from the FilterPass overlap test: the source lies below and to
    // the right of the destination. The background must still hold what the surface showed at (0,
    // 0) before the layer was written there.
    const ko::BlitParams p{surface.Dc(), 0, 0, 20, 20, surface.Dc(), 7, 9, 20, 20};
    int backgroundMismatches = 0;
    EXPECT_EQ(ko::CompositePass(ko::StandardCompositePlan(p, ko::Output::Layer),
                                [&](ko::Pixels background, ko::Pixels) {
                                    for (int m = 0; m < 20; ++m)
                                        for (int n = 0; n < 20; ++n)
                                            backgroundMismatches += ko::ReadPixelWord(background.At(m, n), 3) !=
                                                                    before[static_cast<size_t>((19 - m) * 32 + n)];
                                }),
              1);
    EXPECT_EQ(backgroundMismatches, 0);
    ExpectCarried(surface, before, Rect{0, 0, 20, 20}, before, 32, 7, 9);
}

// Empty sizes visit no pixel, draw nothing and report their (empty) blits;
// negative ones fail before any blit, so nothing reaches the destination.
TEST(Passes, EmptySizesVisitNoPixelAndReportTheBlits) {
    TestSurface source(8, 8), dest(8, 8);
    dest.FillPattern(10);
    const auto before = dest.Snapshot();
    // A negative size decides the result even beside a zero: {0, -2} gives 0, while {0, 5} gives
    // 1. Only the destination size varies; the source stays 4x4.
    const struct {
        int width, height, result;
    } sizes[] = {{0, 5, 1}, {5, 0, 1}, {0, 0, 1}, {-3, 4, 0}, {4, -3, 0}, {-1, -1, 0}, {0, -2, 0}};
    for (const auto &size : sizes) {
        for (const int x : {0, 4}) {
            const ko::BlitParams p{dest.Dc(), x, 3, size.width, size.height, source.Dc(), 0, 0, 4, 4};
            int visits = 0;
            // Counts pixels, not calls, so a routine that is called with an empty buffer still
            // passes. The count runs on through both passes and both composite buffers.
            auto visit = [&](ko::Pixels pixels) {
                for (int m = 0; m < pixels.height; ++m)
                    for (int n = 0; n < pixels.width; ++n) ++visits;
            };
            EXPECT_EQ(ko::FilterPass(ko::StandardFilterPlan(p), visit), size.result)
                << size.width << "x" << size.height;
            EXPECT_EQ(ko::CompositePass(ko::StandardCompositePlan(p, ko::Output::Layer),
                                        [&](ko::Pixels background, ko::Pixels layer) {
                                            visit(background);
                                            visit(layer);
                                        }),
                      size.result)
                << size.width << "x" << size.height;
            EXPECT_EQ(visits, 0) << size.width << "x" << size.height;
            // dest is shared by all the combinations, so checking inside the loop ties a stray
            // write to the first size and x that caused it.
            EXPECT_EQ(dest.Snapshot(), before) << size.width << "x" << size.height << " at " << x;
        }
    }
}

}  // namespace
