#include "vector_tier.h"

#include <cstdlib>
#include <cstring>

namespace kodevice {

bool UseAvx2() {
    static const bool use = [] {
        const char *wanted = std::getenv("KO_CPU");
        if (wanted && (std::strcmp(wanted, "baseline") == 0 || std::strcmp(wanted, "sse2") == 0)) return false;
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
    }();
    return use;
}

}  // namespace kodevice
