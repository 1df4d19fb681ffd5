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
