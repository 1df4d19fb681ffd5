// KO_CPU_CLONES before a function with a plain loop makes the compiler build
// it for AVX2 and AVX-512 as well as the baseline and pick one by the CPU at
// load time (an ifunc).  Only where the toolchain supports that: x86-64 ELF.
// Elsewhere the loop is vectorised for the baseline (SSE2) only; defining
// KO_NO_CPU_CLONES turns the clones off (ThreadSanitizer runs no ifunc).
#pragma once

#if defined(__x86_64__) && defined(__ELF__) && (defined(__GNUC__) || defined(__clang__)) && !defined(KO_NO_CPU_CLONES)
#define KO_CPU_CLONES __attribute__((target_clones("default", "avx2", "arch=x86-64-v4")))
#else
#define KO_CPU_CLONES
#endif

// x86-64 builds other than Windows also carry hand-written AVX-512 kernels,
// picked at run time with __builtin_cpu_supports.  Not on Windows: GCC
// doesn't align the stack there for 64-byte vectors.
#if defined(__x86_64__) && !defined(_WIN32) && defined(__GNUC__)
#define KO_AVX512_KERNELS 1
#include <immintrin.h>
#endif

// Around those kernels: GCC 12 warns about its own _mm512_undefined
// placeholders once they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#define KO_AVX512_WARNINGS_OFF                                 \
    _Pragma("GCC diagnostic push")                             \
    _Pragma("GCC diagnostic ignored \"-Wuninitialized\"")      \
    _Pragma("GCC diagnostic ignored \"-Wmaybe-uninitialized\"")
#define KO_AVX512_WARNINGS_ON _Pragma("GCC diagnostic pop")
#else
#define KO_AVX512_WARNINGS_OFF
#define KO_AVX512_WARNINGS_ON
#endif
