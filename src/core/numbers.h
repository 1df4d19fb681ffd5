// Turning doubles into integers the way the effects define it.
#pragma once

#include <cmath>
#include <cstdint>

namespace ko {

// Truncation toward zero as a 64-bit integer; NaN and values beyond the
// 64-bit range give INT64_MIN (whose low 32 bits are 0), never undefined
// behaviour.
inline int64_t TruncateToInt64(double value) {
    if (!(value > -9223372036854775808.0 && value < 9223372036854775808.0)) return INT64_MIN;
    return static_cast<int64_t>(value);
}

}  // namespace ko

namespace ko {

// Truncation toward zero to a 32-bit integer as the SSE2 conversion does
// it: NaN and values beyond the 32-bit range give INT32_MIN.
inline int32_t TruncateToInt32OrMin(double value) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// a - b as two's-complement 32-bit arithmetic that wraps.
constexpr int32_t WrappingSubtract(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

constexpr int32_t ClampInt(int32_t value, int32_t low, int32_t high) {
    return value < low ? low : value > high ? high : value;
}

// A real parameter that is not a number acts as the lower bound.
inline double ClampReal(double value, double low, double high) {
    if (!(value >= low)) return low;
    return value > high ? high : value;
}

}  // namespace ko
