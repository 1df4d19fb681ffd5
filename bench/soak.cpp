// A long run of calls with random sizes, fonts and texts: the process's
// peak memory, its resident memory after warm-up and at the end, and how a
// large call's time after the run compares with the same call in the fresh
// process.
//   ko_soak [CALLS (100000)] [LARGEST SIDE (4096)]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "ko.h"
#include "test_surface.h"

namespace {

using kotest::TestSurface;

// Runs a long random mix of exported calls and reports whether memory or speed drifts. It times a
// large koBrightness call first, then loops over brightness, alpha blend, rotation, stretch and
// text on newly made surfaces, sampling resident memory once a tenth of the calls are done. The
// same large call is timed again at the end, on the same two pictures, and the ratio is printed.
// Resident memory comes from /proc and reads as 0 if that file can't be opened or parsed.
long ResidentKilobytes() {
    long pages = 0, resident = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux this is in kilobytes and is a high-water mark: it never falls, and it includes the
    // probe pictures.
    return usage.ru_maxrss;
}

// The fastest of three runs of koBrightness over a side x side picture.
double LargeCallSeconds(TestSurface &dest, TestSurface &source) {
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        // A steady clock is unaffected by changes to the system time.
        const auto start = std::chrono::steady_clock::now();
        koBrightness(dest.Dc(), 0, 0, dest.Width(), dest.Height(), source.Dc(), 0, 0, source.Width(), source.Height(),
                     10, 0);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

}  // namespace

int main(int argc, char **argv) {
    const long calls = argc > 1 ? std::atol(argv[1]) : 100000;
    const int largest = argc > 2 ? std::atoi(argv[2]) : 4096;
    // Kept alive through the whole run, so both timings use the same memory and every resident
    // figure includes it.
    TestSurface probeDest(largest, largest), probeSource(largest, largest);
    // Must come before the loop, while the process has not yet made any other library call.
    const double fresh = LargeCallSeconds(probeDest, probeSource);
    // The fixed seed makes runs of the same build with the same arguments repeat the same
    // sequence.
    std::mt19937 random(12345);
    auto side = [&] {  // log-uniform from 8 to the largest side
        // Small sizes come up as often as large ones on a log scale: with 4096 as the limit, half
        // the sides fall below about 181, the square root of 8 * 4096. The largest side must be at
        // least 8, or the distribution's bounds are reversed.
        return static_cast<int>(std::exp(std::uniform_real_distribution<double>(std::log(8.0), std::log(largest))(random)));
    };
    long warm = 0, peakAfterWarmUp = 0;
    for (long call = 0; call < calls; ++call) {
        const int w = side(), h = side();
        TestSurface dest(w, h), source(side(), side());
        switch (random() % 5) {
        case 0: koBrightness(dest.Dc(), 0, 0, w, h, source.Dc(), 0, 0, source.Width(), source.Height(), 20, 0); break;
        case 1: koAlphaBlend(dest.Dc(), 0, 0, w, h, source.Dc(), 0, 0, source.Width(), source.Height(), 90, -1, 0); break;
        case 2: koRotate(dest.Dc(), w / 2, h / 2, source.Dc(), 0, 0, source.Width(), source.Height(), 33.0, -1, 0); break;
        case 3: koStretchBlt(dest.Dc(), 0, 0, w, h, source.Dc(), 0, 0, source.Width(), source.Height(), SRCCOPY); break;
        default: {
            // Up to 100000 different face names, so a cache keyed by face would keep meeting new
            // entries.
            const std::string face = "Face " + std::to_string(random() % 100000);
            // A negative height asks for a character height instead of a cell height, here 8 to
            // 207.
            HFONT font = CreateFontA(-static_cast<int>(8 + random() % 200), 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0,
                                     face.c_str());
            std::string text;
            // Twenty byte values from 33 to 232: never 0, so c_str() isn't cut short, and often
            // beyond ASCII.
            for (int i = 0; i < 20; ++i) text += static_cast<char>(33 + random() % 200);
            koDrawText(dest.Dc(), 0, 0, w, h, text.c_str(), RGB(10, 20, 30), font, 200, 0);
            // Without this, each text call would leave a font behind and the growth would show up
            // in the memory figures.
            DeleteObject(font);
        }
        }
        // With the default 100000 calls this samples once, after call index 10000; later calls
        // only raise the maximum below. With fewer than ten calls the sample falls on the very
        // first one.
        if (call == calls / 10) warm = ResidentKilobytes();
        if (call > calls / 10) peakAfterWarmUp = std::max(peakAfterWarmUp, ResidentKilobytes());
    }
    const double after = LargeCallSeconds(probeDest, probeSource);
    std::printf("calls %ld, largest side %d\n", calls, largest);
    std::printf("peak memory %.1f MB; resident after warm-up %.1f MB, highest since %.1f MB, at the end %.1f MB\n",
                PeakKilobytes() / 1024.0, warm / 1024.0, peakAfterWarmUp / 1024.0, ResidentKilobytes() / 1024.0);
    // A ratio near 1.00x means the large call is as fast after the run as in the fresh process.
    std::printf("koBrightness %d x %d: %.2f ms fresh, %.2f ms after the run (%.2fx)\n", largest, largest, fresh * 1e3,
                after * 1e3, after / fresh);
    return 0;
}
