// Tonal adjustments on 1920 x 1080, 1:1: the pixel routine alone on the
// buffer, and the whole exported call (which adds the pass).
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "adjust.h"
#include "bench_support.h"
#include "ko.h"
#include "colour_mix.h"
#include "adjust_routines.h"
#include "pixel_routines.h"

namespace {

using kobench::kHeight;
using kobench::kWidth;
using kobench::Surface;

// Times each tonal adjustment twice: as a bare routine on one pixel buffer, and as the exported
// call between two device contexts. Adjustments() builds a table that pairs the two forms with
// matching parameters, and an initializer that runs before main walks it and registers both
// benchmarks. Each benchmark makes its own surfaces outside the timed loop. The name suffixes
// decide which ratio columns the report in bench_main.cpp fills.
struct Adjustment {
    const char *name;
    std::function<void(ko::Pixels)> routine;
    std::function<int(HDC dest, HDC source)> call;
};

// Expands to the ten leading arguments of an exported call: device context, origin and size for
// the destination, then the same for the source. Equal sizes keep the call at 1:1.
#define FULL(d, s) d, 0, 0, kWidth, kHeight, s, 0, 0, kWidth, kHeight

std::vector<Adjustment> Adjustments() {
    // Static because the koGamma lambda captures nothing and reads the table long after this
    // function has returned.
    static uint8_t gammaTable[256];
    ko::FillGammaTable(2.2, gammaTable);
    const ko::ChannelOffsets hue = ko::HueOffsets(0.3);
    const ko::ChannelOffsets ambient = ko::AmbientOffsets(RGB(200, 100, 50), 100);
    const ko::Replacement replacement{10, 20, 30, 40, 50, 60};
    // The two forms of an entry must change together, though their numbers differ in shape.
    // Channels run in reverse order to RGB(), so koTone's RGB(255, 128, 0) becomes 0, 128, 255,
    // and its 64 becomes 255 - 64 = 191. Likewise koReduceColors takes 63 where the routine takes
    // a step of 64.
    return {
        {"koBrightness", [](ko::Pixels p) { ko::AddOffsets(p, {40, 40, 40}); },
         [](HDC d, HDC s) { return koBrightness(FULL(d, s), 40, 0); }},
        {"koAmbientLight", [=](ko::Pixels p) { ko::AddOffsets(p, ambient); },
         [](HDC d, HDC s) { return koAmbientLight(FULL(d, s), RGB(200, 100, 50), 100, 0); }},
        {"koHue", [=](ko::Pixels p) { ko::AddOffsets(p, hue); }, [](HDC d, HDC s) { return koHue(FULL(d, s), 0.3, 0); }},
        {"koInversion", [](ko::Pixels p) { ko::DistanceFromLevel(p, 128); },
         [](HDC d, HDC s) { return koInversion(FULL(d, s), 128, 0); }},
        {"koGreyscale", [](ko::Pixels p) { ko::MixWithGrey(p, 0); },
         [](HDC d, HDC s) { return koGreyscale(FULL(d, s), 0); }},
        {"koInvert", [](ko::Pixels p) { ko::InvertChannels(p); }, [](HDC d, HDC s) { return koInvert(FULL(d, s), 0); }},
        {"koSaturation", [](ko::Pixels p) { ko::MixWithGrey(p, 128); },
         [](HDC d, HDC s) { return koSaturation(FULL(d, s), 128, 0); }},
        {"koTone", [](ko::Pixels p) { ko::MixWithColour(p, {0, 128, 255, 191}); },
         [](HDC d, HDC s) { return koTone(FULL(d, s), RGB(255, 128, 0), 64, 0); }},
        {"koReduceColors", [](ko::Pixels p) { ko::RoundDownToStep(p, 64); },
         [](HDC d, HDC s) { return koReduceColors(FULL(d, s), 63, 0); }},
        {"koGamma", [](ko::Pixels p) { ko::ApplyChannelTable(p, gammaTable); },
         [](HDC d, HDC s) { return koGamma(FULL(d, s), 2.2, 0); }},
        {"koReplaceColor", [=](ko::Pixels p) { ko::ReplaceExact(p, replacement); },
         [](HDC d, HDC s) { return koReplaceColor(FULL(d, s), RGB(30, 20, 10), RGB(60, 50, 40), 0); }},
        {"koReplaceColors", [=](ko::Pixels p) { ko::ReplaceWithin(p, replacement, 40); },
         [](HDC d, HDC s) { return koReplaceColors(FULL(d, s), RGB(30, 20, 10), RGB(60, 50, 40), 40, 0); }},
    };
}

const bool registered = [] {
    for (const Adjustment &a : Adjustments()) {
        // Captured by value: the vector is a temporary that dies after the loop, while the
        // benchmark runs later from main.
        benchmark::RegisterBenchmark((std::string(a.name) + "/routine").c_str(), [a](benchmark::State &state) {
            Surface buffer(kWidth, kHeight, false);
            const ko::Pixels pixels{buffer.Bits(), kWidth, kHeight};
            for (auto _ : state) {
                // The buffer is not refilled between iterations, so from the second one on the
                // routine works on its own output.
                a.routine(pixels);
                benchmark::ClobberMemory();
            }
            kobench::SetPixelsProcessed(state, kWidth, kHeight);
        });
        benchmark::RegisterBenchmark((std::string(a.name) + "/call").c_str(), [a](benchmark::State &state) {
            Surface source(kWidth, kHeight), dest(kWidth, kHeight);
            for (auto _ : state) benchmark::DoNotOptimize(a.call(dest.Dc(), source.Dc()));
            kobench::SetPixelsProcessed(state, kWidth, kHeight);
        });
    }
    return true;
}();

}  // namespace
