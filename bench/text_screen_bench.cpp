// Blended text (a 40-character line into 400 x 40 and a 2000-character
// paragraph into 1920 x 200, each beside a bare CompositePass of its size)
// and a screen capture of the 1024 x 768 virtual screen into 512 x 384.
#include <string>

#include "bench_support.h"
#include "kodevice.h"
#include "ko.h"
#include "passes.h"

namespace {

using kobench::Surface;

constexpr const char *kLine = "The quick brown fox jumps over the lazy.";  // 40 characters

void CompositeBare(benchmark::State &state, int width, int height) {
    Surface source(width, height), dest(width, height);
    const ko::BlitParams p{dest.Dc(), 0, 0, width, height, source.Dc(), 0, 0, width, height};
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            ko::CompositePass(ko::StandardCompositePlan(p, ko::Output::Layer), [](ko::Pixels, ko::Pixels) {}));
    }
    kobench::SetPixelsProcessed(state, width, height);
}
BENCHMARK_CAPTURE(CompositeBare, 400x40, 400, 40)->Name("CompositePass/bare 400x40");
BENCHMARK_CAPTURE(CompositeBare, 1920x200, 1920, 200)->Name("CompositePass/bare 1920x200");

void DrawText(benchmark::State &state, int width, int height, int characters) {
    Surface dest(width, height);
    std::string text;
    while (static_cast<int>(text.size()) < characters) text += kLine;
    text.resize(static_cast<size_t>(characters));
    HFONT font = CreateFontA(-20, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "DejaVu Sans");
    for (auto _ : state)
        benchmark::DoNotOptimize(koDrawText(dest.Dc(), 0, 0, width, height, text.c_str(), RGB(200, 0, 0), font, 160, 0));
    DeleteObject(font);
    kobench::SetPixelsProcessed(state, width, height);
}
BENCHMARK_CAPTURE(DrawText, 400x40, 400, 40, 40)->Name("koDrawText 40 chars 400x40/whole call");
BENCHMARK_CAPTURE(DrawText, 1920x200, 1920, 200, 2000)->Name("koDrawText 2000 chars 1920x200/whole call");

void ScreenShot512(benchmark::State &state) {
    KoDeviceSetScreenSize(1024, 768);
    Surface dest(512, 384);
    SetStretchBltMode(dest.Dc(), HALFTONE);
    for (auto _ : state) benchmark::DoNotOptimize(koScreenShot(dest.Dc(), 0, 0, 512, 384, 1, 0));
    kobench::SetPixelsProcessed(state, 512, 384);  // items: output pixels
}
BENCHMARK(ScreenShot512)->Name("koScreenShot 1024x768 to 512x384 (items = output pixels)");

}  // namespace

namespace {

// The same call without text: what the pass and the blend cost alone.
void DrawNoText400(benchmark::State &state) {
    kobench::Surface dest(400, 40);
    HFONT font = CreateFontA(-20, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "DejaVu Sans");
    for (auto _ : state) benchmark::DoNotOptimize(koDrawText(dest.Dc(), 0, 0, 400, 40, "", RGB(200, 0, 0), font, 160, 0));
    DeleteObject(font);
    kobench::SetPixelsProcessed(state, 400, 40);
}
BENCHMARK(DrawNoText400)->Name("koDrawText empty 400x40/whole call");

}  // namespace
