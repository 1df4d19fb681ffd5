// The portable tests' main: runs the pixel routines on the CPU tier that
// KO_CPU names (baseline, avx2, avx512; never above what this CPU offers)
// and says which tier ran.  The library itself reads no environment: the
// test program lowers the tier through the library's internal control.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "cpu_tiers.h"

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (const char *wanted = std::getenv("KO_CPU")) ko::LowerCpuTier(ko::CpuTierNamed(wanted));
    std::printf("CPU tier of the pixel routines: %s (the highest here: %s)\n", ko::CpuTierName(ko::ActiveCpuTier()),
                ko::CpuTierName(ko::HighestCpuTier()));
    std::fflush(stdout);
    return RUN_ALL_TESTS();
}
