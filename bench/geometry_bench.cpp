// Rotation, rendering and zoom on a 1024 x 1024 square: the pixel routine
// beside memcpy of the same buffer ("Memcpy/1024"), and the whole call.
#include <cmath>
#include <cstring>
#include <vector>

#include "bench_support.h"
#include "blend_routines.h"
#include "pixel_routines.h"
#include "ko.h"
#include "rotation.h"

namespace {

using kobench::Surface;
// Times rotation, rendering and zoom on square pictures, with memcpy references of the same sizes
// beside them. The routine benchmarks work directly on a background and a layer buffer, while
// Calls runs the exported functions from a 1024 square into a 2048 square. All are registered
// through macros with explicit names, and bench_main.cpp picks the memcpy reference and the peer
// by searching those names, so renaming one can change what it is compared with.
constexpr int kSide = 1024;

void MemcpySquare(benchmark::State &state) {
    std::vector<uint8_t> from(static_cast<size_t>(kSide) * kSide * 4, 7), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    kobench::SetPixelsProcessed(state, kSide, kSide);
}
// The report looks this name up exactly; without a match the memcpy ratio of the square figures
// prints as 0.00.
BENCHMARK(MemcpySquare)->Name("Memcpy/1024");

void MemcpyZoomed(benchmark::State &state) {
    // 16 bytes per unit of kSide * kSide is four times the pixels at 4 bytes each: 2048 * 2048 * 4
    // = 16,777,216 bytes.
    std::vector<uint8_t> from(static_cast<size_t>(kSide) * kSide * 16, 7), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    kobench::SetPixelsProcessed(state, 2 * kSide, 2 * kSide);
}
BENCHMARK(MemcpyZoomed)->Name("Memcpy/2048");

ko::Rotation ThirtyDegrees(int32_t alpha) {
    const double theta = ko::RotationRadians(30.0);
    // Sine and cosine are worked out once here, outside the timed loop.
    return ko::Rotation{std::sin(theta), std::cos(theta), ko::KeyAsPixelWord(RGB(1, 2, 3)), alpha};
}

void RotateRoutine(benchmark::State &state, int32_t alpha) {
    Surface background(kSide, kSide, false), layer(kSide, kSide, false);
    const ko::Pixels b{background.Bits(), kSide, kSide}, l{layer.Bits(), kSide, kSide};
    const ko::Rotation rotation = ThirtyDegrees(alpha);
    for (auto _ : state) {
        ko::RotateLayerIntoBackground(b, l, rotation);
        benchmark::ClobberMemory();
    }
    kobench::SetPixelsProcessed(state, kSide, kSide);
}
// The koRotate and koRender prefixes alone select Memcpy/1024, so these names need not mention the
// size.
BENCHMARK_CAPTURE(RotateRoutine, rotate, 255)->Name("koRotate 30/routine");
BENCHMARK_CAPTURE(RotateRoutine, render, 128)->Name("koRender 30 alpha 128/routine");

void ZoomRoutine(benchmark::State &state) {
    // The zoomed layer is 2048 x 2048; its keying is the routine.
    Surface background(2 * kSide, 2 * kSide, false), layer(2 * kSide, 2 * kSide, false);
    const ko::Pixels b{background.Bits(), 2 * kSide, 2 * kSide}, l{layer.Bits(), 2 * kSide, 2 * kSide};
    for (auto _ : state) {
        ko::KeyOutLayer(b, l, RGB(1, 2, 3));
        benchmark::ClobberMemory();
    }
    kobench::SetPixelsProcessed(state, 2 * kSide, 2 * kSide);
}
// The "2048" in the name is what selects Memcpy/2048 as the reference.
BENCHMARK(ZoomRoutine)->Name("koZoom x2/routine (2048 x 2048 out)");

void Calls(benchmark::State &state, int which) {
    // The destination has twice the side, so the position (kSide, kSide) passed below is its
    // middle and a picture zoomed by 2 has the same size as the whole surface.
    Surface source(kSide, kSide), dest(2 * kSide, 2 * kSide);
    for (auto _ : state) {
        switch (which) {
        case 0: benchmark::DoNotOptimize(koRotate(dest.Dc(), kSide, kSide, source.Dc(), 0, 0, kSide, kSide, 30.0, 0, 0)); break;
        case 1:
            benchmark::DoNotOptimize(
                koRender(dest.Dc(), kSide, kSide, source.Dc(), 0, 0, kSide, kSide, 128, 30.0, 1.0, 0, 0));
            break;
        default: benchmark::DoNotOptimize(koZoom(dest.Dc(), kSide, kSide, source.Dc(), 0, 0, kSide, kSide, 2.0, 0, 0));
        }
    }
    kobench::SetPixelsProcessed(state, kSide, kSide);
}
// "/whole call" does not contain "/call", so the report leaves the bare-pass column blank for
// these three.
BENCHMARK_CAPTURE(Calls, rotate, 0)->Name("koRotate 30/whole call");
BENCHMARK_CAPTURE(Calls, render, 1)->Name("koRender 30 alpha 128/whole call");
BENCHMARK_CAPTURE(Calls, zoom, 2)->Name("koZoom x2/whole call");

}  // namespace
