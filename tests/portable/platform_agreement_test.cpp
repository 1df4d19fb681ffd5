// What the native device layer must do as Windows GDI (and Wine's, which is
// built and tested to behave the same) does, pinned where the library's
// results depend on it: negative extents, the fourth byte of 32-bit pixels,
// caller surfaces of every layout, and negative sizes handed to an effect.
// The same expectations hold natively and under both Wines.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ko.h"
#include "test_surface.h"

namespace {

using kotest::TestSurface;

constexpr uint32_t kUntouched = 0xEE;

// One blit along one axis: 8 source pixels numbered 1..8, 8 destination
// pixels; `expected` lists the destination afterwards, "." untouched.
struct AxisCase {
    const char *name;
    bool stretch;
    int mode;  // stretch mode; 0 for BitBlt
    int dst, dstExt, src, srcExt;
    const char *columns;
    const char *rows;  // nullptr: as columns
};

// Columns: the blit along x on 8 x 1 surfaces; rows: along y on 1 x 8.
std::string RunAxis(const AxisCase &c, bool rows, bool uniform) {
    TestSurface source(rows ? 1 : 8, rows ? 8 : 1), dest(rows ? 1 : 8, rows ? 8 : 1);
    for (int i = 0; i < 8; ++i) {
        source.SetPixelWord(rows ? 0 : i, rows ? i : 0, uniform ? 5u : static_cast<uint32_t>(i + 1));
        dest.SetPixelWord(rows ? 0 : i, rows ? i : 0, kUntouched);
    }
    BOOL ok;
    if (!c.stretch) {
        ok = rows ? BitBlt(dest.Dc(), 0, c.dst, 1, c.dstExt, source.Dc(), 0, c.src, SRCCOPY)
                  : BitBlt(dest.Dc(), c.dst, 0, c.dstExt, 1, source.Dc(), c.src, 0, SRCCOPY);
    } else {
        SetStretchBltMode(dest.Dc(), c.mode);
        ok = rows ? StretchBlt(dest.Dc(), 0, c.dst, 1, c.dstExt, source.Dc(), 0, c.src, 1, c.srcExt, SRCCOPY)
                  : StretchBlt(dest.Dc(), c.dst, 0, c.dstExt, 1, source.Dc(), c.src, 0, c.srcExt, 1, SRCCOPY);
    }
    std::ostringstream out;
    if (!ok) out << "failed ";
    for (int i = 0; i < 8; ++i) {
        const uint32_t v = rows ? dest.Word(0, i) : dest.Word(i, 0);
        out << (i ? " " : "") << (v == kUntouched ? std::string(".") : std::to_string(v));
    }
    return out.str();
}

// A negative extent w at x covers [x + w + 1, x + 1); a stretch walks each
// rectangle from its start, so opposite signs mirror.  Enlarging, pixel t
// of the walk takes source floor((2t S + S - 1) / 2D); shrinking, a column
// keeps the last pixel of its run and a row the first.
TEST(PlatformAgreement, NegativeExtentsOnBothAxes) {
    const AxisCase cases[] = {
        {"BitBlt", false, 0, 6, -4, 6, 0, ". . . 4 5 6 7 .", nullptr},
        {"BitBlt", false, 0, 4, -4, 2, 0, ". . 1 2 3 . . .", nullptr},
        {"BitBlt", false, 0, 2, -4, 6, 0, "5 6 7 . . . . .", nullptr},
        {"BitBlt", false, 0, 0, -3, 3, 0, "4 . . . . . . .", nullptr},
        {"BitBlt", false, 0, 3, -3, 0, 0, ". . . 1 . . . .", nullptr},
        {"BitBlt", false, 0, 8, -4, 8, 0, ". . . . . 6 7 8", nullptr},
        {"1:1 source reversed", true, COLORONCOLOR, 0, 4, 4, -4, "5 4 3 2 . . . .", nullptr},
        {"1:1 destination reversed", true, COLORONCOLOR, 4, -4, 0, 4, ". 4 3 2 1 . . .", nullptr},
        {"1:1 both reversed", true, COLORONCOLOR, 4, -4, 4, -4, ". 2 3 4 5 . . .", nullptr},
        {"1:1 destination reversed", true, COLORONCOLOR, 6, -4, 2, 4, ". . . 6 5 4 3 .", nullptr},
        {"1:1 source reversed", true, COLORONCOLOR, 1, 4, 3, -4, ". 4 3 2 1 . . .", nullptr},
        {"1:1 destination reversed", true, COLORONCOLOR, 3, -4, 1, 4, "5 4 3 2 . . . .", nullptr},
        {"1:1 source reversed past the edge", true, COLORONCOLOR, 0, 4, 8, -4, ". 8 7 6 . . . .", nullptr},
        {"1:1 source reversed before the edge", true, COLORONCOLOR, 0, 4, 2, -4, ". 3 2 1 . . . .", nullptr},
        {"1:1 destination reversed before the edge", true, COLORONCOLOR, 2, -4, 0, 4, "3 2 1 . . . . .", nullptr},
        {"1:1 source reversed", true, HALFTONE, 0, 4, 4, -4, "5 4 3 2 . . . .", nullptr},
        {"1:1 destination reversed", true, HALFTONE, 4, -4, 0, 4, ". 4 3 2 1 . . .", nullptr},
        {"1:1 both reversed", true, HALFTONE, 4, -4, 4, -4, ". 2 3 4 5 . . .", nullptr},
        {"1:1 destination reversed", true, HALFTONE, 6, -4, 2, 4, ". . . 6 5 4 3 .", nullptr},
        {"1:1 source reversed", true, HALFTONE, 1, 4, 3, -4, ". 4 3 2 1 . . .", nullptr},
        {"x2 source reversed", true, COLORONCOLOR, 0, 8, 4, -4, "5 5 4 4 3 3 2 2", nullptr},
        {"x2 destination reversed", true, COLORONCOLOR, 8, -8, 0, 4, ". 4 4 3 3 2 2 1", nullptr},
        {"x2 both reversed", true, COLORONCOLOR, 8, -8, 4, -4, ". 2 2 3 3 4 4 5", nullptr},
        {"x2", true, COLORONCOLOR, 0, 8, 0, 4, "1 1 2 2 3 3 4 4", nullptr},
        {"x2 source reversed, odd", true, COLORONCOLOR, 0, 6, 6, -3, "7 7 6 6 5 5 . .", nullptr},
        {"x2 destination reversed, odd", true, COLORONCOLOR, 6, -6, 0, 3, ". 3 3 2 2 1 1 .", nullptr},
        {"1:2", true, COLORONCOLOR, 0, 4, 0, 8, "2 4 6 8 . . . .", "1 3 5 7 . . . ."},
        {"1:2 destination reversed", true, COLORONCOLOR, 4, -4, 0, 8, ". 8 6 4 2 . . .", ". 7 5 3 1 . . ."},
        {"1:2 both reversed", true, COLORONCOLOR, 4, -4, 7, -8, ". 1 3 5 7 . . .", ". 2 4 6 8 . . ."},
        {"1:2 source reversed", true, COLORONCOLOR, 0, 3, 6, -6, "6 4 2 . . . . .", "7 5 3 . . . . ."},
    };
    for (const bool rows : {false, true}) {
        for (const AxisCase &c : cases) {
            const char *expected = rows && c.rows ? c.rows : c.columns;
            EXPECT_EQ(RunAxis(c, rows, false), expected)
                << (rows ? "rows: " : "columns: ") << c.name << " " << c.dst << "," << c.dstExt << " <- " << c.src
                << "," << c.srcExt << (c.mode == HALFTONE ? " halftone" : "");
        }
    }
}

// Scaled HALFTONE stretches resample differently on each platform (Wine
// interpolates, the device layer averages areas), but they cover the same
// destination pixels, mirrored or not: a uniform source shows where.
TEST(PlatformAgreement, ScaledHalftoneWithNegativeExtentsCoversTheSamePixels) {
    const AxisCase cases[] = {
        {"x2 source reversed", true, HALFTONE, 0, 8, 4, -4, "5 5 5 5 5 5 5 5", nullptr},
        {"x2 destination reversed", true, HALFTONE, 8, -8, 0, 4, ". 5 5 5 5 5 5 5", nullptr},
        {"x2 both reversed", true, HALFTONE, 8, -8, 4, -4, ". 5 5 5 5 5 5 5", nullptr},
        {"1:2 destination reversed", true, HALFTONE, 4, -4, 0, 8, ". 5 5 5 5 . . .", nullptr},
        {"1:2 both reversed", true, HALFTONE, 4, -4, 8, -8, ". 5 5 5 5 . . .", nullptr},
        {"2:3 destination reversed", true, HALFTONE, 7, -3, 0, 2, ". . . . . 5 5 5", nullptr},
    };
    for (const bool rows : {false, true}) {
        for (const AxisCase &c : cases) {
            EXPECT_EQ(RunAxis(c, rows, true), c.columns) << (rows ? "rows: " : "columns: ") << c.name;
        }
    }
}

// A whole-word picture: colour bytes in a pattern, the fourth byte given.
void FillWords(TestSurface &s, uint32_t seed, uint32_t fourth) {
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x) s.SetPixelWord(x, y, fourth << 24 | TestSurface::PatternAt(x, y, seed));
}

struct SubsystemEffect {
    const char *name;
    std::function<int32_t(HDC dest, HDC source)> call;
    // The fourth byte the result keeps: the source's (layer) or the destination's.
    bool keepsSourceFourthByte;
};

// One effect of each subsystem, each on 20 x 16 surfaces at 1:1.
std::vector<SubsystemEffect> SubsystemEffects() {
    return {
        {"koBrightness", [](HDC d, HDC s) { return koBrightness(d, 2, 1, 14, 12, s, 3, 2, 14, 12, 40, 0); }, true},
        {"koBlur", [](HDC d, HDC s) { return koBlur(d, 2, 1, 14, 12, s, 3, 2, 14, 12, 0); }, true},
        {"koAlphaBlend", [](HDC d, HDC s) { return koAlphaBlend(d, 2, 1, 14, 12, s, 3, 2, 14, 12, 90, -1, 0); }, true},
        {"koRotate", [](HDC d, HDC s) { return koRotate(d, 10, 8, s, 1, 1, 11, 11, 30.0, 0x01000000, 0); }, false},
        {"koLight", [](HDC d, HDC) { return koLight(d, 9, 8, RGB(255, 230, 180), 6, 220, 40, 3); }, false},
    };
}

// The whole 32-bit word after an effect: the colour bytes are what the
// effect makes of pictures whose fourth bytes are 0, the fourth byte is the
// source's (0xAB) or the destination's (0xCD) as GDI's copies carry them.
TEST(PlatformAgreement, EffectsLeaveTheFourthByteAsTheCopiesCarryIt) {
    for (const SubsystemEffect &effect : SubsystemEffects()) {
        TestSurface plainDest(20, 16), plainSource(20, 16), dest(20, 16), source(20, 16);
        FillWords(plainDest, 1, 0);
        FillWords(plainSource, 2, 0);
        FillWords(dest, 1, 0xCD);
        FillWords(source, 2, 0xAB);
        ASSERT_EQ(effect.call(plainDest.Dc(), plainSource.Dc()), 1) << effect.name;
        ASSERT_EQ(effect.call(dest.Dc(), source.Dc()), 1) << effect.name;
        int changed = 0;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 20; ++x) {
                const uint32_t before = 0xCD000000u | TestSurface::PatternAt(x, y, 1);
                const uint32_t colour = plainDest.Word(x, y);
                ASSERT_EQ(colour >> 24, 0u) << effect.name;
                // Pixels the effect left alone keep their whole word.
                const bool untouched = colour == (before & 0x00FFFFFF) && dest.Word(x, y) == before;
                const uint32_t fourth = untouched ? 0xCD : effect.keepsSourceFourthByte ? 0xAB : 0xCD;
                changed += !untouched;
                ASSERT_EQ(dest.Word(x, y), fourth << 24 | colour) << effect.name << " at " << x << "," << y;
            }
        }
        EXPECT_GT(changed, 50) << effect.name;
    }
}

// Callers' surfaces come in four layouts; an effect reads and writes the
// same colours through each.
TEST(PlatformAgreement, EffectsGiveTheSameColoursOnEveryCallerLayout) {
    for (const SubsystemEffect &effect : SubsystemEffects()) {
        TestSurface referenceDest(20, 16), referenceSource(20, 16);
        referenceDest.FillPattern(1);
        referenceSource.FillPattern(2);
        ASSERT_EQ(effect.call(referenceDest.Dc(), referenceSource.Dc()), 1) << effect.name;
        for (const int bits : {32, 24}) {
            for (const bool topDown : {true, false}) {
                TestSurface dest(20, 16, bits, topDown), source(20, 16, bits, topDown);
                ASSERT_TRUE(dest.Valid() && source.Valid());
                dest.FillPattern(1);
                source.FillPattern(2);
                ASSERT_EQ(effect.call(dest.Dc(), source.Dc()), 1) << effect.name << " " << bits << " " << topDown;
                EXPECT_EQ(dest.Snapshot(), referenceDest.Snapshot())
                    << effect.name << ", " << bits << " bits, " << (topDown ? "top-down" : "bottom-up");
            }
        }
    }
}

// A negative size makes no buffer (or a top-down one); the effect fails and
// the memory DC's stock bitmap or unprocessed pixels never reach the picture.
TEST(PlatformAgreement, ANegativeSizeDrawsNothingAndFails) {
    TestSurface dest(12, 10), source(12, 10);
    dest.FillPattern(3);
    source.FillPattern(4);
    const auto before = dest.Snapshot();
    const struct {
        int width, height;
    } sizes[] = {{-4, 3}, {4, -3}, {-4, -3}, {0, -3}, {-1, 0}};
    for (const auto &size : sizes) {
        EXPECT_EQ(koBrightness(dest.Dc(), 4, 3, size.width, size.height, source.Dc(), 0, 0, 4, 3, 60, 0), 0)
            << size.width << "x" << size.height;
        EXPECT_EQ(koAlphaBlend(dest.Dc(), 4, 3, size.width, size.height, source.Dc(), 0, 0, 4, 3, 100, -1, 0), 0)
            << size.width << "x" << size.height;
        EXPECT_EQ(koRelief(dest.Dc(), 4, 3, size.width, size.height, source.Dc(), 0, 0, 4, 3, 0), 0)
            << size.width << "x" << size.height;
        EXPECT_EQ(dest.Snapshot(), before) << size.width << "x" << size.height;
    }
    // Exactly 0 draws nothing and reports the (empty) blits.
    EXPECT_EQ(koBrightness(dest.Dc(), 4, 3, 0, 3, source.Dc(), 0, 0, 4, 3, 60, 0), 1);
    EXPECT_EQ(dest.Snapshot(), before);
}

// Sizes an effect derives (2 x radius, width + 2, size x scale) that leave
// the 32-bit range: nothing is drawn and the call fails, where it used to
// report success for work never done.
TEST(HostileInput, DerivedSizesThatWrapFail) {
    TestSurface dest(64, 48), source(64, 48);
    dest.FillPattern(1);
    source.FillPattern(2);
    const auto before = dest.Snapshot();
    EXPECT_EQ(koLight(dest.Dc(), 20, 20, RGB(255, 255, 255), 1 << 30, 255, 255, 3), 0);
    EXPECT_EQ(koLight(dest.Dc(), 20, 20, RGB(255, 255, 255), INT_MAX, 255, 255, 3), 0);
    EXPECT_EQ(koRelief(dest.Dc(), 0, 0, INT_MAX - 1, 4, source.Dc(), 0, 0, 4, 4, 0), 0);
    EXPECT_EQ(koRelief(dest.Dc(), 0, 0, 4, 4, source.Dc(), 0, 0, INT_MAX - 1, 4, 0), 0);
    EXPECT_EQ(koZoom(dest.Dc(), 10, 10, source.Dc(), 0, 0, INT_MAX, 3, 16.0, 0, 0), 0);
    EXPECT_EQ(koRender(dest.Dc(), 10, 10, source.Dc(), 0, 0, INT_MAX, 3, 255, 0.0, 4.0, 0, 0), 0);
    EXPECT_EQ(dest.Snapshot(), before);
    // A negative radius the caller gave is radius 0: an empty square, 1.
    EXPECT_EQ(koLight(dest.Dc(), 20, 20, RGB(255, 255, 255), -5, 255, 255, 3), 1);
}

// Calls that crash Wine's GDI when handed on (a work buffer of 2 GiB or
// more, a stretch from a zero source extent of the screen DC, INT_MIN
// extents) draw nothing and return 0; the process goes on.
TEST(HostileInput, CallsThatWouldCrashWinesGdiFail) {
    TestSurface dest(64, 48), source(64, 48);
    dest.FillPattern(3);
    source.FillPattern(4);
    const auto before = dest.Snapshot();
    EXPECT_EQ(koBrightness(dest.Dc(), 0, 0, 23171, 23171, source.Dc(), 0, 0, 64, 48, 10, 0), 0);
    EXPECT_EQ(koBrightness(dest.Dc(), 0, 0, 32768, 16384, source.Dc(), 0, 0, 64, 48, 10, 0), 0);  // 2 GiB exactly
    EXPECT_EQ(koAlphaBlend(dest.Dc(), 0, 0, 23171, 23171, source.Dc(), 0, 0, 64, 48, 100, -1, 0), 0);
    EXPECT_EQ(koRender(dest.Dc(), 30, 30, source.Dc(), 0, 0, 65535, 65535, 255, 10.0, 0.5, 0, 0), 0);
    EXPECT_EQ(koDrawText(dest.Dc(), 0, 0, 23171, 23171, "big", 0, nullptr, 255, 0), 0);
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(koBrightness(dest.Dc(), 0, 0, 9, 9, screen, 0, 0, 0, 10, 0, 0), 0);
    EXPECT_EQ(koBrightness(dest.Dc(), 0, 0, 9, 9, screen, 0, 0, 10, 0, 0, 0), 0);
    // Every operation that reads the source, whichever way it combines it.
    for (DWORD rop : {SRCCOPY, SRCAND, SRCPAINT, SRCINVERT, SRCERASE, NOTSRCCOPY, NOTSRCERASE, MERGEPAINT, MERGECOPY}) {
        EXPECT_EQ(koStretchBlt(dest.Dc(), 0, 0, 9, 9, screen, 0, 0, 0, 10, static_cast<int32_t>(rop)), 0) << rop;
        EXPECT_EQ(koStretchBlt(dest.Dc(), 0, 0, 9, 9, screen, 0, 0, 10, 0, static_cast<int32_t>(rop)), 0) << rop;
    }
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(koInvert(dest.Dc(), 17, 1, 255, -1, source.Dc(), 2, 2, 9, INT_MIN, 0), 0);
    EXPECT_EQ(koInvert(dest.Dc(), 17, 1, 20, 10, source.Dc(), 2, 2, 9, INT_MIN, 0), 0);
    EXPECT_EQ(koStretchBlt(dest.Dc(), 0, 0, INT_MIN, 9, source.Dc(), 0, 0, 9, 7, SRCCOPY), 0);
    EXPECT_EQ(koStretchBlt(dest.Dc(), 0, 0, 9, 9, source.Dc(), 0, 0, 9, INT_MIN, SRCCOPY), 0);
    EXPECT_EQ(dest.Snapshot(), before);
    // An operation that reads no source may have empty source extents.
    EXPECT_EQ(koStretchBlt(dest.Dc(), 0, 0, 4, 4, nullptr, 0, 0, 0, 0, WHITENESS), 1);
    EXPECT_EQ(dest.Pixel(3, 3), 0xFFFFFFu);
}

// All 256 truth tables: an operation reads the source when, for some
// pattern and destination bit, its result differs between source bit 0 and
// 1 (result bit index: pattern * 4 + source * 2 + destination).  Those are
// refused from a zero extent of the screen; the others need no source.
TEST(HostileInput, EveryOperationThatReadsTheSourceIsKnownAsSuch) {
    TestSurface dest(8, 8);
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    for (uint32_t table = 0; table < 256; ++table) {
        bool reads = false;
        for (int p = 0; p < 2; ++p)
            for (int d = 0; d < 2; ++d) reads |= ((table >> (p * 4 + d)) & 1) != ((table >> (p * 4 + 2 + d)) & 1);
        const auto rop = static_cast<int32_t>(table << 16 | 0x20);
        if (reads) {
            EXPECT_EQ(koStretchBlt(dest.Dc(), 0, 0, 4, 4, screen, 0, 0, 0, 4, rop), 0) << std::hex << table;
        } else {
            EXPECT_NE(koStretchBlt(dest.Dc(), 0, 0, 4, 4, nullptr, 0, 0, 0, 0, rop), 0) << std::hex << table;
        }
    }
    ReleaseDC(nullptr, screen);
}

}  // namespace
