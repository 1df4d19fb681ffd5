// The pixel routines that have a copy per CPU tier, and the one table that
// says which copy each tier runs.  A routine's body is written once (an
// always-inline function beside the routine); KO_KERNEL_ON_EVERY_TIER builds
// it for each tier's instruction set, where the compiler vectorises the
// plain loops for that set.  A tier may instead take a hand-written kernel
// (see kernels.cpp).  Every copy gives the same pixels.
#pragma once

#include <cstdint>

#include "adjust_routines.h"
#include "blend_routines.h"
#include "colour_mix.h"
#include "cpu_tiers.h"
#include "filter_routines.h"
#include "light_routines.h"
#include "rotation_routines.h"

namespace ko {

struct Kernels {
    // Tonal adjustments (src/adjust/routines.cpp) and the colour mix.
    void (*addOffsets)(Pixels, ChannelOffsets);
    void (*distanceFromLevel)(Pixels, int32_t level);
    void (*invertChannels)(Pixels);
    void (*mixWithGrey)(Pixels, int32_t saturation);
    void (*roundDownToStep)(Pixels, int32_t step);
    void (*applyChannelTable)(Pixels, const uint8_t table[256]);
    void (*replaceExact)(Pixels, Replacement);
    void (*replaceWithin)(Pixels, Replacement, int32_t tolerance);
    void (*mixWithColour)(Pixels, ColourMix);
    // Neighbourhood filters (src/filters).
    void (*blurInScanOrder)(Pixels);
    void (*antiAliasLayerIntoBackground)(Pixels background, Pixels layer);
    void (*embossInPlace)(Pixels, double depth, ReliefSign sign);
    void (*reliefInPlace)(Pixels, int32_t width, int32_t height);
    void (*mosaicInPlace)(Pixels, int32_t blockSize);
    // Compositing (src/compose).
    void (*keyOutLayer)(Pixels background, Pixels layer, COLORREF keyColor);
    void (*blendKeyIntoBackground)(Pixels background, Pixels layer, COLORREF keyColor, int32_t transparency);
    void (*blendLayerOverBackground)(Pixels background, Pixels layer, int32_t alpha, COLORREF keyColor);
    void (*rotateLayerIntoBackground)(Pixels background, Pixels layer, const Rotation &rotation);
    // Overlays (src/overlay).
    void (*castLight)(Pixels square, const SpotLight &light, int32_t largestWalkedRadius);
};

// The tier the routines run on: the highest, unless lowered.
CpuTier ActiveCpuTier();

// Runs the routines on `tier`, never above the highest; returns the tier now
// active.  For tests and benchmarks: the library itself never calls it.
CpuTier LowerCpuTier(CpuTier tier);

// The table of a tier, and of the active tier.
const Kernels &KernelsOf(CpuTier tier);
inline const Kernels &ActiveKernels() { return KernelsOf(ActiveCpuTier()); }

// The tier copies, one namespace per tier, with the routines' own names.
#define KO_KERNEL_DECLARATIONS                                                                          \
    void AddOffsets(Pixels, ChannelOffsets);                                                            \
    void DistanceFromLevel(Pixels, int32_t);                                                            \
    void InvertChannels(Pixels);                                                                        \
    void MixWithGrey(Pixels, int32_t);                                                                  \
    void RoundDownToStep(Pixels, int32_t);                                                              \
    void ApplyChannelTable(Pixels, const uint8_t[256]);                                                 \
    void ReplaceExact(Pixels, Replacement);                                                             \
    void ReplaceWithin(Pixels, Replacement, int32_t);                                                   \
    void MixWithColour(Pixels, ColourMix);                                                              \
    void BlurInScanOrder(Pixels);                                                                       \
    void AntiAliasLayerIntoBackground(Pixels, Pixels);                                                  \
    void EmbossInPlace(Pixels, double, ReliefSign);                                                     \
    void ReliefInPlace(Pixels, int32_t, int32_t);                                                       \
    void MosaicInPlace(Pixels, int32_t);                                                                \
    void KeyOutLayer(Pixels, Pixels, COLORREF);                                                         \
    void BlendKeyIntoBackground(Pixels, Pixels, COLORREF, int32_t);                                     \
    void BlendLayerOverBackground(Pixels, Pixels, int32_t, COLORREF);                                   \
    void RotateLayerIntoBackground(Pixels, Pixels, const Rotation &);                                   \
    void CastLight(Pixels, const SpotLight &, int32_t);

namespace baseline {
KO_KERNEL_DECLARATIONS
}
namespace avx2 {
KO_KERNEL_DECLARATIONS
}
#if defined(KO_HAS_AVX512_TIER)
namespace avx512 {
KO_KERNEL_DECLARATIONS
}
#define KO_AVX512_COPY(...) __VA_ARGS__
#else
#define KO_AVX512_COPY(...)
#endif
#undef KO_KERNEL_DECLARATIONS

// Defines baseline::name and avx2::name as `body` built for each tier.  Used
// inside namespace ko.
#define KO_KERNEL_ON_LOWER_TIERS(name, body, params, args)                  \
    namespace baseline {                                                    \
    void name params { body args; }                                         \
    }                                                                       \
    namespace avx2 {                                                        \
    KO_TIER_AVX2 void name params { body args; }                            \
    }

// The same and avx512::name (64-bit) too.
#define KO_KERNEL_ON_EVERY_TIER(name, body, params, args) \
    KO_KERNEL_ON_LOWER_TIERS(name, body, params, args)    \
    KO_AVX512_COPY(namespace avx512 { KO_TIER_AVX512 void name params { body args; } })

// The same from a body that is a template on the tier, for routines with a
// hand-written loop for some tiers.  The lower tiers alone serve routines
// whose AVX-512 copy is written out beside them.
#define KO_KERNEL_ON_LOWER_TIERS_BY_TIER(name, body, params, args)                      \
    namespace baseline {                                                                \
    void name params { body<CpuTier::Baseline> args; }                                  \
    }                                                                                   \
    namespace avx2 {                                                                    \
    KO_TIER_AVX2 void name params { body<CpuTier::Avx2> args; }                         \
    }

#define KO_KERNEL_ON_EVERY_TIER_BY_TIER(name, body, params, args) \
    KO_KERNEL_ON_LOWER_TIERS_BY_TIER(name, body, params, args)    \
    KO_AVX512_COPY(namespace avx512 { KO_TIER_AVX512 void name params { body<CpuTier::Avx512> args; } })

}  // namespace ko
