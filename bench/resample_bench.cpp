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

// A stretch that turns a long row into a long column (and its mirror, the
// column into the row): each costs in proportion to the pixels read and
// written, so the two stay within a small factor of each other.
void Transposing(benchmark::State &state, int srcWidth, int srcHeight, int mode = HALFTONE) {
    Surface source(srcWidth, srcHeight), dest(srcHeight, srcWidth);
    SetStretchBltMode(dest.Dc(), mode);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            StretchBlt(dest.Dc(), 0, 0, srcHeight, srcWidth, source.Dc(), 0, 0, srcWidth, srcHeight, SRCCOPY));
    kobench::SetPixelsProcessed(state, srcHeight, srcWidth);
}

BENCHMARK_CAPTURE(Transposing, 65535x1, 65535, 1)->Name("Resample/HALFTONE 65535x1 to 1x65535");
BENCHMARK_CAPTURE(Transposing, 1x65535, 1, 65535)->Name("Resample/HALFTONE 1x65535 to 65535x1");
BENCHMARK_CAPTURE(Transposing, 16384x1, 16384, 1)->Name("Resample/HALFTONE 16384x1 to 1x16384");
BENCHMARK_CAPTURE(Transposing, 1x16384, 1, 16384)->Name("Resample/HALFTONE 1x16384 to 16384x1");
BENCHMARK_CAPTURE(Transposing, 20000x100, 20000, 100)->Name("Resample/HALFTONE 20000x100 to 100x20000");
BENCHMARK_CAPTURE(Transposing, 100x20000, 100, 20000)->Name("Resample/HALFTONE 100x20000 to 20000x100");
BENCHMARK_CAPTURE(Transposing, 8000x500, 8000, 500)->Name("Resample/HALFTONE 8000x500 to 500x8000");
BENCHMARK_CAPTURE(Transposing, 500x8000, 500, 8000)->Name("Resample/HALFTONE 500x8000 to 8000x500");
// The same in every DC's default mode, which merges what it shrinks, and
// its opposite.
BENCHMARK_CAPTURE(Transposing, and 65535x1, 65535, 1, BLACKONWHITE)->Name("Resample/BLACKONWHITE 65535x1 to 1x65535");
BENCHMARK_CAPTURE(Transposing, and 1x65535, 1, 65535, BLACKONWHITE)->Name("Resample/BLACKONWHITE 1x65535 to 65535x1");
BENCHMARK_CAPTURE(Transposing, and 20000x100, 20000, 100, BLACKONWHITE)
    ->Name("Resample/BLACKONWHITE 20000x100 to 100x20000");
BENCHMARK_CAPTURE(Transposing, and 100x20000, 100, 20000, BLACKONWHITE)
    ->Name("Resample/BLACKONWHITE 100x20000 to 20000x100");
BENCHMARK_CAPTURE(Transposing, or 65535x1, 65535, 1, WHITEONBLACK)->Name("Resample/WHITEONBLACK 65535x1 to 1x65535");
BENCHMARK_CAPTURE(Transposing, or 1x65535, 1, 65535, WHITEONBLACK)->Name("Resample/WHITEONBLACK 1x65535 to 65535x1");

}  // namespace
