// What Windows' GDI does where a caller can see it, checked on every
// platform the tests run on: natively against the device layer, under Wine
// against its GDI.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "test_surface.h"

namespace {

using kotest::TestSurface;

struct Shrink {
    int mode;
    int srcWidth, srcHeight, width, height;
    std::vector<uint32_t> source, expected;  // row by row from the top
};

// Shrinking, BLACKONWHITE (every DC's default) merges the source pixels of
// one destination pixel by AND, WHITEONBLACK by OR; a destination one pixel
// long takes all but the last source pixel.
TEST(GdiConformance, ShrinkingMergesInTheBlackAndWhiteModes) {
    const std::vector<uint32_t> four{0xFF00, 0xF0F0, 0xCCCC, 0xAAAA};
    const Shrink cases[] = {
        {BLACKONWHITE, 4, 1, 2, 1, four, {0xF000, 0x8888}},
        {WHITEONBLACK, 4, 1, 2, 1, four, {0xFFF0, 0xEEEE}},
        {BLACKONWHITE, 1, 4, 1, 2, four, {0xF000, 0x8888}},
        {WHITEONBLACK, 1, 4, 1, 2, four, {0xFFF0, 0xEEEE}},
        {BLACKONWHITE, 2, 1, 1, 1, {0xFF00, 0xF0F0}, {0xFF00}},
        {BLACKONWHITE, 1, 2, 1, 1, {0xFF00, 0xF0F0}, {0xFF00}},
        {BLACKONWHITE, 3, 1, 1, 1, {0xFF00, 0xF0F0, 0x000F}, {0xF000}},
        {BLACKONWHITE, 2, 2, 1, 1, {0xFF00, 0xF0F0, 0xCCCC, 0xAAAA}, {0xFF00}},
        // One row from two: the first row alone, its pairs merged.
        {BLACKONWHITE, 4, 2, 2, 1, {0xFF00, 0xF0F0, 0xFFFF, 0xFFFF, 0xCCCC, 0xFFFF, 0x0F0F, 0x00FF},
         {0xF000, 0xFFFF}},
        // Both axes: each 2 x 2 block merged.
        {BLACKONWHITE, 4, 4, 2, 2,
         {0xFF00, 0xF0F0, 0xFFFF, 0xFFFF, 0xCCCC, 0xFFFF, 0x0F0F, 0x00FF,
          0xFFFF, 0xFFFF, 0x1111, 0xFFFF, 0x0FF0, 0xFFFF, 0xFFFF, 0x3333},
         {0xC000, 0x000F, 0x0FF0, 0x1111}},
        {WHITEONBLACK, 4, 4, 2, 2,
         {0x0100, 0x0010, 0, 0, 0x0001, 0, 0x1000, 0, 0, 0, 0, 0x0002, 0x0020, 0, 0, 0x0200},
         {0x0111, 0x1000, 0x0020, 0x0202}},
        // Shrinking one axis while the other grows: each source row's
        // merged pairs repeat down the rows it stretches to.
        {BLACKONWHITE, 4, 1, 2, 3, four, {0xF000, 0x8888, 0xF000, 0x8888, 0xF000, 0x8888}},
        {BLACKONWHITE, 4, 2, 2, 4, {0xFF00, 0xF0F0, 0xCCCC, 0xAAAA, 0x00FF, 0x0F0F, 0x3333, 0x5555},
         {0xF000, 0x8888, 0xF000, 0x8888, 0x000F, 0x1111, 0x000F, 0x1111}},
        {WHITEONBLACK, 1, 4, 3, 2, four, {0xFFF0, 0xFFF0, 0xFFF0, 0xEEEE, 0xEEEE, 0xEEEE}},
    };
    for (const Shrink &c : cases) {
        TestSurface source(c.srcWidth, c.srcHeight), dest(c.width, c.height);
        for (int y = 0; y < c.srcHeight; ++y)
            for (int x = 0; x < c.srcWidth; ++x) source.SetPixelWord(x, y, c.source[y * c.srcWidth + x]);
        // Every DC starts in BLACKONWHITE, and can be set back to it.
        ASSERT_EQ(GetStretchBltMode(dest.Dc()), BLACKONWHITE);
        ASSERT_EQ(SetStretchBltMode(dest.Dc(), HALFTONE), BLACKONWHITE);
        ASSERT_EQ(SetStretchBltMode(dest.Dc(), c.mode), HALFTONE);
        ASSERT_EQ(GetStretchBltMode(dest.Dc()), c.mode);
        ASSERT_TRUE(StretchBlt(dest.Dc(), 0, 0, c.width, c.height, source.Dc(), 0, 0, c.srcWidth, c.srcHeight,
                               SRCCOPY));
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                EXPECT_EQ(dest.Word(x, y), c.expected[y * c.width + x])
                    << "mode " << c.mode << ", " << c.srcWidth << " x " << c.srcHeight << " to " << c.width << " x "
                    << c.height << " at " << x << ", " << y;
    }
}

// A shrink from a mirrored source (walked from its high edge) merges the
// same way: a destination one pixel long takes every pixel of the run.
TEST(GdiConformance, ShrinkingFromAMirroredSourceMerges) {
    const std::vector<uint32_t> four{0xFF00, 0xF0F0, 0xCCCC, 0xAAAA};
    struct Mirrored {
        int mode, xSrc, srcWidth;
        uint32_t expected;
    };
    const Mirrored cases[] = {
        {BLACKONWHITE, 2, -2, 0xC0C0},  // columns 2 and 1
        {WHITEONBLACK, 2, -2, 0xFCFC},
        {BLACKONWHITE, 3, -4, 0x8000},  // all four
        {WHITEONBLACK, 3, -4, 0xFFFE},
    };
    for (const Mirrored &c : cases) {
        TestSurface source(4, 1), dest(1, 1);
        for (int x = 0; x < 4; ++x) source.SetPixelWord(x, 0, four[static_cast<size_t>(x)]);
        SetStretchBltMode(dest.Dc(), c.mode);
        ASSERT_TRUE(StretchBlt(dest.Dc(), 0, 0, 1, 1, source.Dc(), c.xSrc, 0, c.srcWidth, 1, SRCCOPY));
        EXPECT_EQ(dest.Word(0, 0), c.expected) << "mode " << c.mode << " from " << c.xSrc << ", " << c.srcWidth;
    }
}

TEST(GdiConformance, BrushesAndFontsDescribeThemselves) {
    HBRUSH brush = CreateSolidBrush(RGB(0x12, 0x34, 0x56));
    LOGBRUSH described{};
    EXPECT_EQ(GetObject(brush, 0, nullptr), static_cast<int>(sizeof(LOGBRUSH)));
    ASSERT_EQ(GetObject(brush, sizeof described, &described), static_cast<int>(sizeof(LOGBRUSH)));
    EXPECT_EQ(described.lbStyle, static_cast<UINT>(BS_SOLID));
    EXPECT_EQ(described.lbColor, RGB(0x12, 0x34, 0x56));
    DeleteObject(brush);

    HFONT font = CreateFontA(-13, 0, 0, 0, FW_BOLD, TRUE, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "DejaVu Sans");
    LOGFONTA made{};
    EXPECT_EQ(GetObject(font, 0, nullptr), static_cast<int>(sizeof(LOGFONTA)));
    ASSERT_EQ(GetObject(font, sizeof made, &made), static_cast<int>(sizeof(LOGFONTA)));
    EXPECT_EQ(made.lfHeight, -13);
    EXPECT_EQ(made.lfWeight, FW_BOLD);
    EXPECT_EQ(made.lfItalic, TRUE);
    EXPECT_EQ(made.lfCharSet, ANSI_CHARSET);
    EXPECT_STREQ(made.lfFaceName, "DejaVu Sans");
    DeleteObject(font);
}

TEST(GdiConformance, PaletteColourSectionsAtTwentyFourAndThirtyTwoBits) {
    for (WORD bits : {WORD{24}, WORD{32}}) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = 3;
        info.bmiHeader.biHeight = 2;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = bits;
        info.bmiHeader.biCompression = BI_RGB;
        HDC dc = CreateCompatibleDC(nullptr);
        void *pixels = nullptr;
        HBITMAP section = CreateDIBSection(dc, &info, DIB_PAL_COLORS, &pixels, nullptr, 0);
        EXPECT_NE(section, nullptr) << bits;
        EXPECT_NE(pixels, nullptr) << bits;
        DeleteObject(section);
        DeleteDC(dc);
    }
}

TEST(GdiConformance, AScreenDcCanBeDeleted) {
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(DeleteDC(screen));
    EXPECT_EQ(GetObjectType(screen), 0u);
}

TEST(GdiConformance, ColoursKeepAllTheirBits) {
    TestSurface surface(2, 2);
    SetBkColor(surface.Dc(), 0x12345678);
    EXPECT_EQ(GetBkColor(surface.Dc()), 0x12345678u);
    SetTextColor(surface.Dc(), 0x02ABCDEF);
    EXPECT_EQ(GetTextColor(surface.Dc()), 0x02ABCDEFu);
}

TEST(GdiConformance, NoTextMeasuresNothing) {
    TestSurface surface(2, 2);
    SIZE size{7, 7};
    ASSERT_TRUE(GetTextExtentPoint32A(surface.Dc(), "abc", 0, &size));
    EXPECT_EQ(size.cx, 0);
    EXPECT_EQ(size.cy, 0);
}

TEST(GdiConformance, DisplayAndMemoryDcsAreRasterDisplays) {
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, TECHNOLOGY), DT_RASDISPLAY);
    EXPECT_EQ(GetDeviceCaps(memory, TECHNOLOGY), DT_RASDISPLAY);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

// A handle is its low 32 bits: on 64-bit, junk in the upper half is ignored.
TEST(GdiConformance, OnlyTheLowHalfOfAHandleCounts) {
    if (sizeof(void *) < 8) GTEST_SKIP() << "handles are 32 bits here";
    for (uint64_t junk : {uint64_t{0xFFFFFFFF00000000}, uint64_t{0xDEADBEEF00000000}}) {
        HDC dc = CreateCompatibleDC(nullptr);
        HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
        const auto widened = [junk](void *handle) {
            return reinterpret_cast<void *>(static_cast<uintptr_t>(
                junk | static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle))));
        };
        EXPECT_EQ(GetObjectType(widened(dc)), static_cast<DWORD>(OBJ_MEMDC));
        EXPECT_EQ(GetObjectType(widened(brush)), static_cast<DWORD>(OBJ_BRUSH));
        EXPECT_TRUE(DeleteObject(widened(brush)));
        EXPECT_EQ(GetObjectType(brush), 0u);
        EXPECT_TRUE(DeleteDC(static_cast<HDC>(widened(dc))));
        EXPECT_EQ(GetObjectType(dc), 0u);
    }
}

// A DC deleted and its slot taken by a new one: the old handle is stale and
// touches nothing of the new DC.
TEST(GdiConformance, AStaleHandleLeavesItsSuccessorAlone) {
    for (int round = 0; round < 4; ++round) {
        HDC first = CreateCompatibleDC(nullptr);
        ASSERT_TRUE(DeleteDC(first));
        HDC second = CreateCompatibleDC(nullptr);
        ASSERT_NE(second, first);
        EXPECT_FALSE(DeleteDC(first));
        EXPECT_EQ(GetObjectType(second), static_cast<DWORD>(OBJ_MEMDC));
        EXPECT_TRUE(DeleteDC(second));
    }
    HBRUSH first = CreateSolidBrush(0);
    ASSERT_TRUE(DeleteObject(first));
    HBRUSH second = CreateSolidBrush(0);
    EXPECT_FALSE(DeleteObject(first));
    EXPECT_EQ(GetObjectType(second), static_cast<DWORD>(OBJ_BRUSH));
    EXPECT_TRUE(DeleteObject(second));
}

}  // namespace

namespace {

// Text between Windows-1252 (named, whatever the ANSI code page here) and
// UTF-16, and UTF-8 and UTF-16.
TEST(GdiConformance, CodePageConversions) {
    using Wide = std::basic_string<WCHAR>;
    const char ansi[] = "\x80\x9F\xE9\x81";
    WCHAR wide[8] = {};
    ASSERT_EQ(MultiByteToWideChar(1252, 0, ansi, 4, wide, 8), 4);
    EXPECT_EQ(Wide(wide, 4), Wide({WCHAR(0x20AC), WCHAR(0x0178), WCHAR(0x00E9), WCHAR(0x0081)}));
    EXPECT_EQ(MultiByteToWideChar(1252, 0, ansi, -1, nullptr, 0), 5) << "the terminator counts";

    // A character the code page lacks becomes "?" and is reported.
    const WCHAR mixed[] = {WCHAR(0x65E5), WCHAR(0x20AC), WCHAR('a')};
    char back[8] = {};
    BOOL defaulted = FALSE;
    ASSERT_EQ(WideCharToMultiByte(1252, 0, mixed, 3, back, 8, nullptr, &defaulted), 3);
    EXPECT_EQ(std::string(back, 3), "?\x80" "a");
    EXPECT_TRUE(defaulted);

    // UTF-8, a character past U+FFFF as a surrogate pair and back.
    const char utf8[] = "caf\xC3\xA9 \xF0\x9F\x98\x80";
    WCHAR units[16] = {};
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, units, 16);
    ASSERT_EQ(n, 8);
    EXPECT_EQ(units[3], WCHAR(0xE9));
    EXPECT_EQ(units[5], WCHAR(0xD83D));
    EXPECT_EQ(units[6], WCHAR(0xDE00));
    char again[16] = {};
    ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, units, -1, again, 16, nullptr, nullptr), 11);
    EXPECT_STREQ(again, utf8);
    // Invalid UTF-8 is refused when asked: a cut sequence, overlong forms of
    // two, three and four bytes, a surrogate, a value past U+10FFFF.
    for (const char *invalid : {"caf\xC3", "\xC0\xAF", "\xE0\x82\x80", "\xF0\x82\x82\xAC", "\xED\xA0\x80",
                                "\xF4\x90\x80\x80"})
        EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, invalid, -1, units, 16), 0) << invalid;
    // Too small a buffer: nothing.
    EXPECT_EQ(MultiByteToWideChar(1252, 0, ansi, 4, units, 2), 0);
}

// Every byte of Windows-1252 and back, against the code page's own table:
// bytes below 0x80 and from 0xA0 are their own characters; the five the
// code page leaves undefined map to the control characters of their value.
TEST(GdiConformance, EveryWindows1252Byte) {
    constexpr WCHAR kFrom80[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    for (int byte = 1; byte < 256; ++byte) {
        const WCHAR expected = byte >= 0x80 && byte < 0xA0 ? kFrom80[byte - 0x80] : static_cast<WCHAR>(byte);
        const char in = static_cast<char>(byte);
        WCHAR got = 0;
        ASSERT_EQ(MultiByteToWideChar(1252, 0, &in, 1, &got, 1), 1) << byte;
        EXPECT_EQ(got, expected) << "byte " << byte;
        char back = 0;
        BOOL defaulted = FALSE;
        ASSERT_EQ(WideCharToMultiByte(1252, 0, &expected, 1, &back, 1, nullptr, &defaulted), 1) << byte;
        EXPECT_EQ(static_cast<unsigned char>(back), byte) << "character " << static_cast<int>(expected);
        EXPECT_FALSE(defaulted) << byte;
    }
}

}  // namespace
