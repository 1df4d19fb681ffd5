// Every effect that runs the standard FilterPass issues exactly its device
// operations, with its blit parameters, after clamping and before nothing
// else; a failure at any blit gives 0, leaves the destination and leaks
// nothing.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "kodevice.h"
#include "ko.h"
#include "test_surface.h"
#include "trace_format.h"

namespace {

using kotest::TestSurface;
using kotest::TraceReader;

// Calls the drawing functions on small in-memory surfaces and compares, as text, the device
// operations each one issues, then makes buffers or blits fail and checks the result, the
// destination's pixels and the count of live device objects. Effects() and CompositeEffects() are
// tables that a trace test and the failure test both loop over, so an entry added there gets both
// checks. The trace, the bitmap limit and the failing blit are state of the device, not of a test:
// each is switched on just before a call and off just after. PARAMS gives the table entries one
// geometry, a 20 by 15 block from (5,3) to (12,7), which lies inside both the 40x30 source and the
// 50x40 destination.
#define PARAMS(d, s) d, 12, 7, 20, 15, s, 5, 3, 20, 15

struct StandardFilterEffect {
    const char *name;
    // Hides the differing argument lists behind one signature, so a loop can run any entry on the
    // two DCs. The result is the effect's own: 1 when it succeeded, 0 when it failed.
    std::function<int(HDC, HDC)> run;
};

// Parameters far out of range, so the clamping has work to do.
std::vector<StandardFilterEffect> Effects() {
    // Captured by value in the lambdas that use it, because they are returned and outlive this
    // local.
    const double nan = std::nan("");
    return {
        {"koBrightness", [](HDC d, HDC s) { return koBrightness(PARAMS(d, s), INT_MIN, -1); }},
        {"koAmbientLight", [](HDC d, HDC s) { return koAmbientLight(PARAMS(d, s), 0xFFFFFFFF, INT_MAX, -1); }},
        {"koHue", [=](HDC d, HDC s) { return koHue(PARAMS(d, s), nan, -1); }},
        {"koInversion", [](HDC d, HDC s) { return koInversion(PARAMS(d, s), INT_MIN, -1); }},
        {"koGreyscale", [](HDC d, HDC s) { return koGreyscale(PARAMS(d, s), -1); }},
        {"koInvert", [](HDC d, HDC s) { return koInvert(PARAMS(d, s), -1); }},
        {"koSaturation", [](HDC d, HDC s) { return koSaturation(PARAMS(d, s), INT_MAX, -1); }},
        {"koTone", [](HDC d, HDC s) { return koTone(PARAMS(d, s), 0xFF123456, INT_MIN, -1); }},
        {"koReduceColors", [](HDC d, HDC s) { return koReduceColors(PARAMS(d, s), INT_MAX, -1); }},
        {"koGamma", [](HDC d, HDC s) { return koGamma(PARAMS(d, s), -HUGE_VAL, -1); }},
        {"koReplaceColor", [](HDC d, HDC s) { return koReplaceColor(PARAMS(d, s), 0xFFFFFFFF, 0, -1); }},
        {"koReplaceColors", [](HDC d, HDC s) { return koReplaceColors(PARAMS(d, s), 0, 0xFFFFFFFF, INT_MAX, -1); }},
        {"koBlur", [](HDC d, HDC s) { return koBlur(PARAMS(d, s), -1); }},
        {"koEmboss", [=](HDC d, HDC s) { return koEmboss(PARAMS(d, s), nan, -1); }},
        {"koEngrave", [](HDC d, HDC s) { return koEngrave(PARAMS(d, s), HUGE_VAL, -1); }},
        {"koMosaic", [](HDC d, HDC s) { return koMosaic(PARAMS(d, s), INT_MIN, -1); }},
    };
}

// Effects that run the standard CompositePass; `background` when the
// background is written back.
struct StandardCompositeEffect {
    const char *name;
    // Chooses the bitmap that the expected trace copies to the destination: B1 when true, B2 when
    // false.
    bool background;
    std::function<int(HDC, HDC)> run;
};

std::vector<StandardCompositeEffect> CompositeEffects() {
    return {
        {"koAntiAlias", true, [](HDC d, HDC s) { return koAntiAlias(PARAMS(d, s), -1); }},
        {"koTransparentBlt", false, [](HDC d, HDC s) { return koTransparentBlt(PARAMS(d, s), 0xFFFFFFFF); }},
        {"koSemitransparentBlt", false, [](HDC d, HDC s) { return koSemitransparentBlt(PARAMS(d, s), 0, INT_MIN); }},
        {"koAlphaBlend", false, [](HDC d, HDC s) { return koAlphaBlend(PARAMS(d, s), INT_MAX, 0x80000000, -1); }},
    };
}

TEST(EffectPasses, EachEffectRunsTheStandardFilterPass) {
    TestSurface source(40, 30), dest(50, 40);
    // One expected trace serves the whole table: the calls may not depend on which effect runs or
    // on its extreme arguments.
    const std::vector<std::string> expected = kotest::StandardFilterTrace();
    for (const auto &effect : Effects()) {
        // Recording starts after both surfaces exist, so their own creation is not in the trace,
        // and stops before the lines are read.
        KoDeviceTraceBegin();
        EXPECT_EQ(effect.run(dest.Dc(), source.Dc()), 1) << effect.name;
        KoDeviceTraceEnd();
        // A new reader for each effect starts the numbering again at B1, D1 and H1; with a shared
        // one the second effect's lines could not equal the first's.
        TraceReader reader;
        // Handle values differ from run to run, so the two DCs are given fixed names before the
        // lines are asked for.
        reader.Name(dest.Dc(), "dest");
        reader.Name(source.Dc(), "src");
        EXPECT_EQ(reader.Lines(), expected) << effect.name;
    }
}

TEST(EffectPasses, CompositeEffectsRunTheStandardCompositePass) {
    TestSurface source(40, 30), dest(50, 40);
    for (const auto &effect : CompositeEffects()) {
        // Bitmaps are numbered in the order they are created. In the two-buffer traces of
        // GeometryPlans, B1 is the one made for the destination and B2 the one made for the
        // source.
        const std::string written = effect.background ? "B1" : "B2";
        const std::vector<std::string> expected = kotest::StandardCompositeTrace(written);
        KoDeviceTraceBegin();
        EXPECT_EQ(effect.run(dest.Dc(), source.Dc()), 1) << effect.name;
        KoDeviceTraceEnd();
        TraceReader reader;
        reader.Name(dest.Dc(), "dest");
        reader.Name(source.Dc(), "src");
        EXPECT_EQ(reader.Lines(), expected) << effect.name;
    }
}

// The buffer is two larger each way than the 20 by 15 block, hence 22 by 17, and the source is
// read at that size without scaling: from (5,3) it reaches (27,20), still inside 40x30. Only 20 by
// 15 pixels go back, taken from column 0 and row 2 of the buffer, so its last two columns and
// first two rows never reach the destination.
TEST(EffectPasses, ReliefFillsAnEnlargedBufferAndWritesBackTheVisitedPixels) {
    TestSurface source(40, 30), dest(50, 40);
    KoDeviceTraceBegin();
    EXPECT_EQ(koRelief(PARAMS(dest.Dc(), source.Dc()), -1), 1);
    KoDeviceTraceEnd();
    TraceReader reader;
    reader.Name(dest.Dc(), "dest");
    reader.Name(source.Dc(), "src");
    const std::vector<std::string> expected = {
        "CreateDIBSection(src,22,17,32,0,0,0)=B1",
        "CreateCompatibleDC(0)=D1",
        "SelectObject(D1,B1)=H1",
        "SetStretchBltMode(D1,4)=1",
        "StretchBlt(D1,0,0,22,17,src,5,3,22,17,0xCC0020)=1",
        "SelectObject(D1,H1)=B1",
        "DeleteDC(D1)=1",
        "CreateCompatibleDC(0)=D2",
        "SelectObject(D2,B1)=H1",
        "BitBlt(dest,12,7,20,15,D2,0,2,0xCC0020)=1",
        "DeleteDC(D2)=1",
        "DeleteObject(B1)=1",
    };
    EXPECT_EQ(reader.Lines(), expected);
    // Sizes that would overflow when enlarged wrap to negative ones: nothing
    // is created or drawn, and the call fails.
    const int baseline = KoDeviceLiveObjects();
    // The relief above has already drawn here; a known pattern is laid down before the snapshot so
    // that a stray write would show.
    dest.FillPattern(3);
    const auto before = dest.Snapshot();
    EXPECT_EQ(koRelief(dest.Dc(), 0, 0, INT_MAX, INT_MAX, source.Dc(), 0, 0, INT_MAX, INT_MAX, 0), 0);
    // Two more each way makes this INT_MAX by 5. Neither side wraps, so here it is the sheer size
    // that must be refused, not a negative one.
    EXPECT_EQ(koRelief(dest.Dc(), 0, 0, INT_MAX - 2, 3, source.Dc(), 0, 0, INT_MAX - 2, 3, 0), 0);  // too large
    EXPECT_EQ(dest.Snapshot(), before);
    EXPECT_EQ(KoDeviceLiveObjects(), baseline);
}

// Checks how size and position follow from a centre. Scaled sides are cut to whole numbers and the
// origin is the centre less half the side, also cut: koZoom of 7 by 9 at 1.5 gives 10 by 13,
// placed at 20-5=15 and 15-6=9. koRotate and koRender take a square on the longer side, 9, which
// koRender scales to 13. koLight's square is twice the radius: 6 gives 12, placed at (14,9).
TEST(EffectPasses, GeometryPlans) {
    TestSurface source(40, 30), dest(50, 40);
    const struct {
        const char *name;
        // Captures the surfaces by reference, which holds because the table and the surfaces live
        // in the same test body.
        std::function<int()> run;
        std::vector<std::string> expected;
    } cases[] = {
        {"koRotate: BitBlt fills, the background written back",
         [&] { return koRotate(dest.Dc(), 20, 15, source.Dc(), 3, 4, 7, 9, 30.0, 0, -1); },
         {"CreateDIBSection(dest,9,9,32,0,0,0)=B1", "CreateDIBSection(src,9,9,32,0,0,0)=B2", "CreateCompatibleDC(0)=D1",
          "SelectObject(D1,B2)=H1", "BitBlt(D1,0,0,9,9,src,3,4,0xCC0020)=1", "SelectObject(D1,B1)=B2",
          "BitBlt(D1,0,0,9,9,dest,16,11,0xCC0020)=1", "SelectObject(D1,H1)=B1", "DeleteDC(D1)=1",
          "CreateCompatibleDC(0)=D2", "SelectObject(D2,B1)=H1", "BitBlt(dest,16,11,9,9,D2,0,0,0xCC0020)=1",
          "DeleteDC(D2)=1", "DeleteObject(B2)=1", "DeleteObject(B1)=1"}},
        {"koRender: scaled square, HALFTONE, the background written back",
         [&] { return koRender(dest.Dc(), 20, 15, source.Dc(), 3, 4, 7, 9, 500, 30.0, 1.5, 0, -1); },
         {"CreateDIBSection(dest,13,13,32,0,0,0)=B1", "CreateDIBSection(src,13,13,32,0,0,0)=B2",
          "CreateCompatibleDC(0)=D1", "SelectObject(D1,B2)=H1", "SetStretchBltMode(D1,4)=1",
          "StretchBlt(D1,0,0,13,13,src,3,4,9,9,0xCC0020)=1", "SelectObject(D1,B1)=B2",
          "StretchBlt(D1,0,0,13,13,dest,14,9,13,13,0xCC0020)=1", "SelectObject(D1,H1)=B1", "DeleteDC(D1)=1",
          "CreateCompatibleDC(0)=D2", "SelectObject(D2,B1)=H1", "BitBlt(dest,14,9,13,13,D2,0,0,0xCC0020)=1",
          "DeleteDC(D2)=1", "DeleteObject(B2)=1", "DeleteObject(B1)=1"}},
        {"koZoom: scaled rectangle about the centre, the layer written back",
         [&] { return koZoom(dest.Dc(), 20, 15, source.Dc(), 3, 4, 7, 9, 1.5, 0, -1); },
         {"CreateDIBSection(dest,10,13,32,0,0,0)=B1", "CreateDIBSection(src,10,13,32,0,0,0)=B2",
          "CreateCompatibleDC(0)=D1", "SelectObject(D1,B2)=H1", "SetStretchBltMode(D1,4)=1",
          "StretchBlt(D1,0,0,10,13,src,3,4,7,9,0xCC0020)=1", "SelectObject(D1,B1)=B2",
          "StretchBlt(D1,0,0,10,13,dest,15,9,10,13,0xCC0020)=1", "SelectObject(D1,H1)=B1", "DeleteDC(D1)=1",
          "CreateCompatibleDC(0)=D2", "SelectObject(D2,B2)=H1", "BitBlt(dest,15,9,10,13,D2,0,0,0xCC0020)=1",
          "DeleteDC(D2)=1", "DeleteObject(B2)=1", "DeleteObject(B1)=1"}},
        {"koLight: one DC, plain copies of the square about the centre",
         [&] { return koLight(dest.Dc(), 20, 15, 0xFFFFFF, 6, 200, 10, 0); },
         {"GetClipBox(dest)=2", "CreateDIBSection(dest,12,12,32,0,0,0)=B1", "CreateCompatibleDC(0)=D1", "SelectObject(D1,B1)=H1",
          "BitBlt(D1,0,0,12,12,dest,14,9,0xCC0020)=1", "SelectObject(D1,H1)=B1", "DeleteDC(D1)=1",
          "CreateCompatibleDC(0)=D2", "SelectObject(D2,B1)=H1", "BitBlt(dest,14,9,12,12,D2,0,0,0xCC0020)=1",
          "DeleteDC(D2)=1", "DeleteObject(B1)=1"}},
        // Past the destination's top left: buffers of the part it shows, the
        // stretch placed so that the part lands in them.
        {"koZoom: buffers refused for the whole result, then of the part the destination shows",
         [&] {
             // At four bytes a pixel the whole 14 by 18 result needs 1008 and is refused, while
             // the shown part needs 432 and passes. The origin is (2-7, 3-9) = (-5,-6), so 14-5=9
             // columns and 18-6=12 rows remain. A new limit has to stay between those two sizes
             // for the trace to hold.
             KoDeviceSetBitmapLimit(500);
             const int result = koZoom(dest.Dc(), 2, 3, source.Dc(), 3, 4, 7, 9, 2.0, 0, -1);
             // Zero lifts the limit. Left in place it would refuse the next case its 15 by 15
             // buffer, which takes 900 bytes.
             KoDeviceSetBitmapLimit(0);
             return result;
         },
         {"CreateDIBSection(dest,14,18,32,0,0,0)=0", "CreateDIBSection(src,14,18,32,0,0,0)=0", "GetClipBox(dest)=2", "CreateDIBSection(dest,9,12,32,0,0,0)=B1", "CreateDIBSection(src,9,12,32,0,0,0)=B2",
          "CreateCompatibleDC(0)=D1", "SelectObject(D1,B2)=H1", "SetStretchBltMode(D1,4)=1",
          "StretchBlt(D1,-5,-6,14,18,src,3,4,7,9,0xCC0020)=1", "SelectObject(D1,B1)=B2",
          "StretchBlt(D1,0,0,9,12,dest,0,0,9,12,0xCC0020)=1", "SelectObject(D1,H1)=B1", "DeleteDC(D1)=1",
          "CreateCompatibleDC(0)=D2", "SelectObject(D2,B2)=H1", "BitBlt(dest,0,0,9,12,D2,0,0,0xCC0020)=1",
          "DeleteDC(D2)=1", "DeleteObject(B2)=1", "DeleteObject(B1)=1"}},
        // Past its bottom right: the square's part that it shows.
        {"koLight: only the part of the square the destination shows",
         [&] { return koLight(dest.Dc(), 45, 35, 0xFFFFFF, 10, 200, 10, 0); },
         {"GetClipBox(dest)=2", "CreateDIBSection(dest,15,15,32,0,0,0)=B1", "CreateCompatibleDC(0)=D1",
          "SelectObject(D1,B1)=H1", "BitBlt(D1,0,0,15,15,dest,35,25,0xCC0020)=1", "SelectObject(D1,H1)=B1",
          "DeleteDC(D1)=1", "CreateCompatibleDC(0)=D2", "SelectObject(D2,B1)=H1",
          "BitBlt(dest,35,25,15,15,D2,0,0,0xCC0020)=1", "DeleteDC(D2)=1", "DeleteObject(B1)=1"}},
        {"koLight: a negative radius is an empty square at the centre",
         [&] { return koLight(dest.Dc(), 20, 15, 0xFFFFFF, -6, 200, 10, 0); },
         {"CreateDIBSection(dest,0,0,32,0,0,0)=0", "CreateCompatibleDC(0)=D1", "SelectObject(D1,0)=0",
          "BitBlt(D1,0,0,0,0,dest,20,15,0xCC0020)=1", "DeleteDC(D1)=1", "CreateCompatibleDC(0)=D2",
          "SelectObject(D2,0)=0", "BitBlt(dest,20,15,0,0,D2,0,0,0xCC0020)=1", "DeleteDC(D2)=1"}},
    };
    for (const auto &c : cases) {
        KoDeviceTraceBegin();
        EXPECT_EQ(c.run(), 1) << c.name;
        KoDeviceTraceEnd();
        TraceReader reader;
        reader.Name(dest.Dc(), "dest");
        reader.Name(source.Dc(), "src");
        EXPECT_EQ(reader.Lines(), c.expected) << c.name;
    }
    // Sizes whose product leaves the 32-bit range become INT_MIN: nothing is
    // created or drawn, nothing left behind, and the call fails.
    const int baseline = KoDeviceLiveObjects();
    // The sides would be about 3.4e10, far past what an int holds.
    EXPECT_EQ(koZoom(dest.Dc(), 4, 4, source.Dc(), 0, 0, INT_MAX, INT_MAX, 16.0, 0, 0), 0);
    EXPECT_EQ(koRender(dest.Dc(), INT_MAX, INT_MIN, source.Dc(), 0, 0, INT_MAX, 3, 255, 45.0, 4.0, 0, 0), 0);
    // A radius whose side wraps; a square wholly outside the destination
    // (nothing of it is seen: nothing is drawn, and nothing failed); INT_MIN
    // (radius 0).
    EXPECT_EQ(koLight(dest.Dc(), 0, 0, 0, INT_MAX, 255, 255, 3), 0);
    // Twice this radius is 2^30, which still fits in an int, so the size is valid and only the
    // position leaves nothing to draw. That counts as success, unlike the wrapped side above.
    EXPECT_EQ(koLight(dest.Dc(), INT_MIN, INT_MAX, 0, 1 << 29, 255, 255, 3), 1);
    EXPECT_EQ(koLight(dest.Dc(), 0, 0, 0, INT_MIN, INT_MIN, INT_MIN, INT_MIN), 1);
    EXPECT_EQ(KoDeviceLiveObjects(), baseline);
}

// A zoom whose whole result's buffers are refused makes the part the
// destination shows, with the pixels the whole result has there: the same
// call, buffers allowed, on a larger destination holding the same picture
// at an offset.  Enlarging and shrinking, past each edge and all four, keyed.
TEST(EffectPasses, AZoomTooLargeForItsBuffersMakesThePartShown) {
    TestSurface source(420, 320);
    source.FillPattern(5);
    // Pixel (4,4) lies inside the source rectangle of each case, which starts at (1,2), so the key
    // colour does occur in what is zoomed.
    const COLORREF key = source.Pixel(4, 4);  // a pixel's colour: its copies are keyed out where unmixed
    const struct {
        int xCenter, yCenter;
        double factor;
        int srcWidth, srcHeight;
    } cases[] = {{2, 20, 3.0, 21, 14},    {38, 20, 3.0, 21, 14},  {20, 1, 2.5, 21, 14},   {20, 39, 2.5, 21, 14},
                 {20, 20, 7.0, 21, 14},   {0, 0, 0.3, 400, 300},  {40, 40, 0.45, 400, 300}, {20, 20, 0.21, 400, 300}};
    // The margin must exceed the reach of the largest result, or the reference would be cut as
    // well. That is 400 by 300 at 0.45, 180 by 135, reaching 90 pixels from its centre.
    constexpr int kWidth = 40, kHeight = 40, kMargin = 200;
    for (const auto &c : cases) {
        TestSurface small(kWidth, kHeight), large(kWidth + 2 * kMargin, kHeight + 2 * kMargin);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                // Both surfaces get the same word for the same picture position, so blending with
                // the background cannot account for a difference.
                small.SetPixelWord(x, y, TestSurface::PatternAt(x, y, 9));
                large.SetPixelWord(x + kMargin, y + kMargin, TestSurface::PatternAt(x, y, 9));
            }
        // The pixel is read with red in the high byte, whereas a COLORREF holds red in the low
        // one, so the bytes are swapped: 0x123456 becomes 0x563412.
        const COLORREF keyColour = RGB(key >> 16 & 0xFF, key >> 8 & 0xFF, key & 0xFF);
        // Exactly the bytes of the whole 40 by 40 destination. A shown part can never need more,
        // while each full result does: the smallest, 52 by 35, takes 7280 against 6400.
        KoDeviceSetBitmapLimit(kWidth * kHeight * 4);
        const int shown =
            koZoom(small.Dc(), c.xCenter, c.yCenter, source.Dc(), 1, 2, c.srcWidth, c.srcHeight, c.factor, keyColour, 0);
        // Lifted before the assertion, since a failing ASSERT leaves the test at once and would
        // carry the limit into later ones. The reference zoom below also needs its full buffers.
        KoDeviceSetBitmapLimit(0);
        ASSERT_EQ(shown, 1);
        ASSERT_EQ(koZoom(large.Dc(), c.xCenter + kMargin, c.yCenter + kMargin, source.Dc(), 1, 2, c.srcWidth,
                         c.srcHeight, c.factor, keyColour, 0),
                  1);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                ASSERT_EQ(small.Pixel(x, y), large.Pixel(x + kMargin, y + kMargin))
                    << "zoom " << c.factor << " about " << c.xCenter << "," << c.yCenter << " at " << x << "," << y;
    }
}

TEST(EffectPasses, AFailedBlitGivesZeroAndLeavesEverything) {
    TestSurface source(40, 30), dest(50, 40);
    source.FillPattern(1);
    dest.FillPattern(2);
    const auto before = dest.Snapshot();
    const int baseline = KoDeviceLiveObjects();
    std::vector<StandardFilterEffect> all = Effects();
    // The background flag is dropped, as only the result and what is left behind matter here.
    for (const auto &c : CompositeEffects()) all.push_back({c.name, c.run});
    all.push_back({"koRelief", [](HDC d, HDC s) { return koRelief(PARAMS(d, s), 0); }});
    for (const auto &effect : all) {
        // Composite effects blit three times, two reads and a write back, so each number hits one
        // of them. For filters and koRelief the third is never reached and the call must succeed.
        for (int failing : {1, 2, 3}) {
            KoDeviceFailBlit(failing);
            const int result = effect.run(dest.Dc(), source.Dc());
            // A filter pass has two blits: a third failure never comes.
            const bool filter = std::string(effect.name) != "koAntiAlias" && std::string(effect.name).find("Blt") == std::string::npos &&
                                std::string(effect.name) != "koAlphaBlend";
            EXPECT_EQ(result, filter && failing == 3 ? 1 : 0) << effect.name << ", blit " << failing;
            // Disarmed after each run, because a third failure that never came would otherwise
            // still be waiting.
            KoDeviceFailBlit(0);
            // This run succeeded and drew, so the pattern is restored to match the snapshot for
            // the next effect. Anything it leaked still shows in the object count after the loop.
            if (filter && failing == 3) {
                dest.FillPattern(2);
                continue;
            }
            EXPECT_EQ(dest.Snapshot(), before) << effect.name;
            EXPECT_EQ(KoDeviceLiveObjects(), baseline) << effect.name;
        }
        // Garbage handles: the platform refuses, the effect says 0.
        EXPECT_EQ(effect.run(reinterpret_cast<HDC>(0x77), source.Dc()), 0) << effect.name;
        EXPECT_EQ(effect.run(dest.Dc(), nullptr), 0) << effect.name;
        EXPECT_EQ(KoDeviceLiveObjects(), baseline) << effect.name;
    }
}

}  // namespace
