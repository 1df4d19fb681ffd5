// Neighbourhood filters and keyed blits on 1920 x 1080, 1:1: the pixel
// routine alone, and the whole exported call.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "filter_routines.h"
#include "pixel_routines.h"
#include "blend_routines.h"
#include "ko.h"

namespace {

using kobench::kHeight;
using kobench::kWidth;
using kobench::Surface;

// Times the neighbourhood filters and the keyed or blended blits, as bare routines and as exported
// calls. Filters() lists the cases, and the initializer at the end registers them before main,
// skipping the call form where a case has none. Every routine receives a background and a layer,
// so one loop can drive filters and compositing alike. Two flags steer the rest: one fills the
// layer with the key colour before each run, the other tells the report which bare pass to divide
// by.
#define FULL(d, s) d, 0, 0, kWidth, kHeight, s, 0, 0, kWidth, kHeight

struct Filter {
    const char *name;
    // Chooses the reference for the call form: CompositePass/bare when true, FilterPass/bare when
    // false.
    bool composite;
    std::function<void(ko::Pixels background, ko::Pixels layer)> routine;  // filters use the layer only
    // May be empty, in which case only the routine is registered.
    std::function<int(HDC dest, HDC source)> call;
    // The routine's layer is the key colour throughout, made afresh before
    // each run (outside the timing): every pixel blended or replaced.
    bool keyedLayer = false;
};

constexpr COLORREF kKey = RGB(10, 20, 30);
// The key as a whole pixel word, so that the layer can be filled one 32-bit pixel at a time.
constexpr uint32_t kKeyPixel = ko::KeyAsPixelWord(kKey);

// Entries that leave out the last value get keyedLayer = false. The "no key" cases reuse the keyed
// routines on the layer's generated bytes, and since the report finds peers by name prefix, they
// are read against the same peer as the keyed ones.
std::vector<Filter> Filters() {
    const COLORREF key = kKey;
    return {
        {"koBlur", false, [](ko::Pixels, ko::Pixels p) { ko::BlurInScanOrder(p); },
         [](HDC d, HDC s) { return koBlur(FULL(d, s), 0); }},
        {"koAntiAlias", true, [](ko::Pixels b, ko::Pixels l) { ko::AntiAliasLayerIntoBackground(b, l); },
         [](HDC d, HDC s) { return koAntiAlias(FULL(d, s), 0); }},
        {"koEmboss", false, [](ko::Pixels, ko::Pixels p) { ko::EmbossInPlace(p, 1.5, ko::ReliefSign::Emboss); },
         [](HDC d, HDC s) { return koEmboss(FULL(d, s), 1.5, 0); }},
        {"koEngrave", false, [](ko::Pixels, ko::Pixels p) { ko::EmbossInPlace(p, 1.5, ko::ReliefSign::Engrave); },
         [](HDC d, HDC s) { return koEngrave(FULL(d, s), 1.5, 0); }},
        {"koRelief", false, [](ko::Pixels, ko::Pixels p) { ko::ReliefInPlace(p, p.width - 2, p.height - 2); },
         [](HDC d, HDC s) { return koRelief(FULL(d, s), 0); }},
        {"koMosaic", false, [](ko::Pixels, ko::Pixels p) { ko::MosaicInPlace(p, 8); },
         [](HDC d, HDC s) { return koMosaic(FULL(d, s), 8, 0); }},
        {"koTransparentBlt", true, [=](ko::Pixels b, ko::Pixels l) { ko::KeyOutLayer(b, l, key); },
         [=](HDC d, HDC s) { return koTransparentBlt(FULL(d, s), key); }, true},
        {"koSemitransparentBlt", true, [=](ko::Pixels b, ko::Pixels l) { ko::BlendKeyIntoBackground(b, l, key, 100); },
         [=](HDC d, HDC s) { return koSemitransparentBlt(FULL(d, s), key, 100); }, true},
        // The same on a picture without the key colour: nothing to change.
        {"koTransparentBlt no key", true, [=](ko::Pixels b, ko::Pixels l) { ko::KeyOutLayer(b, l, key); }, nullptr},
        {"koSemitransparentBlt no key", true,
         [=](ko::Pixels b, ko::Pixels l) { ko::BlendKeyIntoBackground(b, l, key, 100); }, nullptr},
        {"koAlphaBlend", true, [=](ko::Pixels b, ko::Pixels l) { ko::BlendLayerOverBackground(b, l, 100, key); },
         [=](HDC d, HDC s) { return koAlphaBlend(FULL(d, s), 100, key, 0); }},
    };
}

const bool registered = [] {
    for (const Filter &f : Filters()) {
        benchmark::RegisterBenchmark((std::string(f.name) + "/routine").c_str(), [f](benchmark::State &state) {
            Surface background(kWidth, kHeight, false), layer(kWidth, kHeight, false);
            const ko::Pixels b{background.Bits(), kWidth, kHeight}, l{layer.Bits(), kWidth, kHeight};
            auto *words = reinterpret_cast<uint32_t *>(layer.Bits());
            for (auto _ : state) {
                // The fill has to be repeated inside the loop: a routine that overwrites key
                // pixels in the layer would find none left on its second run. Pausing keeps the
                // writing of 1920 * 1080 = 2,073,600 words out of the figure.
                if (f.keyedLayer) {
                    state.PauseTiming();
                    std::fill(words, words + static_cast<size_t>(kWidth) * kHeight, kKeyPixel);
                    state.ResumeTiming();
                }
                f.routine(b, l);
                // Makes the compiler treat the buffers as read here, so the routine's stores can't
                // be dropped.
                benchmark::ClobberMemory();
            }
            kobench::SetPixelsProcessed(state, kWidth, kHeight);
        });
        // An empty std::function tests false; calling it would throw std::bad_function_call.
        if (!f.call) continue;
        benchmark::RegisterBenchmark((std::string(f.name) + "/call").c_str(), [f](benchmark::State &state) {
            Surface source(kWidth, kHeight), dest(kWidth, kHeight);
            for (auto _ : state) benchmark::DoNotOptimize(f.call(dest.Dc(), source.Dc()));
            kobench::SetPixelsProcessed(state, kWidth, kHeight);
            // Only the counter's presence matters to RatioReporter, not its value. The routine
            // form needs none, because the bare-pass ratio is printed only for names containing
            // "/call".
            if (f.composite) state.counters["composite"] = 1;
        });
    }
    return true;
}();

}  // namespace
