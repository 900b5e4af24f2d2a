// What an x86-64 processor says of itself and what its operating system saves of the register
// state, for the checks of the roads that need a processor feature (vector_road_available.cpp,
// avx2_road_available.cpp). Only for GCC and Clang on x86-64, where those checks include it.
#pragma once

#include <cpuid.h>

namespace MPC::ProcessorFeatures {

// Leaf 1's ECX and leaf 7's EBX; 0 for a leaf the processor lacks.
struct Cpuid {
  unsigned leaf1Ecx = 0;
  unsigned leaf7Ebx = 0;
};

inline Cpuid ReadCpuid() {
  Cpuid id;
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0) id.leaf1Ecx = ecx;
  if (__get_cpuid_max(0, nullptr) >= 7) {
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    id.leaf7Ebx = ebx;
  }
  return id;
}

// Whether the operating system saves and restores every register state in `states` (bits of
// XCR0). XGETBV may be asked only where it manages the extended state (OSXSAVE).
inline bool SavesStates(const Cpuid& id, unsigned states) {
  constexpr unsigned kOsXsave = 1U << 27;
  if ((id.leaf1Ecx & kOsXsave) == 0) return false;
  unsigned low = 0;
  unsigned high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (low & states) == states;
}

}  // namespace MPC::ProcessorFeatures
