// Test and benchmark programs run the pixel routines on the CPU tier that
// KO_CPU names (baseline, avx2, avx512; never above what this CPU offers),
// and natively the device layer's loops on the matching vector width.  The
// libraries read no environment themselves.  A program whose tier did not
// take, or that is given a name no tier has, stops at once: a run on the
// wrong tier must not pass for a run on the one it asked for.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "cpu_tiers.h"
#include "pixel_routines.h"
#if !defined(_WIN32)
#include "kodevice.h"
#endif

namespace kotest {

// The tier a variable names; a name no tier has stops the program.
inline ko::CpuTier TierNamedBy(const char *variable, const char *name) {
    ko::CpuTier tier;
    if (!ko::CpuTierNamed(name, &tier)) {
        std::fprintf(stderr, "%s=%s names no tier: baseline (or sse2), avx2, avx512\n", variable, name);
        std::exit(2);
    }
    return tier;
}

// KO_CPU_HIGHEST, set where the tests run on an emulated CPU model, is the
// tier detection must find there.
inline void ChooseCpuTierFromEnvironment() {
    if (const char *highest = std::getenv("KO_CPU_HIGHEST")) {
        if (ko::HighestCpuTier() != TierNamedBy("KO_CPU_HIGHEST", highest)) {
            std::fprintf(stderr, "this CPU's highest tier is %s, expected %s\n", ko::CpuTierName(ko::HighestCpuTier()),
                         highest);
            std::exit(1);
        }
#if !defined(_WIN32)
        if (!KoDeviceUsesAvx2() != (ko::HighestCpuTier() == ko::CpuTier::Baseline)) {
            std::fprintf(stderr, "the device layer's loops don't match this CPU's highest tier, %s\n", highest);
            std::exit(1);
        }
#endif
    }
    const char *wanted = std::getenv("KO_CPU");
    if (!wanted) return;
    const ko::CpuTier tier = TierNamedBy("KO_CPU", wanted);
    const ko::CpuTier highest = ko::HighestCpuTier();
    const ko::CpuTier expected = static_cast<int>(tier) < static_cast<int>(highest) ? tier : highest;
    ko::LowerCpuTier(tier);
    bool took = ko::ActiveCpuTier() == expected && &ko::ActiveRoutines() == &ko::RoutinesOf(expected);
#if !defined(_WIN32)
    const BOOL avx2Loops = expected != ko::CpuTier::Baseline;
    KoDeviceLimitToSse2(!avx2Loops);
    took = took && KoDeviceUsesAvx2() == avx2Loops;
#endif
    if (!took) {
        std::fprintf(stderr, "KO_CPU=%s: asked for %s, running %s\n", wanted, ko::CpuTierName(expected),
                     ko::CpuTierName(ko::ActiveCpuTier()));
        std::exit(1);
    }
}

}  // namespace kotest
