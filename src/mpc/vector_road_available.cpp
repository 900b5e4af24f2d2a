// Whether this processor and its operating system run the vector road. Alone in its object file
// so that a test build of the program can link its own definition ahead of the library's and keep
// every power off this road (tests/support/no_vector_road.cpp); nothing else is defined here.
//
// QUORVANEL_SCALAR_ROADS_ONLY, defined only in a test build (the CMake option of that name), makes
// the road report itself unavailable on any processor, so that the whole suite runs as on one
// without it. Every road that depends on a processor feature has its check in a file like this
// one, and every such check must honour that definition too.
#include "mpc/montgomery_vector.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(QUORVANEL_SCALAR_ROADS_ONLY)
#define MPC_VECTOR_ROAD 1
#include <cpuid.h>
#endif

namespace MPC {

#ifdef MPC_VECTOR_ROAD
namespace {

bool ProcessorHasRoad() {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  // OSXSAVE: the operating system manages the extended register state, so XGETBV may be asked.
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & (1U << 27)) == 0) return false;
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  constexpr unsigned kAvx512F = 1U << 16;
  constexpr unsigned kAvx512Ifma = 1U << 21;
  if ((ebx & kAvx512F) == 0 || (ebx & kAvx512Ifma) == 0) return false;
  unsigned low = 0;
  unsigned high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  // The state the operating system saves and restores: SSE, AVX, the opmask registers, the upper
  // halves of zmm0-15 and zmm16-31.
  constexpr unsigned kSaved = (1U << 1) | (1U << 2) | (1U << 5) | (1U << 6) | (1U << 7);
  return (low & kSaved) == kSaved;
}

}  // namespace
#endif

bool VectorRoadAvailable() {
#ifdef MPC_VECTOR_ROAD
  static const bool available = ProcessorHasRoad();
  return available;
#else
  return false;
#endif
}

}  // namespace MPC
