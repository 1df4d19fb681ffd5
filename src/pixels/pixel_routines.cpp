// Which copy of each pixel routine every CPU tier runs.  A tier's copies
// are the routine's one body built for its instruction set; the AVX-512
// tier also has hand-written kernels where the compiler does not find the
// vector form by itself (the grey mix with byte shuffles, 256-entry tables
// with VBMI permutes, the rotation with gathers).
#include "pixel_routines.h"

#include <atomic>

namespace ko {
namespace {

#define KO_TIER_TABLE(tier)                                                                                   \
    Kernels {                                                                                                 \
        tier::AddOffsets, tier::DistanceFromLevel, tier::InvertChannels, tier::MixWithGrey,                  \
            tier::RoundDownToStep, tier::ApplyChannelTable, tier::ReplaceExact, tier::ReplaceWithin,          \
            tier::MixWithColour, tier::BlurInScanOrder, tier::AntiAliasLayerIntoBackground, tier::EmbossInPlace, \
            tier::ReliefInPlace, tier::MosaicInPlace, tier::KeyOutLayer, tier::BlendKeyIntoBackground,         \
            tier::BlendLayerOverBackground, tier::RotateLayerIntoBackground, tier::CastLight  \
    }

const Kernels kTiers[kCpuTierCount] = {
    KO_TIER_TABLE(baseline),
    KO_TIER_TABLE(avx2),
#if defined(KO_HAS_AVX512_TIER)
    KO_TIER_TABLE(avx512),
#else
    KO_TIER_TABLE(avx2),  // never chosen: the 32-bit build stops at AVX2
#endif
};

}  // namespace

namespace {

// -1 until the first question; then the active tier.  Written once by
// detection (every thread computes the same value) or by a test lowering it.
std::atomic<int> activeTier{-1};

}  // namespace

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

const Kernels &KernelsOf(CpuTier tier) { return kTiers[static_cast<int>(tier)]; }

}  // namespace ko
