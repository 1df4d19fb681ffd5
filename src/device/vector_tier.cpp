#include "vector_tier.h"

#include <atomic>

#include "cpu_tiers.h"
#include "kodevice.h"

namespace kodevice {

// The library's own detection: the AVX2 loops wherever its routines could
// run AVX2 (AVX-512 processors included).
bool CpuHasAvx2() { return ko::HighestCpuTier() != ko::CpuTier::Baseline; }

// -1 until first asked; then whether the AVX2 loops run.
std::atomic<int> avx2Loops{-1};

bool UseAvx2() {
    int use = avx2Loops.load(std::memory_order_relaxed);
    if (use < 0) {
        use = CpuHasAvx2() ? 1 : 0;
        avx2Loops.store(use, std::memory_order_relaxed);
    }
    return use != 0;
}

}  // namespace kodevice

BOOL KoDeviceUsesAvx2(void) { return kodevice::UseAvx2() ? TRUE : FALSE; }

BOOL KoDeviceLimitToSse2(BOOL sse2Only) {
    kodevice::avx2Loops.store(!sse2Only && kodevice::CpuHasAvx2() ? 1 : 0, std::memory_order_relaxed);
    return KoDeviceUsesAvx2();
}
