// Objects of the native device layer: creation limits, selection rules,
// checked handles and the live-object count.
#include <gtest/gtest.h>

#include <string>

#include <climits>
#include <cstring>

#include "kodevice.h"
#include "test_surface.h"

namespace {

// Passes size and depth on unchecked, so the refusal tests can feed it bad values. A negative
// height asks for a top-down bitmap. The caller owns the returned bitmap and must delete it; the
// pixels behind *bits belong to that bitmap and go with it.
HBITMAP MakeDib(int width, int height, int bitCount, void **bits) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = static_cast<WORD>(bitCount);
    info.bmiHeader.biCompression = BI_RGB;
    return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}

TEST(DeviceObjects, DibSectionsAreZeroFilledAndLaidOutAsDibs) {
    for (int bitCount : {24, 32}) {
        void *bits = reinterpret_cast<void *>(1);
        HBITMAP bitmap = MakeDib(5, -3, bitCount, &bits);
        ASSERT_NE(bitmap, nullptr);
        ASSERT_NE(bits, nullptr);
        BITMAP info{};
        ASSERT_EQ(GetObject(bitmap, sizeof info, &info), static_cast<int>(sizeof info));
        EXPECT_EQ(info.bmWidth, 5);
        EXPECT_EQ(info.bmHeight, 3);
        EXPECT_EQ(info.bmBitsPixel, bitCount);
        // At 24 bits a row of 5 pixels takes 15 bytes and is rounded up to 16; at 32 bits it takes
        // 20, already a multiple of 4.
        EXPECT_EQ(info.bmWidthBytes, bitCount == 24 ? 16 : 20);  // rows padded to 4 bytes
        EXPECT_EQ(info.bmBits, bits);
        const auto *bytes = static_cast<const uint8_t *>(bits);
        // Runs over whole rows, so the padding byte at the end of each 24-bit row must be zero
        // too.
        for (int i = 0; i < info.bmWidthBytes * 3; ++i) ASSERT_EQ(bytes[i], 0);
        EXPECT_TRUE(DeleteObject(bitmap));
    }
}

TEST(DeviceObjects, LargeBitmapsAreZeroFilledWhenTheirMemoryIsReused) {
    // Large pixel blocks are recycled between bitmaps of the same size.
    for (int round = 0; round < 3; ++round) {
        void *bits = nullptr;
        HBITMAP bitmap = MakeDib(1024, 512, 32, &bits);
        ASSERT_NE(bits, nullptr);
        auto *bytes = static_cast<uint8_t *>(bits);
        // Counts the nonzero bytes instead of asserting on each one, so a dirty block gives one
        // failure and not up to two million.
        size_t nonzero = 0;
        for (size_t i = 0; i < size_t{1024} * 512 * 4; ++i) nonzero += bytes[i] != 0;
        EXPECT_EQ(nonzero, 0u) << "round " << round;
        // Dirties the whole 2 MiB block before it is freed. If a later round gets the same memory
        // back uncleared, its count is no longer 0.
        std::memset(bytes, 0xA5, size_t{1024} * 512 * 4);
        EXPECT_TRUE(DeleteObject(bitmap));
    }
}

TEST(DeviceObjects, BottomUpAndTopDownRowsMapToThePicture) {
    kotest::TestSurface bottomUp(4, 3, 32, false), topDown(4, 3, 32, true);
    for (auto *surface : {&bottomUp, &topDown}) {
        // A COLORREF holds red in its low byte, while the pixel word holds blue there, so RGB(10,
        // 20, 30) is stored as 0x0A141E and has to be swapped back by GetPixel.
        ASSERT_EQ(SetPixel(surface->Dc(), 1, 0, RGB(10, 20, 30)), RGB(10, 20, 30));
        EXPECT_EQ(surface->Pixel(1, 0), 0x0A141Eu);  // blue in the low byte
        EXPECT_EQ(GetPixel(surface->Dc(), 1, 0), RGB(10, 20, 30));
    }
    // Picture row 0 of a bottom-up DIB is the last memory row.
    void *bits = nullptr;
    HBITMAP bitmap = MakeDib(2, 2, 32, &bits);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ initial = SelectObject(dc, bitmap);
    SetPixel(dc, 0, 0, RGB(1, 2, 3));
    // Each row is 2 words wide, so word 2 is the first pixel of the second memory row, where the
    // picture's top left pixel lands.
    EXPECT_EQ(static_cast<uint32_t *>(bits)[2], 0x010203u);
    SelectObject(dc, initial);
    DeleteDC(dc);
    DeleteObject(bitmap);
}

TEST(DeviceObjects, CreationRefusesBadAndOversizedRequests) {
    // Empty and negative sizes, unsupported depths, and sizes whose byte count is huge or
    // overflows: 0x40000000 pixels of 4 bytes make 2^32, which wraps to 0 in 32 bits. INT_MIN has
    // no positive counterpart, so it cannot simply be negated as a top-down height.
    struct Case {
        int width, height, bitCount;
    } cases[] = {
        {0, 10, 32},       {-4, 10, 32},         {10, 0, 32},       {10, 10, 8},      {10, 10, 16},
        {100000, 100000, 32}, {INT_MAX, INT_MAX, 32}, {INT_MAX, 2, 24}, {10, INT_MIN, 32}, {0x40000000, 4, 32},
    };
    const int baseline = KoDeviceLiveObjects();
    for (const Case &c : cases) {
        // Starts out non-null, so the check below shows that a refused creation writes null
        // through the pointer and does not just leave it alone.
        void *bits = reinterpret_cast<void *>(1);
        EXPECT_EQ(MakeDib(c.width, c.height, c.bitCount, &bits), nullptr) << c.width << "x" << c.height;
        EXPECT_EQ(bits, nullptr);
    }
    BITMAPINFO info{};
    EXPECT_EQ(CreateDIBSection(nullptr, nullptr, DIB_RGB_COLORS, nullptr, nullptr, 0), nullptr);
    // The rest of this header is valid, which leaves the compression value as the reason for the
    // refusal.
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = info.bmiHeader.biHeight = 4;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = 3;  // BI_BITFIELDS: not supported
    EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(CreateCompatibleBitmap(nullptr, 4, 4), nullptr);
    EXPECT_EQ(KoDeviceLiveObjects(), baseline);
}

TEST(DeviceObjects, TheBitmapLimitIsATestControl) {
    void *bits = nullptr;
    // The limit counts bytes and is inclusive: 5 x 4 x 4 = 80 is refused, 4 x 4 x 4 = 64 just
    // fits.
    KoDeviceSetBitmapLimit(64);
    EXPECT_EQ(MakeDib(5, 4, 32, &bits), nullptr);  // 80 bytes
    HBITMAP small = MakeDib(4, 4, 32, &bits);       // 64 bytes
    EXPECT_NE(small, nullptr);
    DeleteObject(small);
    // Zero lifts the test limit. The setting outlives the bitmaps, so leaving it at 64 would make
    // later tests in the same process fail to create their surfaces.
    KoDeviceSetBitmapLimit(0);
    HBITMAP back = MakeDib(5, 4, 32, &bits);
    EXPECT_NE(back, nullptr);
    DeleteObject(back);
}

TEST(DeviceObjects, SelectionFollowsGdiRules) {
    // Counts are compared with this starting value, as other objects may already be alive in the
    // process.
    const int baseline = KoDeviceLiveObjects();
    void *bits = nullptr;
    HBITMAP bitmap = MakeDib(4, 4, 32, &bits);
    HDC first = CreateCompatibleDC(nullptr), second = CreateCompatibleDC(first);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(KoDeviceLiveObjects(), baseline + 3);
    EXPECT_EQ(GetObjectType(first), static_cast<DWORD>(OBJ_MEMDC));
    EXPECT_EQ(GetObjectType(bitmap), static_cast<DWORD>(OBJ_BITMAP));

    // A new memory DC already holds a stock bitmap. It is kept here to check at the end that it
    // outlives both DCs and an attempt to delete it.
    HGDIOBJ initial = SelectObject(first, bitmap);
    ASSERT_NE(initial, nullptr);
    EXPECT_EQ(GetObjectType(initial), static_cast<DWORD>(OBJ_BITMAP));
    EXPECT_EQ(SelectObject(second, bitmap), nullptr) << "a bitmap lives in one DC at a time";
    EXPECT_FALSE(DeleteObject(bitmap)) << "a selected bitmap is not deleted";
    // SelectObject returns the previous object, which here is the bitmap itself.
    EXPECT_EQ(SelectObject(first, bitmap), bitmap) << "selecting it again into its own DC";
    EXPECT_TRUE(DeleteDC(first));  // deselects the bitmap
    EXPECT_NE(SelectObject(second, bitmap), nullptr);
    EXPECT_TRUE(DeleteDC(second));
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_EQ(KoDeviceLiveObjects(), baseline);
    EXPECT_TRUE(DeleteObject(initial)) << "stock objects ignore deletion";
    EXPECT_EQ(GetObjectType(initial), static_cast<DWORD>(OBJ_BITMAP));
}

TEST(DeviceObjects, GarbageAndStaleHandlesFailQuietly) {
    HDC stale = CreateCompatibleDC(nullptr);
    DeleteDC(stale);
    void *bits = nullptr;
    HBITMAP staleBitmap = MakeDib(2, 2, 32, &bits);
    DeleteObject(staleBitmap);
    // Taken after both stale objects are gone, so an equal count at the end shows that the calls
    // in the loop neither created nor removed an object.
    const int baseline = KoDeviceLiveObjects();
    // Null, small and arbitrary numbers, all bits set, the address of a real variable that is no
    // device object, and two handles that were once valid.
    const uintptr_t values[] = {0, 1, 0x1234, 0xDEADBEEF, ~uintptr_t{0}, reinterpret_cast<uintptr_t>(&bits),
                                reinterpret_cast<uintptr_t>(stale), reinterpret_cast<uintptr_t>(staleBitmap)};
    for (uintptr_t value : values) {
        auto dc = reinterpret_cast<HDC>(value);
        auto object = reinterpret_cast<HGDIOBJ>(value);
        EXPECT_FALSE(DeleteDC(dc));
        EXPECT_FALSE(DeleteObject(object));
        EXPECT_EQ(GetObjectType(object), 0u);
        EXPECT_EQ(SelectObject(dc, object), nullptr);
        EXPECT_EQ(SetStretchBltMode(dc, HALFTONE), 0);
        EXPECT_EQ(GetStretchBltMode(dc), 0);
        EXPECT_FALSE(BitBlt(dc, 0, 0, 1, 1, dc, 0, 0, SRCCOPY));
        EXPECT_FALSE(StretchBlt(dc, 0, 0, 1, 1, dc, 0, 0, 2, 2, SRCCOPY));
        EXPECT_FALSE(PatBlt(dc, 0, 0, 1, 1, WHITENESS));
        EXPECT_EQ(GetPixel(dc, 0, 0), CLR_INVALID);
        EXPECT_EQ(SetPixel(dc, 0, 0, 0), CLR_INVALID);
        BITMAP info;
        EXPECT_EQ(GetObject(object, sizeof info, &info), 0);
        // Null is left out because it is a valid argument here: it yields a new DC, which would
        // also upset the final count.
        if (value) {
            EXPECT_EQ(CreateCompatibleDC(dc), nullptr);
        }
    }
    EXPECT_EQ(KoDeviceLiveObjects(), baseline);
}

TEST(DeviceObjects, StretchModeBelongsToTheDc) {
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_EQ(GetStretchBltMode(dc), BLACKONWHITE);
    EXPECT_EQ(SetStretchBltMode(dc, HALFTONE), BLACKONWHITE);
    EXPECT_EQ(GetStretchBltMode(dc), HALFTONE);
    // Returning 0 signals a refused mode, since success returns the previous one; the next line
    // checks that HALFTONE is still set.
    EXPECT_EQ(SetStretchBltMode(dc, 99), 0);
    EXPECT_EQ(GetStretchBltMode(dc), HALFTONE);
    DeleteDC(dc);
}

TEST(DeviceObjects, RectanglesExcludeTheirRightAndBottomEdges) {
    RECT rect;
    // The rectangle holds x from 0 to 9 and y from 0 to 4, so (9, 4) is the last point inside.
    ASSERT_TRUE(SetRect(&rect, 0, 0, 10, 5));
    EXPECT_EQ(rect.right, 10);
    EXPECT_FALSE(SetRect(nullptr, 0, 0, 1, 1));
    const struct {
        POINT point;
        BOOL inside;
    } cases[] = {{{0, 0}, TRUE}, {{9, 4}, TRUE}, {{10, 4}, FALSE}, {{9, 5}, FALSE}, {{-1, 0}, FALSE}, {{0, -1}, FALSE}};
    for (const auto &c : cases) EXPECT_EQ(PtInRect(&rect, c.point), c.inside) << c.point.x << "," << c.point.y;
    EXPECT_FALSE(PtInRect(nullptr, POINT{0, 0}));
}

TEST(DeviceObjects, TraceRecordsCallsOnlyWhileOn) {
    KoDeviceTraceBegin();
    HDC dc = CreateCompatibleDC(nullptr);
    KoDeviceTraceEnd();
    // Deleted after tracing has stopped, so the trace keeps just the creation. Entries stay
    // readable after the end call.
    DeleteDC(dc);
    ASSERT_EQ(KoDeviceTraceLength(), 1);
    KoTraceEntry entry;
    ASSERT_TRUE(KoDeviceTraceEntry(0, &entry));
    EXPECT_STREQ(entry.name, "CreateCompatibleDC");
    EXPECT_EQ(entry.result, reinterpret_cast<intptr_t>(dc));
    EXPECT_FALSE(KoDeviceTraceEntry(1, &entry));
    EXPECT_FALSE(KoDeviceTraceEntry(-1, &entry));
    EXPECT_FALSE(KoDeviceTraceEntry(0, nullptr));
}

using kotest::TestSurface;

// Freed pixel memory of 1 MiB or more is kept for reuse in sixteen slots,
// the least recently kept going first: a seventeenth size always gets in.
TEST(DeviceObjects, PixelMemoryIsKeptLeastRecentlyUsedFirst) {
    // Must match the number of slots in the device layer, or the sums expected below are wrong.
    constexpr int kSlots = 16;
    auto kept = [] {
        uint64_t bytes = 0;
        KoDeviceCacheSizes(&bytes, nullptr, nullptr);
        return bytes;
    };
    auto createAndDelete = [](int side) {
        // The surface dies at the end of this lambda, and that is when its pixel memory goes to
        // the cache.
        TestSurface surface(side, side);
        EXPECT_TRUE(surface.Valid());
    };
    // A probe: 600 x 600 x 4 = 1,440,000 bytes is above the 1 MiB threshold, so if nothing is kept
    // now, this build does not cache at all.
    createAndDelete(600);
    if (kept() == 0) GTEST_SKIP() << "this build frees pixel memory at once (a sanitizer sees every block)";
    auto bytes = [](int side) { return static_cast<uint64_t>(side) * side * 4; };
    // Sides 601, 602, ... 600 + n, each about 1.4 MiB.
    auto sizesUpTo = [&](int first, int last) {
        uint64_t sum = 0;
        for (int side = first; side <= last; ++side) sum += bytes(side);
        return sum;
    };
    // Start from a known cache: sixteen sizes of its own.
    for (int side = 601; side <= 600 + kSlots; ++side) createAndDelete(side);
    // Sizes 601 to 616 fill all sixteen slots and push out the probe and anything earlier tests
    // left behind, which makes the total exact.
    EXPECT_EQ(kept(), sizesUpTo(601, 600 + kSlots));
    createAndDelete(601 + kSlots);  // the least recently kept, 601, makes room
    // Size 617 has replaced 601, leaving 602 to 617.
    EXPECT_EQ(kept(), sizesUpTo(602, 601 + kSlots));
    {
        TestSurface again(601 + kSlots, 601 + kSlots);  // taken from the cache
        // A block in use does not count as kept: while the surface of side 617 lives, the total
        // covers 602 to 616 only.
        EXPECT_EQ(kept(), sizesUpTo(602, 600 + kSlots));
    }
}

// Faces and rendered glyphs are bounded: many face names, and many large
// glyphs, leave the caches small again.
TEST(DeviceObjects, FontCachesAreBounded) {
    TestSurface surface(64, 64);
    // A hundred different names are well above the limit of 32 checked below, and text is drawn
    // with each font so that its face is really needed.
    for (int i = 0; i < 100; ++i) {
        const std::string name = "No Such Face " + std::to_string(i);
        HFONT font = CreateFontA(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, name.c_str());
        HGDIOBJ old = SelectObject(surface.Dc(), font);
        EXPECT_TRUE(TextOutA(surface.Dc(), 0, 0, "x", 1));
        SelectObject(surface.Dc(), old);
        DeleteObject(font);
    }
    int faces = 0;
    uint64_t glyphs = 0;
    KoDeviceCacheSizes(nullptr, &glyphs, &faces);
    EXPECT_LE(faces, 32);
    std::string all;
    // Codes 33 to 126 are the 94 printable ASCII characters other than the space, so nearly every
    // one adds a large glyph.
    for (char c = 33; c < 127; ++c) all += c;
    HFONT huge = CreateFontA(-2048, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "DejaVu Sans");
    HGDIOBJ old = SelectObject(surface.Dc(), huge);
    EXPECT_TRUE(TextOutA(surface.Dc(), 0, 0, all.c_str(), static_cast<int>(all.size())));
    KoDeviceCacheSizes(nullptr, &glyphs, nullptr);
    EXPECT_GT(glyphs, uint64_t{64} << 20);  // one size's glyphs stay while they are drawn
    SelectObject(surface.Dc(), old);
    DeleteObject(huge);
    // This call does the trimming. Deselecting and deleting the huge font is not relied on to free
    // its glyphs, so the size is read only after another text has been drawn.
    EXPECT_TRUE(TextOutA(surface.Dc(), 0, 0, "small", 5));
    KoDeviceCacheSizes(nullptr, &glyphs, nullptr);
    EXPECT_LT(glyphs, uint64_t{1} << 20);  // and are let go before the next text
}

}  // namespace
