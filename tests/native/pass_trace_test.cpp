// The passes issue their device operations in a fixed order, release
// everything on every path and never report a failure as success.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "kodevice.h"
#include "passes.h"
#include "test_surface.h"
#include "trace_format.h"

namespace {

using kotest::TestSurface;
using kotest::TraceReader;
using Lines = std::vector<std::string>;

// Ends the trace even when a failed ASSERT leaves the test early. Tests that read the trace inside
// the scope call KoDeviceTraceEnd themselves first, so the end call then runs a second time here.
struct TraceScope {
    TraceScope() { KoDeviceTraceBegin(); }
    ~TraceScope() { KoDeviceTraceEnd(); }
};

// Disarms every injected failure, so that one armed here cannot reach the next test. Tests declare
// it first, which makes it the last local destroyed, after the surfaces have gone.
struct FailureReset {
    ~FailureReset() {
        KoDeviceFailBlit(0);
        KoDeviceFailCreateDC(0);
        KoDeviceFailSelectBitmap(0);
        KoDeviceSetBitmapLimit(0);
    }
};

// Every pass shape the effects use, run on a destination and a source DC.
struct Shape {
    const char *name;
    // The number of blits a successful run makes. The failure tests arm blit 1 up to this number,
    // so it must match the plan: too high and the last armed failure never fires, too low and a
    // step goes untested.
    int blits;
    std::function<int(HDC dest, HDC source)> run;
};

// Source and destination are both 20x15, so a standard pass built from this copies 1:1. The two
// DCs stay null until With() fills them in.
const ko::BlitParams kParams{nullptr, 12, 7, 20, 15, nullptr, 5, 3, 20, 15};

ko::BlitParams With(HDC dest, HDC source) {
    ko::BlitParams p = kParams;
    p.hdcDest = dest;
    p.hdcSrc = source;
    return p;
}

// These leave the buffers as the fill made them, so a test sees only what the pass itself copies.
auto noFilter = [](ko::Pixels) {};
auto noComposite = [](ko::Pixels, ko::Pixels) {};

// Order and names both matter. Tests pick entries 3 and 5 by index, and the garbage handle test
// looks for "one DC" and "whiteness" in the names. Add new shapes at the end, and check the
// smallest buffer size used by the bitmap limit test.
std::vector<Shape> Shapes() {
    return {
        {"standard filter", 2, [](HDC d, HDC s) { return ko::FilterPass(ko::StandardFilterPlan(With(d, s)), noFilter); }},
        {"composite, layer out", 3,
         [](HDC d, HDC s) {
             return ko::CompositePass(ko::StandardCompositePlan(With(d, s), ko::Output::Layer), noComposite);
         }},
        {"composite, background out", 3,
         [](HDC d, HDC s) {
             return ko::CompositePass(ko::StandardCompositePlan(With(d, s), ko::Output::Background), noComposite);
         }},
        {"one DC, plain copies", 2,
         [](HDC d, HDC) {
             // The fill gives no size of its own (0, 0). A plain copy takes the buffer's, so the
             // trace shows 8x8 pixels read from (4,4) of the destination and later written back to
             // the same place.
             ko::FilterPlan plan{8, 8, d, ko::FillKind::PlainCopy, {d, 4, 4, 0, 0}, {d, 4, 4, 8, 8}};
             return ko::FilterPass(plan, noFilter);
         }},
        {"enlarged buffer, offset write-back", 2,
         [](HDC d, HDC s) {
             // The buffer is two pixels wider and higher than the 20x15 area written. The
             // write-back starts at picture row 2, so it takes rows 2 to 16 of the 17 and leaves
             // out rows 0 and 1.
             ko::FilterPlan plan{22, 17, s, ko::FillKind::HalftoneStretch, {s, 5, 3, 22, 17}, {d, 12, 7, 20, 15, 0, 2}};
             return ko::FilterPass(plan, noFilter);
         }},
        {"stretched write-back with extra drawing", 2,
         [](HDC d, HDC s) {
             // The whole 30x30 buffer is squeezed into 15x15 pixels, so the write-back is a
             // StretchBlt where the other shapes use BitBlt.
             ko::FilterPlan plan{30, 30, s, ko::FillKind::PlainCopy, {s, 0, 0, 0, 0}, {d, 1, 1, 15, 15, 0, 0, true, 30, 30}};
             return ko::FilterPass(plan, noFilter, [](HDC context) { SetPixel(context, 0, 0, RGB(1, 2, 3)); });
         }},
        {"composite, plain copies", 3,
         [](HDC d, HDC s) {
             ko::CompositePlan plan{9,           9, d, s, ko::FillKind::PlainCopy, {s, 2, 2, 0, 0}, {d, 10, 10, 0, 0},
                                    ko::Output::Background, {d, 10, 10, 9, 9}};
             return ko::CompositePass(plan, noComposite);
         }},
        {"composite, whiteness layer with extra drawing", 3,
         [](HDC d, HDC) {
             // WHITENESS needs no source pixels, and both fills name the destination DC, so the
             // source DC is ignored. At 10x6 this is also the smallest buffer of all the shapes.
             ko::CompositePlan plan{10, 6, d, d, ko::FillKind::HalftoneStretch, {d, 3, 3, 10, 6, WHITENESS},
                                    {d, 3, 3, 10, 6}, ko::Output::Layer, {d, 3, 3, 10, 6}};
             return ko::CompositePass(plan, noComposite, [](HDC context) { SetPixel(context, 1, 1, RGB(9, 9, 9)); });
         }},
    };
}

TEST(PassTrace, FilterPassFollowsItsSequence) {
    TestSurface source(40, 30), dest(50, 40);
    TraceScope scope;
    EXPECT_EQ(ko::FilterPass(ko::StandardFilterPlan(With(dest.Dc(), source.Dc())), noFilter), 1);
    KoDeviceTraceEnd();
    TraceReader reader;
    // Handle values differ from run to run. Naming the two DCs lets the trace be compared as text.
    reader.Name(dest.Dc(), "dest");
    reader.Name(source.Dc(), "src");
    const Lines expected = kotest::StandardFilterTrace();
    EXPECT_EQ(reader.Lines(), expected);
}

TEST(PassTrace, CompositePassFollowsItsSequence) {
    TestSurface source(40, 30), dest(50, 40);
    TraceScope scope;
    EXPECT_EQ(ko::CompositePass(ko::StandardCompositePlan(With(dest.Dc(), source.Dc()), ko::Output::Layer), noComposite), 1);
    KoDeviceTraceEnd();
    TraceReader reader;
    reader.Name(dest.Dc(), "dest");
    reader.Name(source.Dc(), "src");
    // The argument goes with Output::Layer in the call above; the two have to change together.
    const Lines expected = kotest::StandardCompositeTrace("B2");
    EXPECT_EQ(reader.Lines(), expected);
}

TEST(PassTrace, VariantsChangeOnlyWhatTheirPlanNames) {
    TestSurface source(40, 30), dest(50, 40);
    TraceReader reader;
    reader.Name(dest.Dc(), "dest");
    reader.Name(source.Dc(), "src");
    {
        // The inner block closes the trace before the reader looks at it.
        TraceScope scope;
        auto shapes = Shapes();
        EXPECT_EQ(shapes[3].run(dest.Dc(), source.Dc()), 1);  // one DC, plain copies
    }
    // The fill puts the DC's initial bitmap H1 back before deleting D1, which frees B1 to be
    // selected into D2. The write-back skips that step: D2 is deleted with B1 still selected, and
    // only then is B1 deleted.
    const Lines plainCopies = {
        "CreateDIBSection(dest,8,8,32,0,0,0)=B1",
        "CreateCompatibleDC(0)=D1",
        "SelectObject(D1,B1)=H1",
        "BitBlt(D1,0,0,8,8,dest,4,4,0xCC0020)=1",
        "SelectObject(D1,H1)=B1",
        "DeleteDC(D1)=1",
        "CreateCompatibleDC(0)=D2",
        "SelectObject(D2,B1)=H1",
        "BitBlt(dest,4,4,8,8,D2,0,0,0xCC0020)=1",
        "DeleteDC(D2)=1",
        "DeleteObject(B1)=1",
    };
    EXPECT_EQ(reader.Lines(), plainCopies);

    TraceReader second;
    second.Name(dest.Dc(), "dest");
    second.Name(source.Dc(), "src");
    {
        TraceScope scope;
        EXPECT_EQ(Shapes()[5].run(dest.Dc(), source.Dc()), 1);  // stretched write-back
    }
    const Lines stretched = {
        "CreateDIBSection(src,30,30,32,0,0,0)=B1",
        "CreateCompatibleDC(0)=D1",
        "SelectObject(D1,B1)=H1",
        "BitBlt(D1,0,0,30,30,src,0,0,0xCC0020)=1",
        "SelectObject(D1,H1)=B1",
        "DeleteDC(D1)=1",
        "CreateCompatibleDC(0)=D2",
        "SelectObject(D2,B1)=H1",
        "StretchBlt(dest,1,1,15,15,D2,0,0,30,30,0xCC0020)=1",
        "DeleteDC(D2)=1",
        "DeleteObject(B1)=1",
    };
    // The extra drawing (an untraced SetPixel) runs inside the fill stage.
    EXPECT_EQ(second.Lines(), stretched);
}

TEST(PassTrace, OffsetWriteBackCopiesOnlyTheVisitedPixels) {
    TestSurface source(40, 40), dest(40, 40);
    source.FillPattern(1);
    dest.FillPattern(2);
    const auto before = dest.Snapshot();
    ko::FilterPlan plan{6, 5, source.Dc(), ko::FillKind::HalftoneStretch, {source.Dc(), 0, 0, 6, 5},
                        {dest.Dc(), 10, 10, 4, 3, 0, 2}};
    EXPECT_EQ(ko::FilterPass(plan, noFilter), 1);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            // Only the 4x3 area at (10,10) may change. Pixel (10,10) must come from source (0,2)
            // and pixel (13,12) from source (3,4); columns 4 and 5 and rows 0 and 1 of the 6x5
            // buffer are never written.
            const bool inside = x >= 10 && x < 14 && y >= 10 && y < 13;
            // Buffer memory rows 0..2 are picture rows 2..4 of the buffer.
            const uint32_t expected = inside ? source.Pixel(x - 10, y - 10 + 2) : before[static_cast<size_t>(y * 40 + x)];
            ASSERT_EQ(dest.Pixel(x, y), expected) << x << "," << y;
        }
    }
}

TEST(PassFailure, AFailedBlitAtAnyStepReturnsZeroLeavesTheDestinationAndReleasesAll) {
    FailureReset reset;
    TestSurface source(40, 30), dest(50, 40);
    source.FillPattern(3);
    dest.FillPattern(4);
    const auto before = dest.Snapshot();
    // Taken once the surfaces exist, so their own bitmaps and DCs are part of the count and any
    // rise comes from a pass.
    const int baseline = KoDeviceLiveObjects();
    for (const Shape &shape : Shapes()) {
        // A good run first shows that the shape works at all, so the zeros below come from the
        // injected failure.
        EXPECT_EQ(shape.run(dest.Dc(), source.Dc()), 1) << shape.name;
        // The good run has drawn on the destination. The same pattern number brings back the
        // picture held in before.
        dest.FillPattern(4);
        // The last number is the write-back itself, so even a failure there has to leave the
        // destination as it was.
        for (int failing = 1; failing <= shape.blits; ++failing) {
            KoDeviceFailBlit(failing);
            EXPECT_EQ(shape.run(dest.Dc(), source.Dc()), 0) << shape.name << ", blit " << failing;
            KoDeviceFailBlit(0);
            EXPECT_EQ(dest.Snapshot(), before) << shape.name << ", blit " << failing;
            EXPECT_EQ(KoDeviceLiveObjects(), baseline) << shape.name << ", blit " << failing;
        }
    }
}

TEST(PassFailure, AFailedFillReleasesInOrder) {
    FailureReset reset;
    TestSurface source(40, 30), dest(50, 40);
    TraceScope scope;
    KoDeviceFailBlit(1);
    EXPECT_EQ(ko::FilterPass(ko::StandardFilterPlan(With(dest.Dc(), source.Dc())), noFilter), 0);
    KoDeviceTraceEnd();
    TraceReader reader;
    reader.Name(dest.Dc(), "dest");
    reader.Name(source.Dc(), "src");
    const Lines lines = reader.Lines();
    // An ASSERT, because the lines are indexed below. Eight lines are four of preparation, the
    // failed blit and three of release; no second DC is made for a write-back.
    ASSERT_EQ(lines.size(), 8u) << ::testing::PrintToString(lines);
    EXPECT_TRUE(lines[4].starts_with("StretchBlt(") && lines[4].ends_with("=0")) << lines[4];
    EXPECT_EQ(lines[5], "SelectObject(D1,H1)=B1") << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[6], "DeleteDC(D1)=1");
    EXPECT_EQ(lines[7], "DeleteObject(B1)=1");
    // The buffer goes last, after the DC that held it.
    KoDeviceTraceBegin();
    // In a standard filter pass blit 2 is the write-back. Its DC is deleted without a selection in
    // between, unlike after the fill.
    KoDeviceFailBlit(2);
    EXPECT_EQ(ko::FilterPass(ko::StandardFilterPlan(With(dest.Dc(), source.Dc())), noFilter), 0);
    KoDeviceTraceEnd();
    const auto names = TraceReader::Names();
    // Guards the unsigned subtractions below, which would wrap round on a shorter list.
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names[names.size() - 3], "BitBlt");
    EXPECT_EQ(names[names.size() - 2], "DeleteDC");
    EXPECT_EQ(names[names.size() - 1], "DeleteObject");
}

TEST(PassFailure, AThousandFailingCallsLeaveNothingBehind) {
    FailureReset reset;
    TestSurface source(16, 16), dest(16, 16);
    const int baseline = KoDeviceLiveObjects();
    const auto shapes = Shapes();
    for (int i = 0; i < 1000; ++i) {
        const Shape &shape = shapes[static_cast<size_t>(i) % shapes.size()];
        // The 1 + keeps the number within 1 to blits, since 0 would disarm the failure. For i = 9
        // the shape is 9 % 8 = 1 with three blits, and blit 1 + 9 % 3 = 1 fails.
        KoDeviceFailBlit(1 + i % shape.blits);
        EXPECT_EQ(shape.run(dest.Dc(), source.Dc()), 0);
    }
    EXPECT_EQ(KoDeviceLiveObjects(), baseline);
}

TEST(PassFailure, ARefusedBufferFailsAtOnceAndDrawsNothing) {
    FailureReset reset;
    TestSurface source(40, 30), dest(50, 40);
    dest.FillPattern(5);
    const auto before = dest.Snapshot();
    const int baseline = KoDeviceLiveObjects();
    // 10x6 pixels of 4 bytes are 240 bytes, so the limit is 239. The next smallest buffer, 8x8,
    // takes 256, so every shape is refused its first buffer.
    KoDeviceSetBitmapLimit(10 * 6 * 4 - 1);  // one byte short of the smallest buffer of any shape
    for (const Shape &shape : Shapes()) {
        TraceScope scope;
        EXPECT_EQ(shape.run(dest.Dc(), source.Dc()), 0) << shape.name;
        KoDeviceTraceEnd();
        for (const std::string &name : TraceReader::Names()) {
            EXPECT_NE(name, "BitBlt") << shape.name;
            EXPECT_NE(name, "StretchBlt") << shape.name;
        }
        EXPECT_EQ(dest.Snapshot(), before) << shape.name;
        EXPECT_EQ(KoDeviceLiveObjects(), baseline) << shape.name;
    }
}

// A memory DC or a selection the platform refuses at a positive size fails
// the pass before anything reaches the destination (which would otherwise
// receive the memory DC's stock bitmap), at every stage.
TEST(PassFailure, ARefusedMemoryDcOrSelectionFailsAndDrawsNothing) {
    FailureReset reset;
    TestSurface source(40, 30), dest(50, 40);
    source.FillPattern(4);
    dest.FillPattern(5);
    const auto before = dest.Snapshot();
    const int baseline = KoDeviceLiveObjects();
    for (const Shape &shape : Shapes()) {
        for (const bool refuseDc : {true, false}) {
            // Count the pass's memory DCs and bitmap selections once.
            TraceScope counting;
            // This run gives the number of calls to refuse one by one, and the picture a
            // successful pass must leave.
            ASSERT_EQ(shape.run(dest.Dc(), source.Dc()), 1) << shape.name;
            KoDeviceTraceEnd();
            const auto good = dest.Snapshot();
            dest.FillPattern(5);
            int calls = 0;
            for (const std::string &name : TraceReader::Names())
                calls += name == (refuseDc ? "CreateCompatibleDC" : "SelectObject");
            // With no calls counted the loop below would run zero times and prove nothing.
            ASSERT_GT(calls, 0) << shape.name;
            // A plain filter pass selects three times: buffer into D1, initial bitmap back into
            // D1, buffer into D2. Refusing the first or third fails the pass and refusing the
            // second may not, hence the minimum of 2 for selections. For DCs every refusal has to
            // count.
            int failures = 0;
            for (int n = 1; n <= calls; ++n) {
                if (refuseDc) {
                    KoDeviceFailCreateDC(n);
                } else {
                    KoDeviceFailSelectBitmap(n);
                }
                const int result = shape.run(dest.Dc(), source.Dc());
                // Both are disarmed before the checks, so that a failure which did not fire cannot
                // hit later work.
                KoDeviceFailCreateDC(0);
                KoDeviceFailSelectBitmap(0);
                const std::string what = std::string(shape.name) + (refuseDc ? " DC " : " selection ") + std::to_string(n);
                // Refusing the selection that puts a DC's initial bitmap back
                // changes nothing the caller sees; every other refusal fails.
                if (result == 0) {
                    ++failures;
                    EXPECT_EQ(dest.Snapshot(), before) << what;
                } else {
                    // Success is accepted only for a refused selection, and then the picture must
                    // equal that of the undisturbed run.
                    EXPECT_FALSE(refuseDc) << what;
                    EXPECT_EQ(dest.Snapshot(), good) << what;
                }
                EXPECT_EQ(KoDeviceLiveObjects(), baseline) << what;
                dest.FillPattern(5);
            }
            // Every memory DC, and at least the fill's and the write-back's selections.
            EXPECT_GE(failures, refuseDc ? calls : 2) << shape.name;
        }
    }
}

TEST(PassFailure, GarbageAndStaleHandlesGiveZero) {
    TestSurface source(16, 16), dest(16, 16);
    const int baseline = KoDeviceLiveObjects();
    // Created and deleted at once, to get a handle value that was valid but no longer names a DC.
    HDC stale = CreateCompatibleDC(nullptr);
    DeleteDC(stale);
    // Null, an arbitrary value, all bits set, a deleted DC, and a live handle of the wrong kind: a
    // bitmap where a DC is expected.
    const HDC garbage[] = {nullptr, reinterpret_cast<HDC>(0x1234), reinterpret_cast<HDC>(~uintptr_t{0}), stale,
                           reinterpret_cast<HDC>(source.Bitmap())};
    for (HDC bad : garbage) {
        for (const Shape &shape : Shapes()) {
            EXPECT_EQ(shape.run(bad, bad), 0) << shape.name;
            // Shapes that read the source from the destination DC only
            // fail through the destination.
            const std::string name = shape.name;
            if (name.find("one DC") == std::string::npos && name.find("whiteness") == std::string::npos) {
                EXPECT_EQ(shape.run(dest.Dc(), bad), 0) << shape.name;
            }
            EXPECT_EQ(shape.run(bad, source.Dc()), 0) << shape.name;
        }
    }
    EXPECT_EQ(KoDeviceLiveObjects(), baseline);
}

TEST(PassSizes, EmptyNegativeAndOverflowingSizes) {
    TestSurface source(16, 16), dest(16, 16);
    dest.FillPattern(6);
    const auto before = dest.Snapshot();
    const int baseline = KoDeviceLiveObjects();
    // A zero size is an empty success, but a negative one fails even beside a zero, as in 0 x -5.
    // For 0x40000000 x 4 the byte count is 2^34, which would wrap to 0 in 32 bits. The last three
    // sizes are each 2^29 pixels, exactly 2^31 bytes.
    const struct {
        int width, height, expected;
    } cases[] = {
        {0, 0, 1},           {0, 10, 1},          {10, 0, 1},        {-5, 10, 0},       {10, -5, 0},
        {0, -5, 0},          {INT_MIN, INT_MIN, 0}, {INT_MAX, INT_MAX, 0}, {0x40000000, 4, 0}, {100000, 100000, 0},
        {INT_MAX, 1, 0},
        // 2 GiB and more, which would crash Wine's GDI, never reach the device.
        {32768, 16384, 0},   {16384, 32768, 0},   {65536, 8192, 0},
    };
    for (const auto &c : cases) {
        ko::BlitParams p{dest.Dc(), 3, 3, c.width, c.height, source.Dc(), 0, 0, c.width, c.height};
        TraceScope scope;
        // A routine loops from 0 to the size - 1, so it visits nothing.
        int visits = 0;
        auto visit = [&](ko::Pixels pixels) {
            for (int m = 0; m < pixels.height; ++m)
                for (int n = 0; n < pixels.width; ++n) ++visits;
        };
        EXPECT_EQ(ko::FilterPass(ko::StandardFilterPlan(p), visit), c.expected) << c.width << "x" << c.height;
        EXPECT_EQ(ko::CompositePass(ko::StandardCompositePlan(p, ko::Output::Layer),
                                    [&](ko::Pixels background, ko::Pixels layer) {
                                        visit(background);
                                        visit(layer);
                                    }),
                  c.expected)
            << c.width << "x" << c.height;
        // One counter serves both passes and all their buffers, so it stays 0 only if neither
        // routine was given a pixel.
        EXPECT_EQ(visits, 0);
        EXPECT_EQ(dest.Snapshot(), before) << c.width << "x" << c.height;
        KoDeviceTraceEnd();
        // A positive size that is too large must be turned down before a bitmap is even requested.
        // Zero and negative sizes are left out of this check.
        if (c.expected == 0 && c.width > 0 && c.height > 0) {
            for (const std::string &name : TraceReader::Names())
                EXPECT_NE(name, "CreateDIBSection") << c.width << "x" << c.height;
        }
    }
    EXPECT_EQ(KoDeviceLiveObjects(), baseline);
}

// The fill carries the fourth byte as GDI does: a 1:1 fill keeps the
// source's, a resampled one has 0.
TEST(PassFill, TheRoutineSeesTheFourthByteTheFillLeft) {
    TestSurface source(8, 8), dest(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) source.SetPixelWord(x, y, 0xAB000000u | TestSurface::PatternAt(x, y, 1));
    // Size 8 fills the 8x8 buffer 1:1, while size 4 has to be stretched to twice its width and
    // height.
    for (const int srcSize : {8, 4}) {
        int visited = 0, carried = 0;
        ko::BlitParams p{dest.Dc(), 0, 0, 8, 8, source.Dc(), 0, 0, srcSize, srcSize};
        EXPECT_EQ(ko::FilterPass(ko::StandardFilterPlan(p),
                                 [&](ko::Pixels pixels) {
                                     for (int m = 0; m < pixels.height; ++m)
                                         for (int n = 0; n < pixels.width; ++n) {
                                             ++visited;
                                             // The top byte of the pixel word is the fourth in
                                             // memory, so the 0xAB set above is found at index 3.
                                             carried += pixels.At(m, n)[3] == 0xAB;
                                         }
                                 }),
                  1);
        // Shows that the routine ran over the full 8x8 buffer. Without it the expected 0 for the
        // stretched case would also hold if nothing had been visited.
        EXPECT_EQ(visited, 64);
        EXPECT_EQ(carried, srcSize == 8 ? 64 : 0) << srcSize;
    }
}

}  // namespace
