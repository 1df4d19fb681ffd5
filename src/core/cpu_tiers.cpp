#include "cpu_tiers.h"

#include <atomic>
#include <cstring>

namespace ko {
namespace {

CpuTier DetectTier() {
#if defined(__GNUC__) || defined(__clang__)
    // The compiler's CPU model reads CPUID and checks that the system saves
    // the vector registers (XGETBV) before reporting AVX and AVX-512.
    __builtin_cpu_init();
#if defined(KO_HAS_AVX512_TIER)
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx2") &&
        __builtin_cpu_supports("bmi2"))
        return CpuTier::Avx512;
#endif
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2")) return CpuTier::Avx2;
#endif
    return CpuTier::Baseline;
}

// -1 until the first question; then the active tier.  Written once by
// detection (every thread computes the same value) or by a test lowering it.
std::atomic<int> activeTier{-1};

}  // namespace

CpuTier HighestCpuTier() {
    static const CpuTier highest = DetectTier();
    return highest;
}

CpuTier ActiveCpuTier() {
    int tier = activeTier.load(std::memory_order_relaxed);
    if (tier < 0) {
        tier = static_cast<int>(HighestCpuTier());
        activeTier.store(tier, std::memory_order_relaxed);
    }
    return static_cast<CpuTier>(tier);
}

CpuTier LowerCpuTier(CpuTier tier) {
    const CpuTier highest = HighestCpuTier();
    const CpuTier chosen = static_cast<int>(tier) < static_cast<int>(highest) ? tier : highest;
    activeTier.store(static_cast<int>(chosen), std::memory_order_relaxed);
    return chosen;
}

const char *CpuTierName(CpuTier tier) {
    switch (tier) {
    case CpuTier::Avx2: return "avx2";
    case CpuTier::Avx512: return "avx512";
    default: return "baseline";
    }
}

CpuTier CpuTierNamed(const char *name) {
    if (name && (std::strcmp(name, "baseline") == 0 || std::strcmp(name, "sse2") == 0)) return CpuTier::Baseline;
    if (name && std::strcmp(name, "avx2") == 0) return CpuTier::Avx2;
    return CpuTier::Avx512;
}

}  // namespace ko
