// Blended text (a 40-character line into 400 x 40, beside a bare
// CompositePass of that size) and a screen capture of the 1024 x 768
// virtual screen into 512 x 384.
#include "bench_support.h"
#include "kodevice.h"
#include "ko.h"
#include "passes.h"

namespace {

using kobench::Surface;

constexpr const char *kLine = "The quick brown fox jumps over the lazy.";  // 40 characters

void CompositeBare400(benchmark::State &state) {
    Surface source(400, 40), dest(400, 40);
    const ko::BlitParams p{dest.Dc(), 0, 0, 400, 40, source.Dc(), 0, 0, 400, 40};
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            ko::CompositePass(ko::StandardCompositePlan(p, ko::Output::Layer), [](ko::Pixels, ko::Pixels) {}));
    }
    kobench::SetPixelsProcessed(state, 400, 40);
}
BENCHMARK(CompositeBare400)->Name("CompositePass/bare 400x40");

void DrawText400(benchmark::State &state) {
    Surface dest(400, 40);
    HFONT font = CreateFontA(-20, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "DejaVu Sans");
    for (auto _ : state) benchmark::DoNotOptimize(koDrawText(dest.Dc(), 0, 0, 400, 40, kLine, RGB(200, 0, 0), font, 160, 0));
    DeleteObject(font);
    kobench::SetPixelsProcessed(state, 400, 40);
}
BENCHMARK(DrawText400)->Name("koDrawText 40 chars 400x40/whole call");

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
