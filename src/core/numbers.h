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

// The low 32 bits of the truncated value, as a 32-bit signed integer.
inline int32_t TruncateToInt32(double value) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(TruncateToInt64(value))));
}

}  // namespace ko

namespace ko {

constexpr int32_t ClampInt(int32_t value, int32_t low, int32_t high) {
    return value < low ? low : value > high ? high : value;
}

// A real parameter that is not a number acts as the lower bound.
inline double ClampReal(double value, double low, double high) {
    if (!(value >= low)) return low;
    return value > high ? high : value;
}

}  // namespace ko
