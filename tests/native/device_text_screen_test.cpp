// The native device layer's text, screen and cursor.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kodevice.h"
#include "test_surface.h"

namespace {

using kotest::TestSurface;

// The box of pixels that are not `background`, as (left, top, right, bottom)
// inclusive; right < left when there are none.
RECT InkBox(const TestSurface &s, uint32_t background) {
    RECT box{s.Width(), s.Height(), -1, -1};
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x)
            if (s.Pixel(x, y) != background) {
                box.left = std::min<LONG>(box.left, x), box.top = std::min<LONG>(box.top, y);
                box.right = std::max<LONG>(box.right, x), box.bottom = std::max<LONG>(box.bottom, y);
            }
    return box;
}

// The single-byte text functions read Windows-1252: 0x80 is the euro sign
// (not the control character U+0080, which the font has no glyph for, as it
// has none for the undefined 0x81), 0xE9 is "é".
TEST(DeviceText, BytesAreWindows1252Characters) {
    const auto drawn = [](const char *text) {
        TestSurface surface(60, 30);
        PatBlt(surface.Dc(), 0, 0, 60, 30, BLACKNESS);
        SetTextColor(surface.Dc(), RGB(255, 255, 255));
        SetBkMode(surface.Dc(), TRANSPARENT);
        HFONT font = CreateFontA(-20, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "DejaVu Sans");
        HGDIOBJ previous = SelectObject(surface.Dc(), font);
        EXPECT_TRUE(TextOutA(surface.Dc(), 4, 2, text, static_cast<int>(std::strlen(text))));
        SIZE size{};
        EXPECT_TRUE(GetTextExtentPoint32A(surface.Dc(), text, static_cast<int>(std::strlen(text)), &size));
        SelectObject(surface.Dc(), previous);
        DeleteObject(font);
        return std::make_pair(surface.Snapshot(), size.cx);
    };
    const auto euro = drawn("\x80"), undefined = drawn("\x81"), e = drawn("e"), eAcute = drawn("\xE9");
    EXPECT_NE(euro.first, undefined.first);
    EXPECT_NE(eAcute.first, e.first);
    EXPECT_EQ(eAcute.second, e.second) << "\xE9 is as wide as e: a letter of the font, not a box";
}

TEST(DeviceText, OpaqueCellsAntiAliasedGlyphsAndExtents) {
    TestSurface surface(300, 60);
    PatBlt(surface.Dc(), 0, 0, 300, 60, BLACKNESS);
    SIZE extent{};
    ASSERT_TRUE(GetTextExtentPoint32A(surface.Dc(), "Quartz", 6, &extent));
    EXPECT_GT(extent.cx, 20);
    EXPECT_EQ(extent.cy, 16) << "the default font: a 16-pixel cell";
    SetTextColor(surface.Dc(), RGB(0, 0, 0));
    ASSERT_TRUE(TextOutA(surface.Dc(), 10, 20, "Quartz", 6));
    // The opaque white cell covers exactly the extent at (10, 20).
    const RECT cell = InkBox(surface, 0);
    EXPECT_EQ(cell.left, 10);
    EXPECT_EQ(cell.top, 20);
    EXPECT_EQ(cell.right, 10 + extent.cx - 1);
    EXPECT_EQ(cell.bottom, 20 + extent.cy - 1);
    // Glyph edges are smoothed: grey levels between black and white.
    int greys = 0;
    for (int y = 20; y < 20 + extent.cy; ++y)
        for (int x = 10; x < 10 + extent.cx; ++x) {
            const uint32_t v = surface.Pixel(x, y) & 0xFF;
            greys += v > 0x20 && v < 0xE0;
        }
    EXPECT_GT(greys, 5);
}

// A 32-bit and a 24-bit 203 x 41 surface with the same colours, the 32-bit
// one's fourth bytes 0x5A; `original` keeps the colours, row by row.
struct TwinSurfaces {
    TestSurface words{203, 41}, bytes{203, 41, 24};
    std::vector<uint32_t> original;
    explicit TwinSurfaces(uint32_t seed) {
        words.FillPattern(seed);
        for (int y = 0; y < 41; ++y)
            for (int x = 0; x < 203; ++x) {
                bytes.SetPixelWord(x, y, words.Pixel(x, y));
                original.push_back(words.Pixel(x, y));
                words.SetPixelWord(x, y, words.Pixel(x, y) | 0x5A000000u);
            }
    }
};

// Glyphs are blended over 32-bit pixels four at a time and over 24-bit ones
// one by one: the same colours, every coverage level, odd offsets; pixels
// without coverage keep their fourth byte, covered ones get 0.  Which pixels
// are covered shows on a third, white surface the same glyphs are drawn on
// in black: any coverage at all takes a white channel below 255.
TEST(DeviceText, GlyphsBlendAlikeOnEveryPixelFormat) {
    TwinSurfaces twins(5);
    TestSurface &words = twins.words, &bytes = twins.bytes;
    const std::vector<uint32_t> &original = twins.original;
    TestSurface coverage(203, 41, 24);
    for (int y = 0; y < 41; ++y)
        for (int x = 0; x < 203; ++x) coverage.SetPixelWord(x, y, 0xFFFFFF);
    HFONT font = CreateFontA(-23, 0, 0, 0, FW_NORMAL, 1, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "DejaVu Sans");
    for (TestSurface *surface : {&words, &bytes, &coverage}) {
        const HGDIOBJ previous = SelectObject(surface->Dc(), font);
        SetBkMode(surface->Dc(), TRANSPARENT);
        SetTextColor(surface->Dc(), surface == &coverage ? RGB(0, 0, 0) : RGB(201, 77, 14));
        ASSERT_TRUE(TextOutA(surface->Dc(), -3, 7, "Wavy glyphs, odd offsets: 0123456789 @#%&", 41));
        // Glyphs cut by the right edge in the first and the last rows.
        ASSERT_TRUE(TextOutA(surface->Dc(), 196, -9, "Wg", 2));
        ASSERT_TRUE(TextOutA(surface->Dc(), 193, 27, "MW", 2));
        SelectObject(surface->Dc(), previous);
    }
    DeleteObject(font);
    int covered = 0;
    for (int y = 0; y < 41; ++y)
        for (int x = 0; x < 203; ++x) {
            ASSERT_EQ(words.Pixel(x, y), bytes.Pixel(x, y)) << x << "," << y;
            const uint32_t fourth = words.Word(x, y) >> 24;
            if (coverage.Pixel(x, y) != 0xFFFFFFu) {
                ++covered;
                ASSERT_EQ(fourth, 0u) << x << "," << y;
            } else {
                ASSERT_EQ(fourth, 0x5Au) << x << "," << y;
                ASSERT_EQ(words.Pixel(x, y), original[static_cast<size_t>(y) * 203 + x]) << x << "," << y;
            }
        }
    EXPECT_GT(covered, 300);
}

// Opaque text: the cell filled with the background colour, then the glyphs
// blended over it.  On 32-bit pixels a line whose glyphs don't overlap is
// worked out in one pass from their coverage, glyph pixels beyond the cell
// blended over what is there; glyphs that overlap, and 24-bit pixels, go
// glyph by glyph.  Both give the same colours, with cells cut by every edge
// of the surface, cells narrower than a vector and glyphs reaching past
// either end of the cell; the cell's fourth bytes become 0, and so do those
// of glyph pixels beyond it, the rest keep theirs.
TEST(DeviceText, OpaqueCellsAlikeOnEveryPixelFormat) {
    const struct {
        const char *text;
        int x, y, height;
        bool italic;
    } cases[] = {
        {"Upright glyphs, 0123456789 @#%&", 3, 5, -17, false},
        {"Cut by the left and top edges", -7, -6, -17, false},
        {"Cut by the right and bottom", 120, 28, -23, false},
        // Cut by the right edge to 4k + 1 columns: vectors of four and a lone last pixel.
        {"Cut to twenty-one", 182, 3, -17, false},
        {"Cut to nine columns", 194, 14, -17, false},
        {"Cut to five", 198, 25, -17, false},
        {"Wide", 2, 2, 64, false},
        {"ij", 40, 10, -9, false},  // a cell narrower than eight pixels
        {"l", 60, 20, -8, false},   // narrower than four
        {"j_Tj_ffff", 30, 8, -23, false},  // past the cell's left and right ends
        {"ryy", 30, 8, -23, false},      // the y's overlap
        {"AVAVA ffff Wavy", 5, 12, -23, true},
    };
    for (const auto &c : cases) {
        TwinSurfaces twins(9);
        TestSurface &words = twins.words, &bytes = twins.bytes;
        const std::vector<uint32_t> &original = twins.original;
        HFONT font = CreateFontA(c.height, 0, 0, 0, FW_NORMAL, c.italic, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                                 "DejaVu Sans");
        SIZE extent{};
        for (TestSurface *surface : {&words, &bytes}) {
            const HGDIOBJ previous = SelectObject(surface->Dc(), font);
            SetBkColor(surface->Dc(), RGB(250, 240, 10));
            SetTextColor(surface->Dc(), RGB(20, 100, 200));
            ASSERT_TRUE(GetTextExtentPoint32A(surface->Dc(), c.text, static_cast<int>(strlen(c.text)), &extent));
            ASSERT_TRUE(TextOutA(surface->Dc(), c.x, c.y, c.text, static_cast<int>(strlen(c.text))));
            SelectObject(surface->Dc(), previous);
        }
        DeleteObject(font);
        int filled = 0, inked = 0;
        for (int y = 0; y < 41; ++y)
            for (int x = 0; x < 203; ++x) {
                ASSERT_EQ(words.Pixel(x, y), bytes.Pixel(x, y)) << c.text << " at " << x << "," << y;
                const bool inCell = x >= c.x && x < c.x + extent.cx && y >= c.y && y < c.y + extent.cy;
                if (inCell) {
                    ASSERT_EQ(words.Word(x, y) >> 24, 0u) << c.text << " at " << x << "," << y;
                    filled += words.Pixel(x, y) == 0xFAF00Au;
                    inked += words.Pixel(x, y) != 0xFAF00Au;
                } else if (words.Word(x, y) >> 24 != 0) {  // glyphs may reach past the cell
                    ASSERT_EQ(words.Word(x, y), original[static_cast<size_t>(y) * 203 + x] | 0x5A000000u)
                        << c.text << " at " << x << "," << y;
                }
            }
        EXPECT_GT(filled, 0) << c.text;
        EXPECT_GT(inked, 0) << c.text;
    }
}

TEST(DeviceText, AlignmentPlacesTheReferencePoint) {
    SIZE extent{};
    {
        TestSurface probe(10, 10);
        GetTextExtentPoint32A(probe.Dc(), "Align", 5, &extent);
    }
    const struct {
        UINT align;
        int left, top;  // where the cell lands for reference point (150, 40)
    } cases[] = {
        {TA_LEFT | TA_TOP, 150, 40},
        {TA_RIGHT | TA_TOP, 150 - extent.cx, 40},
        {TA_CENTER | TA_BOTTOM, 150 - extent.cx / 2, 40 - extent.cy},
    };
    for (const auto &c : cases) {
        TestSurface surface(300, 80);
        PatBlt(surface.Dc(), 0, 0, 300, 80, BLACKNESS);
        SetTextAlign(surface.Dc(), c.align);
        ASSERT_TRUE(TextOutA(surface.Dc(), 150, 40, "Align", 5));
        const RECT cell = InkBox(surface, 0);
        EXPECT_EQ(cell.left, c.left) << c.align;
        EXPECT_EQ(cell.top, c.top) << c.align;
    }
    // Baseline: the cell's top is the ascent above y, and glyphs sit on y.
    TestSurface surface(300, 80);
    PatBlt(surface.Dc(), 0, 0, 300, 80, BLACKNESS);
    SetTextAlign(surface.Dc(), TA_LEFT | TA_BASELINE);
    SetBkMode(surface.Dc(), TRANSPARENT);
    SetTextColor(surface.Dc(), RGB(255, 255, 255));
    ASSERT_TRUE(TextOutA(surface.Dc(), 20, 50, "HHH", 3));  // no descenders
    const RECT ink = InkBox(surface, 0);
    EXPECT_EQ(ink.bottom, 49);
    EXPECT_GT(ink.top, 50 - 16);
    EXPECT_LT(ink.top, 45);
}

TEST(DeviceText, FontsAndSettings) {
    TestSurface regular(200, 40), bold(200, 40), big(200, 80);
    HFONT boldFont = CreateFontA(-16, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "DejaVu Sans");
    HFONT bigFont = CreateFontA(40, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    ASSERT_TRUE(boldFont && bigFont);
    EXPECT_EQ(GetObjectType(boldFont), static_cast<DWORD>(OBJ_FONT));
    const HGDIOBJ systemFont = SelectObject(bold.Dc(), boldFont);
    EXPECT_EQ(systemFont, GetStockObject(SYSTEM_FONT));
    SelectObject(big.Dc(), bigFont);
    SIZE regularSize{}, boldSize{}, bigSize{};
    GetTextExtentPoint32A(regular.Dc(), "Weight", 6, &regularSize);
    GetTextExtentPoint32A(bold.Dc(), "Weight", 6, &boldSize);
    GetTextExtentPoint32A(big.Dc(), "Weight", 6, &bigSize);
    EXPECT_GT(boldSize.cx, regularSize.cx);
    EXPECT_EQ(bigSize.cy, 40) << "a positive height is the cell height";
    // Settings return their previous values; bad values and handles fail.
    EXPECT_EQ(SetTextColor(regular.Dc(), RGB(1, 2, 3)), RGB(0, 0, 0));
    EXPECT_EQ(GetTextColor(regular.Dc()), RGB(1, 2, 3));
    EXPECT_EQ(SetBkColor(regular.Dc(), RGB(4, 5, 6)), RGB(255, 255, 255));
    EXPECT_EQ(SetBkMode(regular.Dc(), TRANSPARENT), OPAQUE);
    EXPECT_EQ(SetBkMode(regular.Dc(), 9), 0);
    EXPECT_EQ(SetTextAlign(nullptr, TA_RIGHT), static_cast<UINT>(GDI_ERROR));
    EXPECT_FALSE(TextOutA(nullptr, 0, 0, "x", 1));
    EXPECT_FALSE(TextOutA(regular.Dc(), 0, 0, "x", -1));
    EXPECT_FALSE(TextOutA(regular.Dc(), 0, 0, nullptr, 3));
    EXPECT_TRUE(TextOutA(regular.Dc(), 0, 0, nullptr, 0));
    // A huge font height is bounded; far-off text is clipped.
    HFONT huge = CreateFontA(INT32_MIN, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "DejaVu Sans");
    SelectObject(regular.Dc(), huge);
    EXPECT_TRUE(TextOutA(regular.Dc(), -100000, 2000000000, "Far", 3));
    SelectObject(regular.Dc(), systemFont);
    SelectObject(bold.Dc(), systemFont);
    EXPECT_TRUE(DeleteObject(boldFont));
    EXPECT_TRUE(DeleteObject(bigFont));  // selected: the DC falls back to the default font
    EXPECT_TRUE(TextOutA(big.Dc(), 0, 0, "Still", 5));
    EXPECT_TRUE(DeleteObject(huge));
}

TEST(DeviceScreen, DesktopDcsDrawIntoTheScreen) {
    ASSERT_TRUE(KoDeviceSetScreenSize(320, 200));
    const int baseline = KoDeviceLiveObjects();
    HWND desktop = GetDesktopWindow();
    HDC screen = GetDC(desktop);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(KoDeviceLiveObjects(), baseline + 1);
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 320);
    EXPECT_EQ(GetDeviceCaps(screen, VERTRES), 200);
    SetPixel(screen, 5, 6, RGB(9, 8, 7));
    HDC again = GetDC(nullptr);
    EXPECT_EQ(GetPixel(again, 5, 6), RGB(9, 8, 7)) << "every screen DC shows the same pixels";
    // A screen DC is released (or deleted, as Windows allows) and holds no
    // other bitmap.
    {
        TestSurface surface(4, 4);
        EXPECT_EQ(SelectObject(screen, surface.Bitmap()), nullptr);
        EXPECT_EQ(ReleaseDC(desktop, surface.Dc()), 0);
    }
    EXPECT_EQ(ReleaseDC(desktop, screen), 1);
    EXPECT_EQ(ReleaseDC(desktop, screen), 0);
    HDC deleted = GetDC(nullptr);
    EXPECT_TRUE(DeleteDC(deleted));
    EXPECT_EQ(GetObjectType(deleted), 0u) << "the deleted DC is gone";
    EXPECT_EQ(ReleaseDC(desktop, deleted), 0);
    EXPECT_EQ(GetPixel(again, 5, 6), RGB(9, 8, 7)) << "the screen itself stays";
    EXPECT_EQ(ReleaseDC(desktop, again), 1);
    EXPECT_EQ(ReleaseDC(desktop, again), 0);
    EXPECT_EQ(GetDC(reinterpret_cast<HWND>(0x1234)), nullptr);
    EXPECT_EQ(KoDeviceLiveObjects(), baseline);
    EXPECT_FALSE(KoDeviceSetScreenSize(0, 10));
    EXPECT_TRUE(KoDeviceSetScreenSize(1024, 768));
}

TEST(DeviceCursor, ShapesHotSpotsAndDrawing) {
    HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW), cross = LoadCursorA(nullptr, IDC_CROSS);
    ASSERT_TRUE(arrow && cross);
    EXPECT_EQ(LoadCursorA(nullptr, MAKEINTRESOURCEA(1)), nullptr);
    const int baseline = KoDeviceLiveObjects();
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(cross, &info));
    EXPECT_EQ(info.xHotspot, 7u);
    EXPECT_EQ(info.yHotspot, 7u);
    EXPECT_EQ(KoDeviceLiveObjects(), baseline + 2) << "the caller owns the two bitmaps";
    EXPECT_TRUE(DeleteObject(info.hbmMask));
    EXPECT_TRUE(DeleteObject(info.hbmColor));
    ASSERT_TRUE(GetIconInfo(arrow, &info));
    EXPECT_EQ(info.xHotspot, 0u);
    EXPECT_EQ(info.yHotspot, 0u);
    DeleteObject(info.hbmMask);
    DeleteObject(info.hbmColor);
    EXPECT_EQ(KoDeviceLiveObjects(), baseline);
    // Drawn at its own size: black outline, white inside, the rest untouched.
    TestSurface surface(30, 30);
    PatBlt(surface.Dc(), 0, 0, 30, 30, PATCOPY);  // the white brush
    SelectObject(surface.Dc(), GetStockObject(4));
    PatBlt(surface.Dc(), 0, 0, 30, 30, PATCOPY);  // grey-black brush: black
    EXPECT_TRUE(DrawIconEx(surface.Dc(), 10, 10, cross, 0, 0, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(surface.Pixel(17, 10), 0u);   // the vertical bar
    EXPECT_EQ(surface.Pixel(10, 17), 0u);   // the horizontal bar
    PatBlt(surface.Dc(), 0, 0, 30, 30, WHITENESS);
    EXPECT_TRUE(DrawIconEx(surface.Dc(), 10, 10, arrow, 0, 0, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(surface.Pixel(10, 10), 0u);          // the tip
    EXPECT_EQ(surface.Pixel(11, 12), 0xFFFFFFu);   // inside
    EXPECT_EQ(surface.Pixel(20, 10), 0xFFFFFFu);   // outside: untouched white
    EXPECT_FALSE(DrawIconEx(surface.Dc(), 0, 0, reinterpret_cast<HICON>(0x99), 0, 0, 0, nullptr, DI_NORMAL));
    // The current cursor and its position.
    const HCURSOR previous = SetCursor(cross);
    EXPECT_EQ(GetCursor(), cross);
    SetCursor(previous);
    EXPECT_TRUE(SetCursorPos(-5, 70000));
    POINT p{};
    EXPECT_TRUE(GetCursorPos(&p));
    EXPECT_EQ(p.x, -5);
    EXPECT_EQ(p.y, 70000);
    EXPECT_FALSE(GetCursorPos(nullptr));
}

}  // namespace

namespace {

TEST(DeviceText, CellsBesideTheSurfaceDrawNothing) {
    // A cell wholly left or right of the surface, or above or below it.
    kotest::TestSurface surface(40, 20);
    PatBlt(surface.Dc(), 0, 0, 40, 20, BLACKNESS);
    const auto before = surface.Snapshot();
    for (const POINT p : {POINT{-500, 2}, POINT{41, 2}, POINT{5, -100}, POINT{5, 21}, POINT{INT32_MAX, 0}}) {
        EXPECT_TRUE(TextOutA(surface.Dc(), p.x, p.y, "Outside", 7));
        EXPECT_EQ(surface.Snapshot(), before) << p.x << "," << p.y;
    }
}

}  // namespace
