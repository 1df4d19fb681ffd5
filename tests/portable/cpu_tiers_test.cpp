// The tier a CPU gets from its feature flags, over flag sets real and odd
// processors report, and the choice of tier a test program makes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cpu_tiers.h"
#include "pixel_routines.h"

namespace {

using ko::CpuFeatures;
using ko::CpuTier;

// Sets each flag that the tier rules in the table below look at, so a row only has to take away
// what its processor lacks.
CpuFeatures Avx512Cpu() {
    CpuFeatures f;
    f.avx2 = f.bmi2 = f.avx512f = f.avx512bw = f.avx512vl = f.avx512dq = true;
    f.osSavesYmm = f.osSavesZmm = true;
    return f;
}

TEST(CpuTiers, TierForFeatureFlags) {
    // One processor per row. `tier` is expected when the second argument of `TierForFeatures` is
    // true, `tierWithoutAvx512` when it is false.
    struct Case {
        const char *cpu;
        // A plain function pointer, so the row's lambda can't capture anything; it edits the full
        // flag set in place.
        void (*change)(CpuFeatures &);
        CpuTier tier, tierWithoutAvx512;
    };
    // Losing one of F, BW, VL, DQ or the saving of ZMM registers costs one tier and gives Avx2.
    // Losing AVX2, BMI2 or the saving of YMM registers gives Baseline, even with the AVX-512 flags
    // still set. The last rows assign `CpuFeatures{}` first and so build up from nothing.
    const Case cases[] = {
        {"AVX-512 F, BW, VL, DQ", [](CpuFeatures &) {}, CpuTier::Avx512, CpuTier::Avx2},
        {"AVX-512F without BW", [](CpuFeatures &f) { f.avx512bw = false; }, CpuTier::Avx2, CpuTier::Avx2},
        {"AVX-512F without VL", [](CpuFeatures &f) { f.avx512vl = false; }, CpuTier::Avx2, CpuTier::Avx2},
        {"AVX-512F without DQ", [](CpuFeatures &f) { f.avx512dq = false; }, CpuTier::Avx2, CpuTier::Avx2},
        {"BW, VL, DQ without F", [](CpuFeatures &f) { f.avx512f = false; }, CpuTier::Avx2, CpuTier::Avx2},
        {"AVX-512 the OS doesn't save", [](CpuFeatures &f) { f.osSavesZmm = false; }, CpuTier::Avx2, CpuTier::Avx2},
        {"AVX-512 without BMI2", [](CpuFeatures &f) { f.bmi2 = false; }, CpuTier::Baseline, CpuTier::Baseline},
        {"AVX-512 without AVX2", [](CpuFeatures &f) { f.avx2 = false; }, CpuTier::Baseline, CpuTier::Baseline},
        {"AVX the OS doesn't save",
         [](CpuFeatures &f) { f.osSavesYmm = f.osSavesZmm = false; }, CpuTier::Baseline, CpuTier::Baseline},
        {"AVX2 with BMI2 (Haswell)",
         [](CpuFeatures &f) { f.avx512f = f.avx512bw = f.avx512vl = f.avx512dq = f.osSavesZmm = false; },
         CpuTier::Avx2, CpuTier::Avx2},
        {"AVX2 without BMI2",
         [](CpuFeatures &f) { f = CpuFeatures{}, f.avx2 = f.osSavesYmm = true; }, CpuTier::Baseline, CpuTier::Baseline},
        {"BMI2 without AVX2",
         [](CpuFeatures &f) { f = CpuFeatures{}, f.bmi2 = f.osSavesYmm = true; }, CpuTier::Baseline, CpuTier::Baseline},
        {"SSE2 only (Nehalem)", [](CpuFeatures &f) { f = CpuFeatures{}; }, CpuTier::Baseline, CpuTier::Baseline},
    };
    for (const Case &c : cases) {
        // Built anew for each row, so that one row's change doesn't carry over into the next.
        CpuFeatures features = Avx512Cpu();
        c.change(features);
        EXPECT_EQ(ko::TierForFeatures(features, true), c.tier) << c.cpu;
        // Only the first row differs between the two calls: with false, its Avx512 becomes Avx2.
        EXPECT_EQ(ko::TierForFeatures(features, false), c.tierWithoutAvx512) << c.cpu << ", 32-bit build";
    }
}

TEST(CpuTiers, TierNames) {
    struct Case {
        const char *name;
        // Expected return value. Where it is false, the row's tier is not compared.
        bool known;
        CpuTier tier;
    };
    // Names are matched by exact case, so "AVX2" is unknown, as are the empty string and a null
    // pointer.
    const Case cases[] = {{"baseline", true, CpuTier::Baseline}, {"sse2", true, CpuTier::Baseline},
                          {"avx2", true, CpuTier::Avx2},         {"avx512", true, CpuTier::Avx512},
                          {"AVX2", false, CpuTier::Baseline},    {"", false, CpuTier::Baseline},
                          {nullptr, false, CpuTier::Baseline}};
    for (const Case &c : cases) {
        CpuTier tier = CpuTier::Baseline;
        // Streaming a null `const char *` is not allowed, hence the substitute text for the last
        // row.
        EXPECT_EQ(ko::CpuTierNamed(c.name, &tier), c.known) << (c.name ? c.name : "null");
        if (c.known) {
            EXPECT_EQ(tier, c.tier) << c.name;
            // "sse2" is a second name for Baseline, whose own name is "baseline", so it can't
            // survive the way there and back.
            if (c.name != std::string("sse2")) {
                EXPECT_STREQ(ko::CpuTierName(tier), c.name);
            }
        }
    }
}

// The detection on this CPU agrees with the compiler's own reading of it.
TEST(CpuTiers, ThisCpuAsTheCompilerSeesIt) {
    const CpuFeatures f = ko::ReadCpuFeatures();
    __builtin_cpu_init();
    // The compiler's answer already includes whether the OS saves the registers, so the raw flag
    // must be joined with `osSavesYmm` before comparing. BMI2 works on general registers and needs
    // no such flag.
    EXPECT_EQ(f.avx2 && f.osSavesYmm, __builtin_cpu_supports("avx2") != 0);
    EXPECT_EQ(f.bmi2, __builtin_cpu_supports("bmi2") != 0);
    EXPECT_EQ(f.avx512bw && f.osSavesZmm, __builtin_cpu_supports("avx512bw") != 0);
}

}  // namespace

// Which table each tier's question gets, with the VBMI step allowed and not.
// Emulated CPUs cannot show it (qemu has no AVX-512), so it is asked of the
// tables themselves.
TEST(CpuTiers, TheVbmiStepOnlyWhereAllowedAndPresent) {
    ko::PixelRoutines plain{}, withVbmi{};
    ko::InitPixelRoutines(plain, CpuTier::Avx512, false);
    ko::InitPixelRoutines(withVbmi, CpuTier::Avx512, true);
#if defined(KO_HAS_AVX512_TIER)
    EXPECT_NE(plain.applyChannelTable, withVbmi.applyChannelTable) << "the VBMI step overrides the table lookup";
    EXPECT_NE(plain.roundDownToStep, withVbmi.roundDownToStep);
#endif
    // Comparing bytes covers new table entries by itself, but suits only a table without padding.
    const auto same = [](const ko::PixelRoutines &a, const ko::PixelRoutines &b) {
        return std::memcmp(&a, &b, sizeof a) == 0;
    };
    // `AllowVbmi` changes what `RoutinesOf` hands out afterwards, so each comparison must follow
    // its own call.
    EXPECT_FALSE(ko::AllowVbmi(false));
    EXPECT_TRUE(same(ko::RoutinesOf(CpuTier::Avx512), plain));
    // The return value tells whether the step is in use, which takes both the permission and a CPU
    // that has VBMI.
    const bool taken = ko::AllowVbmi(true);
    EXPECT_EQ(taken, ko::CpuHasVbmi());
    EXPECT_TRUE(same(ko::RoutinesOf(CpuTier::Avx512), taken ? withVbmi : plain));
    // Below AVX-512 the step never applies.
    for (CpuTier tier : {CpuTier::Baseline, CpuTier::Avx2}) {
        // The step is still allowed here; the expected table is built without it.
        ko::PixelRoutines expected{};
        ko::InitPixelRoutines(expected, tier, false);
        EXPECT_TRUE(same(ko::RoutinesOf(tier), expected)) << static_cast<int>(tier);
    }
}
