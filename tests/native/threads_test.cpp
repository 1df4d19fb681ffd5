// Calls on different threads are independent: effects run at once on their
// own surfaces give what they give one at a time, and leave nothing behind.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "kodevice.h"
#include "ko.h"
#include "test_surface.h"

namespace {

using kotest::TestSurface;

// One call of each kind the device layer shares state for: passes (pixel
// memory cache), text (fonts and glyphs), the screen and the cursor.
// The picture after the calls, and how many of them did not return 1.
struct Outcome {
    std::vector<uint32_t> picture;
    int failures = 0;
};

Outcome Work(int which) {
    TestSurface source(96, 64), dest(96, 64);
    source.FillPattern(static_cast<uint32_t>(which));
    dest.FillPattern(static_cast<uint32_t>(which + 50));
    HFONT font = CreateFontA(-14 - which % 5, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "DejaVu Sans");
    Outcome outcome;
    for (int round = 0; round < 20; ++round) {
        outcome.failures += koBlur(dest.Dc(), 0, 0, 96, 64, source.Dc(), 0, 0, 96, 64, 0) != 1;
        outcome.failures += koAlphaBlend(dest.Dc(), 0, 0, 96, 64, source.Dc(), 0, 0, 48, 32, 100 + which, -1, 0) != 1;
        outcome.failures += koDrawText(dest.Dc(), 2, 2, 90, 30, "Threads", RGB(which * 20, 0, 0), font, 200, 0) != 1;
        outcome.failures += koRotate(dest.Dc(), 48, 32, source.Dc(), 0, 0, 40, 40, 10.0 * which, -1, 0) != 1;
        outcome.failures += koLight(dest.Dc(), 40, 30, RGB(255, 255, 200), 20, 200, 10, which % 5) != 1;
    }
    DeleteObject(font);
    outcome.picture = dest.Snapshot();
    return outcome;
}

TEST(Threads, CallsOnDifferentThreadsAreIndependent) {
    constexpr int kThreads = 6;
    std::vector<Outcome> alone(kThreads), together(kThreads);
    for (int i = 0; i < kThreads; ++i) alone[i] = Work(i);
    const int baseline = KoDeviceLiveObjects();
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) threads.emplace_back([&, i] { together[i] = Work(i); });
    for (std::thread &thread : threads) thread.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(alone[i].failures, 0) << "thread " << i;
        EXPECT_EQ(together[i].failures, 0) << "thread " << i;
        EXPECT_EQ(together[i].picture, alone[i].picture) << "thread " << i;
    }
    EXPECT_EQ(KoDeviceLiveObjects(), baseline);
}

// A 32-bit DIB section the test owns, not selected anywhere, of one colour.
HBITMAP NewSection(int width, int height, uint32_t fill) {
    void *bits = nullptr;
    HBITMAP bitmap = kotest::CreateSection(width, height, 32, true, &bits);
    if (bits) {
        auto *words = static_cast<uint32_t *>(bits);
        for (int i = 0; i < width * height; ++i) words[i] = fill;
    }
    return bitmap;
}

// One thread reads a DC in effect after effect while another selects fresh
// bitmaps into it and deletes the old ones: every blit draws on pixels that
// stay alive until it is done (the sanitizer builds run this).
TEST(Threads, ABitmapDeletedWhileABlitReadsItLivesUntilTheBlitEnds) {
    TestSurface dest(256, 256);
    const int baseline = KoDeviceLiveObjects();
    HDC shared = CreateCompatibleDC(nullptr);
    HBITMAP first = NewSection(256, 256, 0x00406080);
    HGDIOBJ initial = SelectObject(shared, first);
    std::atomic<bool> done{false};
    std::atomic<int> calls{0};
    std::thread reader([&] {
        while (!done.load()) {
            koBrightness(dest.Dc(), 0, 0, 256, 256, shared, 0, 0, 256, 256, 10, 0);
            ++calls;
        }
    });
    // Swap bitmaps until the reader has run many effects meanwhile.
    for (int round = 0; round < 300 || calls.load() < 20; ++round) {
        HBITMAP next = NewSection(256, 256, 0x00406080);
        HGDIOBJ old = SelectObject(shared, next);
        EXPECT_TRUE(DeleteObject(old));
    }
    done.store(true);
    reader.join();
    EXPECT_GE(calls.load(), 20);
    // Every picture the effect read was the same colour.
    EXPECT_EQ(dest.Pixel(10, 10), 0x004A6A8Au);
    DeleteObject(SelectObject(shared, initial));
    DeleteDC(shared);
    EXPECT_EQ(KoDeviceLiveObjects(), baseline);
}

}  // namespace
