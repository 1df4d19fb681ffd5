// Small SSE2 helpers shared by the pixel routines (every build has SSE2: the
// 32-bit product is compiled with -msse2).
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

namespace ko::sse2 {

inline __m128i Load(const uint8_t *pixel) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(pixel)); }
inline void Store(uint8_t *pixel, __m128i value) { _mm_storeu_si128(reinterpret_cast<__m128i *>(pixel), value); }

// Four 16-bit lanes per pixel, one per byte (blue, green, red, fourth), for
// two pixels.
inline __m128i LaneConstants(int32_t blue, int32_t green, int32_t red, int32_t fourth) {
    return _mm_setr_epi16(static_cast<short>(blue), static_cast<short>(green), static_cast<short>(red),
                          static_cast<short>(fourth), static_cast<short>(blue), static_cast<short>(green),
                          static_cast<short>(red), static_cast<short>(fourth));
}

// Streaming loops over whole pictures fetch this far ahead themselves: a
// loop with many instructions per byte keeps too few lines in flight for
// the hardware prefetchers to hide memory on their own.  A hint only, so it
// may point past the picture.  Always inlined: GCC takes a call to it for
// one without effect and drops it.
constexpr uintptr_t kPrefetchBytes = 1024;
[[gnu::always_inline]] inline void PrefetchAhead(const void *pixel) {
    _mm_prefetch(reinterpret_cast<const char *>(reinterpret_cast<uintptr_t>(pixel) + kPrefetchBytes), _MM_HINT_T0);
}

}  // namespace ko::sse2
#endif
