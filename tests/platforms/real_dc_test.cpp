// The device contexts programs really pass, on a real X screen (Xvfb) under
// Wine: a window's DC (a VB PictureBox with AutoRedraw off) and a memory DC
// holding a bitmap compatible with the screen (AutoRedraw on), each as
// source and destination of one call, as VB programs pass them; and the
// screen shot of a window of known pixels.  At 16 bits the device keeps
// fewer colours: each result is compared with what the same device shows of
// the expected picture, blitted there and read back.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "ko.h"
#include "test_surface.h"

namespace {

using kotest::TestSurface;

constexpr int kW = 96, kH = 64;

void PumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_ERASEBKGND) return 1;  // the test paints it
    return DefWindowProcW(window, message, w, l);
}

// A borderless window of kW x kH at (x, y) on the screen, and its DC.
class Window {
public:
    Window(int x, int y) {
        WNDCLASSW type{};
        type.lpfnWndProc = Procedure;
        type.hInstance = GetModuleHandleW(nullptr);
        type.lpszClassName = L"KoRealDc";
        type.hCursor = LoadCursor(nullptr, IDC_CROSS);
        RegisterClassW(&type);  // a second registration fails harmlessly
        window_ = CreateWindowExW(WS_EX_TOPMOST, L"KoRealDc", L"ko", WS_POPUP | WS_VISIBLE, x, y, kW, kH, nullptr,
                                  nullptr, type.hInstance, nullptr);
        UpdateWindow(window_);
        PumpMessages();
        dc_ = GetDC(window_);
    }
    ~Window() {
        ReleaseDC(window_, dc_);
        DestroyWindow(window_);
        PumpMessages();
    }
    Window(const Window &) = delete;
    Window &operator=(const Window &) = delete;
    HWND Handle() const { return window_; }
    HDC Dc() const { return dc_; }

private:
    HWND window_ = nullptr;
    HDC dc_ = nullptr;
};

// A memory DC holding a bitmap compatible with the screen.
class ScreenBitmap {
public:
    ScreenBitmap() {
        HDC screen = GetDC(nullptr);
        bitmap_ = CreateCompatibleBitmap(screen, kW, kH);
        dc_ = CreateCompatibleDC(screen);
        ReleaseDC(nullptr, screen);
        initial_ = SelectObject(dc_, bitmap_);
    }
    ~ScreenBitmap() {
        SelectObject(dc_, initial_);
        DeleteDC(dc_);
        DeleteObject(bitmap_);
    }
    ScreenBitmap(const ScreenBitmap &) = delete;
    ScreenBitmap &operator=(const ScreenBitmap &) = delete;
    HDC Dc() const { return dc_; }

private:
    HBITMAP bitmap_ = nullptr;
    HDC dc_ = nullptr;
    HGDIOBJ initial_ = nullptr;
};

// What `device` shows, read into 32-bit pixels.
std::vector<uint32_t> Shown(HDC device) {
    GdiFlush();
    TestSurface read(kW, kH);
    EXPECT_TRUE(BitBlt(read.Dc(), 0, 0, kW, kH, device, 0, 0, SRCCOPY));
    return read.Snapshot();
}

// Puts `picture` on `device` and returns what the device shows of it.
std::vector<uint32_t> Show(HDC device, const TestSurface &picture) {
    EXPECT_TRUE(BitBlt(device, 0, 0, kW, kH, picture.Dc(), 0, 0, SRCCOPY));
    return Shown(device);
}

void Load(TestSurface &surface, const std::vector<uint32_t> &pixels) {
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) surface.SetPixelWord(x, y, pixels[static_cast<size_t>(y) * kW + x]);
}

using Effect = std::function<int32_t(HDC)>;  // one DC as source and destination

const struct {
    const char *name;
    Effect call;
} kEffects[] = {
    {"koBlur (filter pass)", [](HDC dc) { return koBlur(dc, 0, 0, kW, kH, dc, 0, 0, kW, kH, 0); }},
    {"koAlphaBlend (composite pass)",
     [](HDC dc) { return koAlphaBlend(dc, 0, 0, kW - 10, kH - 6, dc, 10, 6, kW - 10, kH - 6, 150, -1, 0); }},
    {"koRotate (rotation)", [](HDC dc) { return koRotate(dc, kW / 2, kH / 2, dc, 10, 0, kH, kH, 30.0, -1, 0); }},
};

// The effect on `device` against the same effect on a DIB section holding
// what the device showed, as the device then shows that.
void ExpectAsOnADibSection(HDC device, HDC other, const char *kind) {
    TestSurface picture(kW, kH);
    picture.FillPattern(41);
    for (const auto &effect : kEffects) {
        SCOPED_TRACE(std::string(effect.name) + " on " + kind);
        const std::vector<uint32_t> before = Show(device, picture);
        TestSurface reference(kW, kH);
        Load(reference, before);
        ASSERT_EQ(effect.call(reference.Dc()), 1);
        ASSERT_EQ(effect.call(device), 1);
        const std::vector<uint32_t> actual = Shown(device);
        EXPECT_NE(actual, before) << "the effect changed nothing";
        EXPECT_EQ(actual, Show(other, reference));
    }
}

TEST(RealDcs, AWindowsDcAsSourceAndDestination) {
    Window window(0, 0), other(kW + 8, 0);
    ExpectAsOnADibSection(window.Dc(), other.Dc(), "a window's DC");
}

TEST(RealDcs, AScreenCompatibleBitmapAsSourceAndDestination) {
    ScreenBitmap bitmap, other;
    ExpectAsOnADibSection(bitmap.Dc(), other.Dc(), "a screen-compatible bitmap");
}

// The screen, 1:1, with and without the cursor, over a window of known pixels.
TEST(RealDcs, AScreenShotOfAWindow) {
    const int x0 = 40, y0 = 30;
    Window window(x0, y0);
    TestSurface picture(kW, kH);
    picture.FillPattern(42);
    const std::vector<uint32_t> shown = Show(window.Dc(), picture);
    HDC screen = GetDC(nullptr);
    const int width = GetDeviceCaps(screen, HORZRES), height = GetDeviceCaps(screen, VERTRES);
    ReleaseDC(nullptr, screen);
    ASSERT_GE(width, x0 + kW);
    ASSERT_GE(height, y0 + kH);
    // The cursor over the window, away from its edges.
    const int cx = x0 + 20, cy = y0 + 12;
    SetCursorPos(cx, cy);
    SetCursor(LoadCursor(nullptr, IDC_CROSS));
    PumpMessages();
    TestSurface plain(width, height), cursor(width, height);
    ASSERT_EQ(koScreenShot(plain.Dc(), 0, 0, 0, 0, 0, 0), 1);
    ASSERT_EQ(koScreenShot(cursor.Dc(), 0, 0, width, height, 0x100 | 1, 0), 1);
    int differing = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint32_t expected = shown[static_cast<size_t>(y) * kW + x];
            ASSERT_EQ(plain.Pixel(x0 + x, y0 + y), expected) << "without the cursor, at " << x << "," << y;
            // The cursor's image (32 x 32 at most) lies about its position.
            const bool underCursor = std::abs(x0 + x - cx) < 32 && std::abs(y0 + y - cy) < 32;
            if (!underCursor) {
                ASSERT_EQ(cursor.Pixel(x0 + x, y0 + y), expected) << "with the cursor, at " << x << "," << y;
            } else {
                differing += cursor.Pixel(x0 + x, y0 + y) != expected;
            }
        }
    EXPECT_GT(differing, 0) << "no cursor drawn";
}

}  // namespace
