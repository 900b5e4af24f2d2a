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
#include "mpc/processor_features.h"
#endif

namespace MPC {

#ifdef MPC_VECTOR_ROAD
namespace {

bool ProcessorHasRoad() {
  constexpr unsigned kAvx512F = 1U << 16;     // leaf 7, EBX
  constexpr unsigned kAvx512Ifma = 1U << 21;  // leaf 7, EBX
  // The state the operating system saves and restores: SSE, AVX, the opmask registers, the upper
  // halves of zmm0-15 and zmm16-31.
  constexpr unsigned kSaved = (1U << 1) | (1U << 2) | (1U << 5) | (1U << 6) | (1U << 7);
  const ProcessorFeatures::Cpuid id = ProcessorFeatures::ReadCpuid();
  return (id.leaf7Ebx & kAvx512F) != 0 && (id.leaf7Ebx & kAvx512Ifma) != 0 &&
         ProcessorFeatures::SavesStates(id, kSaved);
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
