// The test programs' main: runs the pixel routines on the CPU tier that
// KO_CPU names and says which tier ran.
#include <gtest/gtest.h>

#include <cstdio>

#include "tier_choice.h"

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    kotest::ChooseCpuTierFromEnvironment();
    std::printf("CPU tier of the pixel routines: %s (the highest here: %s)\n", ko::CpuTierName(ko::ActiveCpuTier()),
                ko::CpuTierName(ko::HighestCpuTier()));
    std::fflush(stdout);
    return RUN_ALL_TESTS();
}
