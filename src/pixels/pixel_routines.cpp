// Which copy of each pixel routine every CPU tier runs, filled level by
// level: the baseline copies first, then each level's overrides by name.
#include "pixel_routines.h"

#include <atomic>

namespace ko {

void InitPixelRoutines(PixelRoutines &r, CpuTier tier, bool vbmi) {
    // The reference bodies built for SSE2: the compiler vectorises their
    // plain loops, and a few have hand-written SSE2 loops.
#define KO_BASELINE_COPY(field, Name) r.field = baseline::Name;
    KO_PIXEL_ROUTINES(KO_BASELINE_COPY)
#undef KO_BASELINE_COPY
    if (tier < CpuTier::Avx2) return;

    // AVX2 improves every routine: 256-bit vectors of the same bodies, and
    // hand-written loops for the blur's wavefront of sixteen rows, the
    // emboss, the keyed blends, the rotation and the light's shades.
    r.addOffsets = avx2::AddOffsets;
    r.distanceFromLevel = avx2::DistanceFromLevel;
    r.invertChannels = avx2::InvertChannels;
    r.mixWithGrey = avx2::MixWithGrey;
    r.roundDownToStep = avx2::RoundDownToStep;
    r.applyChannelTable = avx2::ApplyChannelTable;
    r.replaceExact = avx2::ReplaceExact;
    r.replaceWithin = avx2::ReplaceWithin;
    r.mixWithColour = avx2::MixWithColour;
    r.blurInScanOrder = avx2::BlurInScanOrder;
    r.antiAliasLayerIntoBackground = avx2::AntiAliasLayerIntoBackground;
    r.embossInPlace = avx2::EmbossInPlace;
    r.reliefInPlace = avx2::ReliefInPlace;
    r.mosaicInPlace = avx2::MosaicInPlace;
    r.keyOutLayer = avx2::KeyOutLayer;
    r.blendKeyIntoBackground = avx2::BlendKeyIntoBackground;
    r.blendLayerOverBackground = avx2::BlendLayerOverBackground;
    r.rotateLayerIntoBackground = avx2::RotateLayerIntoBackground;
    r.castLight = avx2::CastLight;
    if (tier < CpuTier::Avx512) return;

#if defined(KO_HAS_AVX512_TIER)
    // AVX-512 improves the routines whose bodies gain from 512-bit vectors
    // and masks, and has hand-written loops for the grey mix (byte
    // shuffles) and the rotation (gathers).  The blur keeps the AVX2
    // wavefront's sixteen rows, built for AVX-512.
    r.addOffsets = avx512::AddOffsets;
    r.distanceFromLevel = avx512::DistanceFromLevel;
    r.invertChannels = avx512::InvertChannels;
    r.mixWithGrey = avx512::MixWithGrey;
    r.roundDownToStep = avx512::RoundDownToStep;
    r.applyChannelTable = avx512::ApplyChannelTable;
    r.replaceExact = avx512::ReplaceExact;
    r.replaceWithin = avx512::ReplaceWithin;
    r.mixWithColour = avx512::MixWithColour;
    r.blurInScanOrder = avx512::BlurInScanOrder;
    r.antiAliasLayerIntoBackground = avx512::AntiAliasLayerIntoBackground;
    r.embossInPlace = avx512::EmbossInPlace;
    r.reliefInPlace = avx512::ReliefInPlace;
    r.mosaicInPlace = avx512::MosaicInPlace;
    r.keyOutLayer = avx512::KeyOutLayer;
    r.blendKeyIntoBackground = avx512::BlendKeyIntoBackground;
    r.blendLayerOverBackground = avx512::BlendLayerOverBackground;
    r.rotateLayerIntoBackground = avx512::RotateLayerIntoBackground;
    r.castLight = avx512::CastLight;
    if (!vbmi) return;

    // VBMI's byte permutes look a whole 256-entry table up in registers,
    // so a table is the fastest form of any routine mapping each channel
    // alone.
    r.applyChannelTable = avx512vbmi::ApplyChannelTable;
    r.roundDownToStep = avx512vbmi::RoundDownToStep;
#else
    (void)vbmi;
#endif
}

namespace {

// -1 until the first question; then the active tier.  Written once by
// detection (every thread computes the same value) or by a test lowering it.
std::atomic<int> activeTier{-1};
// Whether the VBMI step may be taken (where the CPU has VBMI).
std::atomic<bool> vbmiAllowed{true};

// Each tier's table, and the AVX-512 tier's with its VBMI step.
struct Tables {
    PixelRoutines tiers[kCpuTierCount];
    PixelRoutines avx512WithVbmi;
};
const Tables &TheTables() {
    static const Tables tables = [] {
        Tables t;
        for (int tier = 0; tier < kCpuTierCount; ++tier) InitPixelRoutines(t.tiers[tier], static_cast<CpuTier>(tier), false);
        InitPixelRoutines(t.avx512WithVbmi, CpuTier::Avx512, true);
        return t;
    }();
    return tables;
}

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

bool AllowVbmi(bool allowed) {
    vbmiAllowed.store(allowed, std::memory_order_relaxed);
    return allowed && CpuHasVbmi();
}

const PixelRoutines &RoutinesOf(CpuTier tier) {
    const Tables &tables = TheTables();
    if (tier == CpuTier::Avx512 && vbmiAllowed.load(std::memory_order_relaxed) && CpuHasVbmi())
        return tables.avx512WithVbmi;
    return tables.tiers[static_cast<int>(tier)];
}

// The routines themselves run the active tier's copies.
#define KO_ROUTINE_ON_ACTIVE_TIER(field, Name) \
    void Name KO_PARAMS(Name) { ActiveRoutines().field KO_ARGS(Name); }
KO_PIXEL_ROUTINES(KO_ROUTINE_ON_ACTIVE_TIER)
#undef KO_ROUTINE_ON_ACTIVE_TIER

}  // namespace ko
