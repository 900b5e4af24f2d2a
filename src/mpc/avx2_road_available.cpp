// Whether this processor and its operating system run the AVX2 road. Alone in its object file so
// that a test build of the program can link its own definition ahead of the library's and keep
// every power off that road (tests/support/no_avx2_road.cpp); nothing else is defined here. A build
// with QUORVANEL_SCALAR_ROADS_ONLY defined never takes it.
#include "mpc/montgomery_avx2.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(QUORVANEL_SCALAR_ROADS_ONLY)
#define MPC_AVX2_ROAD 1
#include <cpuid.h>
#endif

namespace MPC {

#ifdef MPC_AVX2_ROAD
namespace {

bool ProcessorHasRoad() {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  // AVX, and OSXSAVE: the operating system manages the extended register state, so XGETBV may be
  // asked.
  constexpr unsigned kOsXsave = 1U << 27;
  constexpr unsigned kAvx = 1U << 28;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & (kOsXsave | kAvx)) != (kOsXsave | kAvx)) {
    return false;
  }
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  constexpr unsigned kAvx2 = 1U << 5;
  if ((ebx & kAvx2) == 0) return false;
  unsigned low = 0;
  unsigned high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  // The state the operating system saves and restores: SSE and the upper halves of ymm0-15.
  constexpr unsigned kSaved = (1U << 1) | (1U << 2);
  return (low & kSaved) == kSaved;
}

}  // namespace
#endif

bool Avx2RoadAvailable() {
#ifdef MPC_AVX2_ROAD
  static const bool available = ProcessorHasRoad();
  return available;
#else
  return false;
#endif
}

}  // namespace MPC
