// Overlays on 1920 x 1080 and the spot light with radius 512 (a 1024 x 1024
// square): the pixel routine alone and the whole call.
#include "bench_support.h"
#include "ko.h"
#include "overlay.h"
#include "pixel_routines.h"

namespace {

using kobench::kHeight;
using kobench::kWidth;
using kobench::Surface;

// Times the grid overlay over a full picture and the spot light over the square that encloses it,
// each as a bare routine and as an exported call. The line pattern and the light are prepared once
// before the loop, so the routine figures cover only the drawing. Buffers are not restored between
// iterations, so each pass draws over the result of the last.
void GridRoutine(benchmark::State &state) {
    Surface buffer(kWidth, kHeight, false);
    const ko::LinePattern every = ko::LinePatternOf(RGB(10, 20, 30), 100, 0, true, true);
    for (auto _ : state) {
        ko::DrawLines(ko::Pixels{buffer.Bits(), kWidth, kHeight}, every);
        benchmark::ClobberMemory();
    }
    kobench::SetPixelsProcessed(state, kWidth, kHeight);
}
BENCHMARK(GridRoutine)->Name("koGridelines spacing 0/routine");

void GridCall(benchmark::State &state) {
    Surface source(kWidth, kHeight), dest(kWidth, kHeight);
    for (auto _ : state) {
        benchmark::DoNotOptimize(koGridelines(dest.Dc(), 0, 0, kWidth, kHeight, source.Dc(), 0, 0, kWidth, kHeight,
                                              RGB(10, 20, 30), 100, 0, 0));
    }
    kobench::SetPixelsProcessed(state, kWidth, kHeight);
}
BENCHMARK(GridCall)->Name("koGridelines spacing 0/call");

void LightRoutine(benchmark::State &state, int mode) {
    // The side is twice the radius: 2 * 512 = 1024.
    Surface square(1024, 1024, false);
    const ko::SpotLight light = ko::SpotLightOf(RGB(250, 200, 100), 512, 200, 40, mode);
    for (auto _ : state) {
        ko::CastLight(ko::Pixels{square.Bits(), 1024, 1024}, light);
        benchmark::ClobberMemory();
    }
    kobench::SetPixelsProcessed(state, 1024, 1024);
}
// The "(1024)" in the name makes the report divide by Memcpy/1024 instead of the full-picture
// memcpy.
BENCHMARK_CAPTURE(LightRoutine, mode0, 0)->Name("koLight radius 512 mode 0/routine (1024)");
BENCHMARK_CAPTURE(LightRoutine, mode3, 3)->Name("koLight radius 512 mode 3/routine (1024)");

void LightCall(benchmark::State &state) {
    // Large enough to hold the light whole: around 600 with radius 512 it spans 88 to 1112, inside
    // 0 to 1200.
    Surface surface(1200, 1200);
    for (auto _ : state) benchmark::DoNotOptimize(koLight(surface.Dc(), 600, 600, RGB(250, 200, 100), 512, 200, 40, 0));
    // Counts the light's square, not the 1200 x 1200 surface, so the rate is on the same basis as
    // LightRoutine's.
    kobench::SetPixelsProcessed(state, 1024, 1024);
}
BENCHMARK(LightCall)->Name("koLight radius 512 mode 0/whole call (1024)");

}  // namespace
