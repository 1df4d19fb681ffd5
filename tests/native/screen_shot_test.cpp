// Screen capture over the native virtual screen: sizes, the cursor and its
// hot spot, the order of the device operations, and nothing left behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kodevice.h"
#include "ko.h"
#include "test_surface.h"
#include "trace_format.h"

namespace {

using kotest::TestSurface;
using kotest::TraceReader;

constexpr int kScreenWidth = 64, kScreenHeight = 48;

// A screen of the given size painted with a pattern; its pixels returned.
std::vector<uint32_t> PaintScreen() {
    EXPECT_TRUE(KoDeviceSetScreenSize(kScreenWidth, kScreenHeight));
    TestSurface pattern(kScreenWidth, kScreenHeight);
    pattern.FillPattern(21);
    HDC screen = GetDC(nullptr);
    BitBlt(screen, 0, 0, kScreenWidth, kScreenHeight, pattern.Dc(), 0, 0, SRCCOPY);
    ReleaseDC(nullptr, screen);
    return pattern.Snapshot();
}

struct ScreenReset {
    ~ScreenReset() {
        KoDeviceSetScreenSize(1024, 768);
        SetCursor(nullptr);
        SetCursorPos(0, 0);
    }
};

TEST(ScreenShot, ZeroSizesCopyTheScreenOneToOne) {
    ScreenReset reset;
    const auto screen = PaintScreen();
    TestSurface dest(100, 80);
    dest.FillPattern(1);
    const auto before = dest.Snapshot();
    EXPECT_EQ(koScreenShot(dest.Dc(), 7, 9, 0, -1, 0, 0), 1);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x) {
            const bool inside = x >= 7 && x < 7 + kScreenWidth && y >= 9 && y < 9 + kScreenHeight;
            const uint32_t expected = inside ? screen[static_cast<size_t>((y - 9) * kScreenWidth + x - 7)]
                                             : before[static_cast<size_t>(y * 100 + x)];
            ASSERT_EQ(dest.Pixel(x, y), expected) << x << "," << y;
        }
}

TEST(ScreenShot, OtherSizesStretchInTheDestinationsMode) {
    ScreenReset reset;
    KoDeviceSetScreenSize(kScreenWidth, kScreenHeight);
    HDC screen = GetDC(nullptr);
    PatBlt(screen, 0, 0, kScreenWidth, kScreenHeight, WHITENESS);
    ReleaseDC(nullptr, screen);
    TestSurface dest(100, 100);
    SetStretchBltMode(dest.Dc(), COLORONCOLOR);
    // Width -1: the screen's width; height 30: squeezed.
    EXPECT_EQ(koScreenShot(dest.Dc(), 0, 0, -1, 30, 0, 0), 1);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ(dest.Pixel(x, y), x < kScreenWidth && y < 30 ? 0xFFFFFFu : 0u) << x << "," << y;
    EXPECT_EQ(GetStretchBltMode(dest.Dc()), COLORONCOLOR) << "the destination's settings stay";
}

// Where the cursor lands in a capture of a white screen: the box of dark pixels.
RECT CursorBox(HCURSOR cursor, int x, int y, int32_t showCursor) {
    KoDeviceSetScreenSize(kScreenWidth, kScreenHeight);
    HDC screen = GetDC(nullptr);
    PatBlt(screen, 0, 0, kScreenWidth, kScreenHeight, WHITENESS);
    ReleaseDC(nullptr, screen);
    SetCursor(cursor);
    SetCursorPos(x, y);
    TestSurface dest(kScreenWidth, kScreenHeight);
    EXPECT_EQ(koScreenShot(dest.Dc(), 0, 0, 0, 0, showCursor, 0), 1);
    RECT box{kScreenWidth, kScreenHeight, -1, -1};
    for (int py = 0; py < kScreenHeight; ++py)
        for (int px = 0; px < kScreenWidth; ++px)
            if (dest.Pixel(px, py) == 0) {
                box.left = std::min<LONG>(box.left, px), box.top = std::min<LONG>(box.top, py);
                box.right = std::max<LONG>(box.right, px), box.bottom = std::max<LONG>(box.bottom, py);
            }
    return box;
}

TEST(ScreenShot, TheCursorIsDrawnWithItsHotSpotOnThePosition) {
    ScreenReset reset;
    HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW), cross = LoadCursorA(nullptr, IDC_CROSS);
    // The arrow's tip (its hot spot) lands on the position.
    RECT box = CursorBox(arrow, 20, 10, 1);
    EXPECT_EQ(box.left, 20);
    EXPECT_EQ(box.top, 10);
    // The cross is centred on the position, not shifted by its hot spot.
    box = CursorBox(cross, 30, 25, -1);
    EXPECT_EQ((box.left + box.right) / 2, 30);
    EXPECT_EQ((box.top + box.bottom) / 2, 25);
    // Not drawn: a zero low byte, or a position off the screen.
    for (const POINT p : {POINT{30, 25}, POINT{kScreenWidth, 5}, POINT{5, kScreenHeight}, POINT{-1, 5}, POINT{5, -1}}) {
        const int32_t show = p.x == 30 ? 256 : 1;
        box = CursorBox(cross, p.x, p.y, show);
        EXPECT_LT(box.right, box.left) << p.x << "," << p.y;
    }
    // Partly off the screen: still drawn, clipped.
    box = CursorBox(cross, 1, 1, 1);
    EXPECT_EQ(box.left, 0);
}

TEST(ScreenShot, DeviceOperationsInOrderAndReleasedOnEveryPath) {
    ScreenReset reset;
    KoDeviceSetScreenSize(kScreenWidth, kScreenHeight);
    SetCursorPos(3, 4);
    TestSurface dest(80, 60);
    KoDeviceTraceBegin();
    EXPECT_EQ(koScreenShot(dest.Dc(), 1, 2, 40, 30, 1, 0), 1);
    KoDeviceTraceEnd();
    TraceReader reader;
    reader.Name(dest.Dc(), "dest");
    std::vector<std::string> names;
    for (const std::string &name : TraceReader::Names()) names.push_back(name);
    const std::vector<std::string> expected = {
        "GetDC",       "GetDeviceCaps", "GetDeviceCaps", "CreateDIBSection", "CreateCompatibleDC",
        "SelectObject", "BitBlt",       "GetCursorPos",  "GetCursor",        "CreateDIBSection", "CreateDIBSection", "GetIconInfo",
        "DeleteObject", "DeleteObject", "DrawIconEx",    "SelectObject",     "DeleteDC",
        "CreateCompatibleDC", "SelectObject", "StretchBlt", "DeleteDC",       "DeleteObject",
        "ReleaseDC"};
    EXPECT_EQ(names, expected);
    const auto lines = reader.Lines();
    ASSERT_EQ(lines.size(), expected.size());
    EXPECT_EQ(lines[19], "StretchBlt(dest,1,2,40,30,D2,0,0,64,48,0xCC0020)=1");
    EXPECT_TRUE(lines[14].starts_with("DrawIconEx(D1,3,4,")) << lines[14] << ": the arrow's hot spot is its tip";
    // A failing capture or stretch, a thousand times: nothing left behind.
    const int baseline = KoDeviceLiveObjects();
    for (int i = 0; i < 1000; ++i) {
        KoDeviceFailBlit(1 + i % 2);
        EXPECT_EQ(koScreenShot(dest.Dc(), 0, 0, 10, 10, i % 3 ? 1 : 0, 0), 0);
    }
    KoDeviceFailBlit(0);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(koScreenShot(dest.Dc(), 0, 0, 10, 10, 1, 0), 1);
    EXPECT_EQ(koScreenShot(nullptr, 0, 0, 10, 10, 1, 0), 0);
    EXPECT_EQ(KoDeviceLiveObjects(), baseline);
}

}  // namespace
