// Whether this processor and its operating system run the AVX2 road. Alone in its object file so
// that a test build of the program can link its own definition ahead of the library's and keep
// every power off that road (tests/support/no_avx2_road.cpp); nothing else is defined here. A build
// with QUORVANEL_SCALAR_ROADS_ONLY defined never takes it.
#include "mpc/montgomery_avx2.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(QUORVANEL_SCALAR_ROADS_ONLY)
#define MPC_AVX2_ROAD 1
#include "mpc/processor_features.h"
#endif

namespace MPC {

#ifdef MPC_AVX2_ROAD
namespace {

bool ProcessorHasRoad() {
  constexpr unsigned kAvx = 1U << 28;  // leaf 1, ECX
  constexpr unsigned kAvx2 = 1U << 5;  // leaf 7, EBX
  // The state the operating system saves and restores: SSE and the upper halves of ymm0-15.
  constexpr unsigned kSaved = (1U << 1) | (1U << 2);
  const ProcessorFeatures::Cpuid id = ProcessorFeatures::ReadCpuid();
  return (id.leaf1Ecx & kAvx) != 0 && (id.leaf7Ebx & kAvx2) != 0 &&
         ProcessorFeatures::SavesStates(id, kSaved);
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
