// The AVX2 Montgomery road: the powers of many blocks under one modulus, four at a time in the
// four 64-bit lanes of an AVX2 register, for processors without the vector road's AVX-512.
//
// Layout: a number is cut into limbs of 29 bits, limb 0 the least significant, and a register
// holds the same limb of four numbers, one per lane; a number of L limbs is L registers. AVX2 has
// no multiply-add, but its 32 x 32-bit products come whole in 64 bits: a product of two limbs is
// below 2^58, and a column of a Montgomery product takes at most 2 L of them (48 for the longest
// modulus) and the carry from the column below, so it stays below 2^64 and is carried once, at
// its end. All lanes share the modulus and the exponent, so they take the same
// squarings and multiplications in lockstep; up to 15 limbs two or four such sets share a call
// (Avx2Sets), so that the processor has other products while one set waits on its chain of
// reduction steps.
// Representation: R = 2^(29 * L) with at least two bits to spare, so R >= 4n; a residue x is held
// as a number below 2n congruent to x * R mod n, and products of such numbers need no final
// subtraction.
//
// The road exists only on x86-64 built by GCC or Clang, and is taken only where the processor has
// AVX2 and the operating system saves the 256-bit register state. Elsewhere Avx2RoadAvailable and
// Avx2SetUp return false and the caller keeps the scalar roads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "mpc/mpc.h"

namespace MPC {

inline constexpr std::size_t kAvx2LimbBits = 29;
// 24 limbs (694 bits with the two spare ones) hold any modulus of up to 43 words.
inline constexpr std::size_t kAvx2MaxLimbs = 24;

// Whether this processor and operating system run the road; found out once, then remembered.
bool Avx2RoadAvailable();

// Everything the road derives from one modulus: set up once, then only read; may be shared by
// threads.
struct Avx2Context {
  // n and R^2 mod n (one product by it brings a number into the form), in 29-bit limbs.
  std::array<std::uint32_t, kAvx2MaxLimbs> modulus{};
  std::array<std::uint32_t, kAvx2MaxLimbs> rSquared{};
  std::uint32_t inverse = 0;  // -1 / n mod 2^29
  std::size_t limbs = 0;
};

// Prepares the road for an odd modulus above 1 of up to 24 limbs (692 bits); false, with the
// context left unusable, for any other modulus and where the road is not available.
bool Avx2SetUp(Avx2Context& context, std::span<const Word> modulus);

// The sets of four lanes that share each kernel call at L limbs. While one set's chain of quotient
// digits waits, the others' products fill the processor; the more limbs, the less a set waits and
// the more code each set costs. Measured on an AMD EPYC (AVX2 road forced), ns per set of four for
// a squaring or product, with one, two and four sets a call: 3 limbs (20 digits) 19.5, 10.0, 5.8;
// 6 limbs (50 digits) 36.7, 19.4, 16.0; 8 limbs 51.5, 29.4, 26.2; 12 limbs (100 digits) 74, 52, 57
// (four sets' code no longer stays in the processor's caches). With one set's kernel compacted
// (from 16 limbs), two sets still took 0.86 to 0.88 of its time at 13 and 15 limbs, 1.06 at 18.
constexpr std::size_t Avx2Sets(std::size_t limbs) { return limbs <= 8 ? 4 : limbs <= 15 ? 2 : 1; }

// The blocks a call raises at once under this context: four for each of its sets, so 16, 8 or 4.
// 0 for a context never set up.
std::size_t Avx2GroupBlocks(const Avx2Context& context);

}  // namespace MPC
