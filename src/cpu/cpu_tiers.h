// CPU tiers of the pixel loops: baseline (SSE2, every build), AVX2 (with
// BMI2; never FMA, whose fused rounding would change results) and AVX-512
// (F, BW, VL, DQ; 64-bit builds only).  The one detection both libraries
// use: the library's pixel routines and the device layer's loops pick their
// forms from it.  Every tier gives the same results, only the speed differs.
#pragma once

namespace ko {

enum class CpuTier : int { Baseline = 0, Avx2 = 1, Avx512 = 2 };
constexpr int kCpuTierCount = 3;

// What the tiers need of a CPU: its instruction sets as CPUID reports them,
// and whether the operating system saves the wider registers (XCR0).
struct CpuFeatures {
    bool avx2 = false, bmi2 = false;
    bool avx512f = false, avx512bw = false, avx512vl = false, avx512dq = false;
    bool avx512vbmi = false;
    bool osSavesYmm = false;  // SSE and AVX state
    bool osSavesZmm = false;  // AVX-512 opmask and upper register state too
};

// The best tier a CPU with `features` can run; `withAvx512` false for a
// build without the AVX-512 tier.  A pure function of its arguments.
CpuTier TierForFeatures(const CpuFeatures &features, bool withAvx512);

// This CPU's features, read from CPUID and XGETBV.
CpuFeatures ReadCpuFeatures();

// The best tier this CPU and this build offer (read from CPUID once).
CpuTier HighestCpuTier();

// Whether the AVX-512 tier can take VBMI's byte permutes here.
bool CpuHasVbmi();

// "baseline", "avx2", "avx512"; and the tier of such a name ("sse2" names
// the baseline too): false for any other name.
const char *CpuTierName(CpuTier tier);
bool CpuTierNamed(const char *name, CpuTier *tier);

}  // namespace ko

// The pixel routines are built per tier with the tier's compiler options
// (cmake/pixel_routines.cmake); the device layer's few AVX2 loops carry
// this attribute instead.  Bodies shared by the tiers are always inlined.
#if defined(__GNUC__) || defined(__clang__)
#define KO_TIER_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))
#define KO_INLINE_BODY [[gnu::always_inline]] inline
#endif

// The AVX-512 tier exists on x86-64 only (the 32-bit product carries the
// baseline and AVX2 tiers).
#if defined(__x86_64__)
#define KO_HAS_AVX512_TIER 1
#endif

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// Around AVX-512 kernels: GCC 12 warns about its own _mm512_undefined
// placeholders once they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#define KO_AVX512_WARNINGS_OFF                                 \
    _Pragma("GCC diagnostic push")                             \
    _Pragma("GCC diagnostic ignored \"-Wuninitialized\"")      \
    _Pragma("GCC diagnostic ignored \"-Wmaybe-uninitialized\"")
#define KO_AVX512_WARNINGS_ON _Pragma("GCC diagnostic pop")
#else
#define KO_AVX512_WARNINGS_OFF
#define KO_AVX512_WARNINGS_ON
#endif
