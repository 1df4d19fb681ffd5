// The pixel routines that have a copy per CPU tier and the one table that
// says which copy runs.  Each routine's signature is written once, as
// KO_ROUTINE_Name beside its description in its group's header; from it
// come the table's entries, the routine itself (which runs the active
// tier's copy) and each tier's copy.
//
// A group's routines are written once, in its *.simd.h file, and built once
// per tier in a translation unit of its own compiled for that tier's
// instruction set, inside the tier's namespace (pixel_routines.cmake makes
// those units).  So a copy is the one body vectorised by the compiler for
// its set, with hand-written loops in `#if defined(__AVX2__)` and
// `__AVX512BW__` sections where those are faster; helpers never mix sets.
// Every copy gives the same pixels.  What each tier overrides is said in
// one place: InitPixelRoutines in pixel_routines.cpp.
#pragma once

#include <cstdint>

#include "adjust_routines.h"
#include "blend_routines.h"
#include "colour_mix.h"
#include "cpu_tiers.h"
#include "filter_routines.h"
#include "light_routines.h"
#include "rotation_routines.h"

// Every routine with tier copies: its table entry and its name.
#define KO_PIXEL_ROUTINES(X)                                                                     \
    X(addOffsets, AddOffsets)                                                                    \
    X(distanceFromLevel, DistanceFromLevel)                                                      \
    X(invertChannels, InvertChannels)                                                            \
    X(mixWithGrey, MixWithGrey)                                                                  \
    X(roundDownToStep, RoundDownToStep)                                                          \
    X(applyChannelTable, ApplyChannelTable)                                                      \
    X(replaceExact, ReplaceExact)                                                                \
    X(replaceWithin, ReplaceWithin)                                                              \
    X(mixWithColour, MixWithColour)                                                              \
    X(blurInScanOrder, BlurInScanOrder)                                                          \
    X(antiAliasLayerIntoBackground, AntiAliasLayerIntoBackground)                                \
    X(embossInPlace, EmbossInPlace)                                                              \
    X(reliefInPlace, ReliefInPlace)                                                              \
    X(mosaicInPlace, MosaicInPlace)                                                              \
    X(keyOutLayer, KeyOutLayer)                                                                  \
    X(blendKeyIntoBackground, BlendKeyIntoBackground)                                            \
    X(blendLayerOverBackground, BlendLayerOverBackground)                                        \
    X(rotateLayerIntoBackground, RotateLayerIntoBackground)                                      \
    X(castLight, CastLight)

// A routine's parameter list and the arguments that pass them on.
#define KO_ROUTINE_APPLY(macro, ...) macro(__VA_ARGS__)
#define KO_ROUTINE_FIRST(params, args) params
#define KO_ROUTINE_SECOND(params, args) args
#define KO_PARAMS(Name) KO_ROUTINE_APPLY(KO_ROUTINE_FIRST, KO_ROUTINE_##Name)
#define KO_ARGS(Name) KO_ROUTINE_APPLY(KO_ROUTINE_SECOND, KO_ROUTINE_##Name)

namespace ko {

#define KO_ROUTINE_ENTRY(field, Name) void(*field) KO_PARAMS(Name);
#define KO_ROUTINE_DECLARATION(field, Name) void Name KO_PARAMS(Name);

struct PixelRoutines {
    KO_PIXEL_ROUTINES(KO_ROUTINE_ENTRY)
};

// The routines themselves: each runs the active table's copy.
KO_PIXEL_ROUTINES(KO_ROUTINE_DECLARATION)
inline void CastLight(Pixels square, const SpotLight &light) { CastLight(square, light, kLargestWalkedRadius); }

// The copies of each tier, one namespace per tier, under the routines' own
// names.  VBMI's are the few whose AVX-512 form gains from its byte permutes.
namespace baseline {
KO_PIXEL_ROUTINES(KO_ROUTINE_DECLARATION)
}
namespace avx2 {
KO_PIXEL_ROUTINES(KO_ROUTINE_DECLARATION)
}
#if defined(KO_HAS_AVX512_TIER)
namespace avx512 {
KO_PIXEL_ROUTINES(KO_ROUTINE_DECLARATION)
}
namespace avx512vbmi {
void ApplyChannelTable KO_PARAMS(ApplyChannelTable);
void RoundDownToStep KO_PARAMS(RoundDownToStep);
}
#endif

// Fills `routines` for `tier`: the baseline copies, then what each higher
// tier up to `tier` overrides; `vbmi` adds the VBMI step on AVX-512.
void InitPixelRoutines(PixelRoutines &routines, CpuTier tier, bool vbmi);

// The tier the routines run on: the highest, unless lowered.
CpuTier ActiveCpuTier();

// Runs the routines on `tier`, never above the highest; returns the tier now
// active.  For tests and benchmarks: the library itself never calls it.
CpuTier LowerCpuTier(CpuTier tier);

// Whether the AVX-512 tier takes its VBMI step: where the CPU has VBMI,
// unless a test or benchmark turns it off.  Returns whether it does now.
bool AllowVbmi(bool allowed);

// The table of a tier (with the VBMI step as allowed), and of the active tier.
const PixelRoutines &RoutinesOf(CpuTier tier);
inline const PixelRoutines &ActiveRoutines() { return RoutinesOf(ActiveCpuTier()); }

// Defines the copy of routine Name of the tier being built (see
// pixel_routines.cmake) as a call of `body`.
#define KO_ROUTINE_FROM(Name, body) \
    void Name KO_PARAMS(Name) { body KO_ARGS(Name); }

}  // namespace ko
