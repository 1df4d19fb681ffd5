/*
 * Turns CPUID and XCR0 bits into one instruction-set tier for the pixel loops. ReadCpuFeatures
 * gathers the flags, TierForFeatures reduces them to a tier, and HighestCpuTier keeps the answer
 * in a static, so detection for it runs once. Built for another architecture, the flags stay false
 * and the answer is the baseline.
 */
#include "cpu_tiers.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace ko {

CpuTier TierForFeatures(const CpuFeatures &f, bool withAvx512) {
    // The AVX-512 test below builds on this one: a CPU with every AVX-512 flag but no BMI2 still
    // gets the baseline.
    const bool avx2 = f.osSavesYmm && f.avx2 && f.bmi2;
    if (withAvx512 && avx2 && f.osSavesZmm && f.avx512f && f.avx512bw && f.avx512vl && f.avx512dq)
        return CpuTier::Avx512;
    return avx2 ? CpuTier::Avx2 : CpuTier::Baseline;
}

CpuFeatures ReadCpuFeatures() {
    CpuFeatures f;
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return f;
    const bool osxsave = ecx & (1u << 27), avx = ecx & (1u << 28);
    // XGETBV faults unless the OSXSAVE bit is set, so XCR0 is read only behind this test.
    if (osxsave && avx) {
        unsigned xcr0, xcr0High;
        __asm__ volatile("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
        f.osSavesYmm = (xcr0 & 0x06) == 0x06;
        // Bits 5 to 7 are the AVX-512 state, needed on top of bits 1 and 2: an XCR0 of 0x07 passes
        // the test above and fails this one.
        f.osSavesZmm = (xcr0 & 0xE6) == 0xE6;
    }
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return f;
    f.avx2 = ebx & (1u << 5);
    f.bmi2 = ebx & (1u << 8);
    f.avx512f = ebx & (1u << 16);
    f.avx512dq = ebx & (1u << 17);
    f.avx512bw = ebx & (1u << 30);
    f.avx512vl = ebx & (1u << 31);
    f.avx512vbmi = ecx & (1u << 1);
#endif
    return f;
}

CpuTier HighestCpuTier() {
#if defined(KO_HAS_AVX512_TIER)
    constexpr bool withAvx512 = true;
#else
    constexpr bool withAvx512 = false;
#endif
    static const CpuTier highest = TierForFeatures(ReadCpuFeatures(), withAvx512);
    return highest;
}

bool CpuHasVbmi() {
    // Asks for the tier first, so VBMI is not reported on a build or system that cannot run the
    // AVX-512 loops.
    static const bool vbmi = HighestCpuTier() == CpuTier::Avx512 && ReadCpuFeatures().avx512vbmi;
    return vbmi;
}

const char *CpuTierName(CpuTier tier) {
    switch (tier) {
    case CpuTier::Avx2: return "avx2";
    case CpuTier::Avx512: return "avx512";
    default: return "baseline";
    }
}

// A null or unknown name leaves *tier as it was.
bool CpuTierNamed(const char *name, CpuTier *tier) {
    if (!name) return false;
    if (std::strcmp(name, "baseline") == 0 || std::strcmp(name, "sse2") == 0) *tier = CpuTier::Baseline;
    else if (std::strcmp(name, "avx2") == 0) *tier = CpuTier::Avx2;
    else if (std::strcmp(name, "avx512") == 0) *tier = CpuTier::Avx512;
    else return false;
    return true;
}

}  // namespace ko
