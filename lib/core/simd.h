// Vector steps chosen at run time: a worker keeps its plain loop and, on a processor that has
// AVX2, lets a function built for AVX2 (MORVANE_AVX2 before it) take the bulk of its bytes first.
// Elsewhere (other processors, other compilers, or a build without the SSE2 steps, which every
// AVX2 step goes with) MORVANE_HAVE_AVX2 is 0 and only the plain loop is built. Setting
// MORVANE_NO_AVX2 in the environment (to anything) makes every worker take its plain loop even
// where AVX2 is there, so that the tests can run both on one machine.
#pragma once

#include <cstdlib>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__)) && \
    defined(__SSE2__)
#define MORVANE_HAVE_AVX2 1
#define MORVANE_AVX2 [[gnu::target("avx2")]]
#include <immintrin.h>
#else
#define MORVANE_HAVE_AVX2 0
#define MORVANE_AVX2
#endif

namespace morvane {

// True when the processor running us has AVX2 and MORVANE_NO_AVX2 is not set (asked once).
inline bool HaveAvx2() {
#if MORVANE_HAVE_AVX2
  static const bool have =
      __builtin_cpu_supports("avx2") && std::getenv("MORVANE_NO_AVX2") == nullptr;
  return have;
#else
  return false;
#endif
}

}  // namespace morvane
