#pragma once

// Which vector instructions this processor offers, for the few hot loops that have a wider form.
namespace fp {

inline bool CpuHasAvx2() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}

}  // namespace fp

#if defined(__GNUC__) && defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#define FP_HAVE_AVX2_PATH 1
#include <immintrin.h>
#define FP_TARGET_AVX2 __attribute__((target("avx2")))
#endif
