// Small SSE2 helpers shared by the pixel routines (every build has SSE2: the
// 32-bit product is compiled with -msse2).
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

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

}  // namespace ko::sse2
#endif
