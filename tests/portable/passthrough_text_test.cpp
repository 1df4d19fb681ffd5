// The device pass-throughs and blended text through their exports.  The
// blended text is checked against the same text drawn by the platform onto
// white, so the expectations hold for any font rasteriser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "colour.h"
#include "ko.h"
#include "test_surface.h"

namespace {

using kotest::TestSurface;

// The expected rows come from the snapshot taken before the call, so a copy that read rows it had
// already overwritten would fail. Going bottom up, for example, row 79 would receive the new row
// 89 instead of the old one.
TEST(PassThroughs, ScrollMovesRowsUpAndOverlapsExactly) {
    TestSurface surface(100, 100);
    surface.FillPattern(3);
    const auto before = surface.Snapshot();
    const POINT offset{0, 10};
    const RECT rect{0, 0, 100, 90};
    EXPECT_NE(koScroll(surface.Dc(), 0, 0, &offset, &rect, 0), 0);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            // The rectangle is 90 rows high, so row 0 takes old row 10 and row 89 takes old row
            // 99. Rows 90 to 99 lie outside it and must keep what they had.
            const int from = y < 90 ? y + 10 : y;
            ASSERT_EQ(surface.Pixel(x, y), before[static_cast<size_t>(from * 100 + x)]) << x << "," << y;
        }
    // Without an offset or a rectangle there is nothing to read.
    EXPECT_EQ(koScroll(surface.Dc(), 0, 0, nullptr, &rect, 0), 0);
    EXPECT_EQ(koScroll(surface.Dc(), 0, 0, &offset, nullptr, 0), 0);
    // Downward, overlapping the other way.
    TestSurface down(40, 40);
    down.FillPattern(4);
    const auto downBefore = down.Snapshot();
    const POINT back{-3, -5};
    const RECT lower{3, 5, 40, 40};
    EXPECT_NE(koScroll(down.Dc(), 3, 5, &back, &lower, 0), 0);  // from (3 - 3, 5 - 5)
    // The rectangle is 37 x 35 and each pixel comes from 3 to the left and 5 up, so (39, 39) must
    // hold the old (36, 34).
    for (int y = 5; y < 40; ++y)
        for (int x = 3; x < 40; ++x) ASSERT_EQ(down.Pixel(x, y), downBefore[static_cast<size_t>((y - 5) * 40 + x - 3)]);
}

TEST(PassThroughs, BlitsPassTheirResultOn) {
    // Dest and reference get the same blits in the same order, one through the exports and one
    // through the platform. The order matters because the 7 x 7 stretch covers part of the first
    // blit, and whole snapshots are compared, so a stray write outside the rectangles also shows.
    TestSurface source(20, 20), dest(20, 20), reference(20, 20);
    source.FillPattern(5);
    EXPECT_NE(koBitBlt(dest.Dc(), 2, 3, 10, 9, source.Dc(), 4, 1, SRCCOPY), 0);
    EXPECT_NE(BitBlt(reference.Dc(), 2, 3, 10, 9, source.Dc(), 4, 1, SRCCOPY), 0);
    EXPECT_EQ(dest.Snapshot(), reference.Snapshot());
    EXPECT_NE(koStretchBlt(dest.Dc(), 0, 0, 7, 7, source.Dc(), 0, 0, 7, 7, NOTSRCCOPY), 0);
    EXPECT_NE(StretchBlt(reference.Dc(), 0, 0, 7, 7, source.Dc(), 0, 0, 7, 7, NOTSRCCOPY), 0);
    EXPECT_EQ(dest.Snapshot(), reference.Snapshot());
    // With no destination, or with no source for an operation that reads one, the platform's
    // failure has to come back as 0.
    EXPECT_EQ(koBitBlt(nullptr, 0, 0, 5, 5, source.Dc(), 0, 0, SRCCOPY), 0);
    EXPECT_EQ(koStretchBlt(dest.Dc(), 0, 0, 5, 5, nullptr, 0, 0, 5, 5, SRCCOPY), 0);
}

TEST(PassThroughs, TextLeavesItsAlignmentAndColourSet) {
    TestSurface surface(200, 40);
    EXPECT_EQ(koText(surface.Dc(), 190, 5, "Right", RGB(255, 0, 0), TA_RIGHT, 0), 1);
    // Both settings are read back after the call returns, so saving and restoring the DC state
    // around the drawing would break this.
    EXPECT_EQ(GetTextAlign(surface.Dc()), static_cast<UINT>(TA_RIGHT));
    EXPECT_EQ(GetTextColor(surface.Dc()), RGB(255, 0, 0));
    // Right-aligned at x = 190: red pixels left of 190 and none right of it.
    int redLeft = 0, right = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x) {
            const uint32_t p = surface.Pixel(x, y);
            // The word holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7. Pure red
            // 0xFF0000 counts; white does not, since its low half 0xFFFF is far above 0x4040. Pale
            // edge pixels of smoothed glyphs are left out too.
            const bool red = (p >> 16) > 0x80 && (p & 0xFFFF) < 0x4040;
            if (red && x < 190) ++redLeft;
            if (red && x >= 190) ++right;
        }
    // A loose lower bound, because the exact number of red pixels depends on the font and the
    // rasteriser.
    EXPECT_GT(redLeft, 10);
    EXPECT_EQ(right, 0);
    EXPECT_EQ(koText(surface.Dc(), 0, 0, "", 0, 0, 0), 1);
    EXPECT_EQ(koText(surface.Dc(), 0, 0, nullptr, 0, 0, 0), 1);  // NULL is the empty string
    EXPECT_EQ(koText(nullptr, 0, 0, "x", 0, 0, 0), 0);
}

constexpr uint32_t kWhite = 0xFFFFFF;

// The text as the platform draws it onto white in a memory DC of the given
// size: the layer koDrawText blends.
std::vector<uint32_t> DrawnOnWhite(int width, int height, const char *text, COLORREF color, HFONT font) {
    TestSurface layer(width, height);
    PatBlt(layer.Dc(), 0, 0, width, height, WHITENESS);
    if (font) SelectObject(layer.Dc(), font);
    SetTextColor(layer.Dc(), color);
    // The length is measured through std::string, so text must not be null here.
    TextOutA(layer.Dc(), 0, 0, text, static_cast<int>(std::string(text).size()));
    auto pixels = layer.Snapshot();
    // The snapshot is already taken; this puts a stock font back because the caller deletes its
    // own font later, and a font must not be deleted while a DC has it selected.
    SelectObject(layer.Dc(), GetStockObject(SYSTEM_FONT));
    return pixels;
}

struct DrawTextCase {
    const char *what;
    const char *text;
    COLORREF color;
    // alpha is what the call receives, effectiveAlpha what the reference blends with, so the
    // clamping is pinned by pairs such as 1000 with 255 and -10 with 0.
    int32_t alpha, effectiveAlpha;
    // Passes NULL to the call while text stays "", which the reference can still measure and draw.
    bool nullText = false;
    bool noFont = false;
};

TEST(BlendedText, BlendsTheTextLayerOverTheDestination) {
    HFONT font = CreateFontA(-20, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "DejaVu Sans");
    ASSERT_NE(font, nullptr);
    const DrawTextCase cases[] = {
        {"alpha 255", "Hello, blend", RGB(200, 20, 40), 255, 255},
        {"alpha 128", "Hello, blend", RGB(200, 20, 40), 128, 128},
        {"alpha 1000 acts as 255", "Hello, blend", RGB(10, 120, 240), 1000, 255},
        {"alpha 0 leaves the destination", "Hello, blend", RGB(200, 20, 40), 0, 0},
        {"alpha -10 acts as 0", "Hello, blend", RGB(200, 20, 40), -10, 0},
        {"empty text", "", RGB(200, 20, 40), 255, 255},
        {"NULL text", "", RGB(200, 20, 40), 255, 255, true},
        {"white text draws nothing", "Hello, blend", RGB(255, 255, 255), 255, 255},
        {"cut at the rectangle", "A line much longer than its narrow rectangle", RGB(0, 0, 0), 200, 200},
        {"no font: the default", "Default font", RGB(0, 90, 0), 255, 255, false, true},
    };
    for (const auto &c : cases) {
        // The height of 14 is less than the 20-pixel font, so glyphs can be cut at the bottom as
        // well as at the narrow width of 60.
        const int width = std::string(c.what) == "cut at the rectangle" ? 60 : 180, height = 14;
        TestSurface dest(220, 40);
        dest.FillPattern(7);
        const auto before = dest.Snapshot();
        EXPECT_EQ(koDrawText(dest.Dc(), 20, 10, width, height, c.nullText ? nullptr : c.text, c.color,
                             c.noFont ? nullptr : font, c.alpha, 0),
                  1)
            << c.what;
        const auto layer = DrawnOnWhite(width, height, c.text, c.color, c.noFont ? nullptr : font);
        int glyphPixels = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 220; ++x) {
                const uint32_t old = before[static_cast<size_t>(y * 220 + x)];
                uint32_t expected = old;
                if (x >= 20 && x < 20 + width && y >= 10 && y < 10 + height) {
                    // Destination (20, 10) is layer index 0; with a width of 180, (25, 12) is 2 *
                    // 180 + 5 = 365.
                    const uint32_t t = layer[static_cast<size_t>((y - 10) * width + x - 20)];
                    // Exact white means no text here and keeps the old pixel. A smoothed edge that
                    // is only nearly white is still blended.
                    if (t != kWhite) {
                        ++glyphPixels;
                        expected = 0;
                        for (int shift : {0, 8, 16})
                            expected |= static_cast<uint32_t>(ko::koShadeColors((old >> shift) & 0xFF,
                                                                                (t >> shift) & 0xFF, c.effectiveAlpha))
                                        << shift;
                    }
                }
                ASSERT_EQ(dest.Pixel(x, y), expected) << c.what << " at " << x << "," << y;
            }
        // glyphPixels counts text in the layer, not changes in the destination, so the cases with
        // alpha 0 and -10 still expect some.
        const bool drawsSomething = c.text[0] && c.color != RGB(255, 255, 255);
        EXPECT_EQ(glyphPixels > 0, drawsSomething) << c.what;
    }
    DeleteObject(font);
}

// Text reaches 24-bit pictures with the colours it gives 32-bit ones.
TEST(BlendedText, TextOnA24BitSurfaceGivesTheSameColours) {
    HFONT font = CreateFontA(-18, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "DejaVu Sans");
    TestSurface wide(160, 30), narrow(160, 30, 24), narrowBottomUp(160, 30, 24, false);
    for (TestSurface *s : {&wide, &narrow, &narrowBottomUp}) {
        ASSERT_TRUE(s->Valid());
        s->FillPattern(9);
        // The blended rectangle ends at row 25 and the plain text below starts at row 26, so the
        // two do not overlap. An alpha of 170 makes the result depend on the colours read back
        // from each layout as well as on those written.
        EXPECT_EQ(koDrawText(s->Dc(), 5, 4, 150, 22, "Twenty-four", RGB(20, 40, 200), font, 170, 0), 1);
        EXPECT_EQ(koText(s->Dc(), 5, 26, "bits", RGB(200, 0, 0), 0, 0), 1);
    }
    EXPECT_EQ(narrow.Snapshot(), wide.Snapshot());
    EXPECT_EQ(narrowBottomUp.Snapshot(), wide.Snapshot());
    TestSurface blank(160, 30);
    blank.FillPattern(9);
    // Guards against an empty pass: if no call drew anything, the three surfaces would still equal
    // each other.
    EXPECT_NE(wide.Snapshot(), blank.Snapshot());
    DeleteObject(font);
}

// A handle that is not a font (here the caller's own bitmap) acts as no
// font: the text lands in the destination in the default font, and the
// bitmap handed in as the font is left alone.
TEST(BlendedText, AHandleThatIsNotAFontActsAsNoFont) {
    TestSurface dest(200, 30), withDefault(200, 30), other(40, 20);
    dest.FillPattern(4);
    withDefault.FillPattern(4);
    // Patterned so that text drawn into this bitmap by mistake would change its snapshot.
    other.FillPattern(5);
    const auto otherBefore = other.Snapshot();
    HBITMAP notAFont = other.Bitmap();
    EXPECT_EQ(koDrawText(dest.Dc(), 2, 2, 190, 24, "Not a font", RGB(0, 0, 0), reinterpret_cast<HFONT>(notAFont), 255, 0),
              1);
    EXPECT_EQ(koDrawText(withDefault.Dc(), 2, 2, 190, 24, "Not a font", RGB(0, 0, 0), nullptr, 255, 0), 1);
    EXPECT_EQ(dest.Snapshot(), withDefault.Snapshot());
    TestSurface untouched(200, 30);
    untouched.FillPattern(4);
    // The two results would also agree if neither call drew, so the text must differ from the bare
    // pattern.
    EXPECT_NE(dest.Snapshot(), untouched.Snapshot());
    EXPECT_EQ(other.Snapshot(), otherBefore);
}

TEST(BlendedText, AGarbageFontFallsBackToTheDefault) {
    TestSurface withGarbage(200, 30), withNone(200, 30);
    EXPECT_EQ(koDrawText(withGarbage.Dc(), 0, 0, 200, 30, "Fallback", 0, reinterpret_cast<HFONT>(0x5A5A), 255, 0), 1);
    EXPECT_EQ(koDrawText(withNone.Dc(), 0, 0, 200, 30, "Fallback", 0, nullptr, 255, 0), 1);
    EXPECT_EQ(withGarbage.Snapshot(), withNone.Snapshot());
}

}  // namespace
