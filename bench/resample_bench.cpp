// The device layer's HALFTONE resampling of a 1920 x 1080 picture to other
// sizes, as every stretched pass of the native build does it; items are
// output pixels.  Their OpenCV peers are in peer_bench.cpp.
#include "bench_support.h"

namespace {

using kobench::kHeight;
using kobench::kWidth;
using kobench::Surface;

void Halftone(benchmark::State &state, int width, int height) {
    Surface source(kWidth, kHeight), dest(width, height);
    SetStretchBltMode(dest.Dc(), HALFTONE);
    for (auto _ : state)
        benchmark::DoNotOptimize(StretchBlt(dest.Dc(), 0, 0, width, height, source.Dc(), 0, 0, kWidth, kHeight, SRCCOPY));
    kobench::SetPixelsProcessed(state, width, height);
}

BENCHMARK_CAPTURE(Halftone, shrink 1366x768, 1366, 768)->Name("Resample/HALFTONE shrink to 1366x768");
BENCHMARK_CAPTURE(Halftone, shrink 1280x720, 1280, 720)->Name("Resample/HALFTONE shrink to 1280x720");
BENCHMARK_CAPTURE(Halftone, shrink 640x360, 640, 360)->Name("Resample/HALFTONE shrink to 640x360");
BENCHMARK_CAPTURE(Halftone, enlarge 2880x1620, 2880, 1620)->Name("Resample/HALFTONE enlarge to 2880x1620");
BENCHMARK_CAPTURE(Halftone, enlarge 2560x1440, 2560, 1440)->Name("Resample/HALFTONE enlarge to 2560x1440");

}  // namespace
