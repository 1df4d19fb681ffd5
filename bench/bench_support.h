// Shared fixtures of the benchmarks: 1920 x 1080 surfaces and the memcpy
// reference every ratio is taken against.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "device.h"
#include "test_surface.h"

namespace kobench {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A memory DC holding a 32-bit DIB section filled with arbitrary bytes.
class Surface : public kotest::TestSurface {
public:
    Surface(int width, int height, bool topDown = true) : TestSurface(width, height, 32, topDown) {
        uint32_t state = 12345;
        for (size_t i = 0; i < Bytes(); ++i) {
            state = state * 1103515245u + 12345u;
            Bits()[i] = static_cast<uint8_t>(state >> 16);
        }
    }
};

inline void SetPixelsProcessed(benchmark::State &state, int width, int height) {
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(width) * height);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(width) * height * 4);
}

}  // namespace kobench
