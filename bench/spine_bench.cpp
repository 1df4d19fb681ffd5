// The references and the device layer's own costs: memcpy of a 1920 x 1080
// buffer, the bare passes, a 1:1 StretchBlt and a 2:1 HALFTONE shrink.
#include <cstring>
#include <vector>

#include "bench_support.h"
#include "passes.h"

namespace {

using kobench::kHeight;
using kobench::kWidth;
using kobench::Surface;

// Both buffers are written in full before the timed loop, so page faults of first use stay out of
// the figure. One iteration copies 1920 * 1080 * 4 = 8,294,400 bytes.
void Memcpy(benchmark::State &state) {
    std::vector<uint8_t> from(static_cast<size_t>(kWidth) * kHeight * 4, 7), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        // The escaped pointer and the memory clobber together make the copy observable. Without
        // them the compiler could drop it, since nothing reads the destination.
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    kobench::SetPixelsProcessed(state, kWidth, kHeight);
}
BENCHMARK(Memcpy);

// The routine is an empty lambda, so what remains is the pass's own work. The plan is rebuilt in
// each iteration and its cost is part of the figure.
void FilterPassBare(benchmark::State &state) {
    Surface source(kWidth, kHeight), dest(kWidth, kHeight);
    const ko::BlitParams p{dest.Dc(), 0, 0, kWidth, kHeight, source.Dc(), 0, 0, kWidth, kHeight};
    for (auto _ : state) {
        benchmark::DoNotOptimize(ko::FilterPass(ko::StandardFilterPlan(p), [](ko::Pixels) {}));
    }
    kobench::SetPixelsProcessed(state, kWidth, kHeight);
}
BENCHMARK(FilterPassBare)->Name("FilterPass/bare");

// As in FilterPassBare, but the empty routine receives two pixel buffers, and the plan is the one
// for Layer output.
void CompositePassBare(benchmark::State &state) {
    Surface source(kWidth, kHeight), dest(kWidth, kHeight);
    const ko::BlitParams p{dest.Dc(), 0, 0, kWidth, kHeight, source.Dc(), 0, 0, kWidth, kHeight};
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            ko::CompositePass(ko::StandardCompositePlan(p, ko::Output::Layer), [](ko::Pixels, ko::Pixels) {}));
    }
    kobench::SetPixelsProcessed(state, kWidth, kHeight);
}
BENCHMARK(CompositePassBare)->Name("CompositePass/bare");

void StretchBltOneToOne(benchmark::State &state) {
    Surface source(kWidth, kHeight), dest(kWidth, kHeight, false);
    // The mode stays with the device context, so it is set once, outside the timing.
    SetStretchBltMode(dest.Dc(), HALFTONE);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            StretchBlt(dest.Dc(), 0, 0, kWidth, kHeight, source.Dc(), 0, 0, kWidth, kHeight, SRCCOPY));
    }
    kobench::SetPixelsProcessed(state, kWidth, kHeight);
}
BENCHMARK(StretchBltOneToOne)->Name("StretchBlt/1:1");

// Output pixels per second is the figure: items are destination pixels.
void HalftoneShrinkTwoToOne(benchmark::State &state) {
    // Each destination pixel stands for a 2 x 2 block of source pixels.
    Surface source(2 * kWidth, 2 * kHeight), dest(kWidth, kHeight, false);
    SetStretchBltMode(dest.Dc(), HALFTONE);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            StretchBlt(dest.Dc(), 0, 0, kWidth, kHeight, source.Dc(), 0, 0, 2 * kWidth, 2 * kHeight, SRCCOPY));
    }
    kobench::SetPixelsProcessed(state, kWidth, kHeight);
}
BENCHMARK(HalftoneShrinkTwoToOne)->Name("StretchBlt/halftone 2:1");

// A shrink that is not exactly 2:1 takes the general area-averaging path.
void HalftoneShrinkGeneral(benchmark::State &state) {
    // The source is 3847 x 2165, so the ratios are about 2.004 across and 2.005 down. The source
    // rectangle in the call repeats these sizes and must change with them.
    Surface source(2 * kWidth + 7, 2 * kHeight + 5), dest(kWidth, kHeight, false);
    SetStretchBltMode(dest.Dc(), HALFTONE);
    for (auto _ : state) {
        benchmark::DoNotOptimize(StretchBlt(dest.Dc(), 0, 0, kWidth, kHeight, source.Dc(), 0, 0, 2 * kWidth + 7,
                                            2 * kHeight + 5, SRCCOPY));
    }
    kobench::SetPixelsProcessed(state, kWidth, kHeight);
}
BENCHMARK(HalftoneShrinkGeneral)->Name("StretchBlt/halftone general shrink");

}  // namespace
