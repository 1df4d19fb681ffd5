// Calls on different threads are independent: effects run at once on their
// own surfaces give what they give one at a time, and leave nothing behind.
#include <gtest/gtest.h>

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

}  // namespace
