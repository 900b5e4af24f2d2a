// The vector Montgomery road: the powers of many blocks under one modulus, eight at a time in the
// eight 64-bit lanes of an AVX-512 register, with the 52-bit multiply-add instructions of IFMA.
//
// Layout: a number is cut into limbs of 52 bits, limb 0 the least significant, and a register
// holds the same limb of eight numbers, one per lane; a number of L limbs is L registers. All
// lanes share the modulus and the exponent, so they take the same squarings and multiplications
// in lockstep and one instruction does eight products. Two or four such sets run interleaved, so
// that the processor has other chains of products while one waits for its own.
// Representation: R = 2^(52 * L) with at least two bits to spare, so R >= 4n; a residue x is held
// as a number below 2n congruent to x * R mod n, and products of such numbers need no final
// subtraction.
//
// The road exists only on x86-64 built by GCC or Clang, and is taken only where the processor has
// AVX512F and AVX512IFMA and the operating system saves the opmask and 512-bit register state.
// Elsewhere VectorRoadAvailable and VectorSetUp return false and the caller keeps the scalar road.
// Nothing here allocates; like the rest of the module it halts through Shell::Halt on a
// violated precondition.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "mpc/mpc.h"

namespace MPC {

inline constexpr std::size_t kVectorLimbBits = 52;
// 14 limbs (726 bits with the two spare ones) hold any modulus of up to 43 words.
inline constexpr std::size_t kVectorMaxLimbs = 14;

// Whether this processor and operating system run the road; found out once, then remembered.
bool VectorRoadAvailable();

// Everything the road derives from one modulus: set up once, then only read; may be shared by
// threads.
struct VectorContext {
  // n, R^2 mod n (one product by it brings a number into the form) and R mod n (the form of 1),
  // in 52-bit limbs.
  std::array<std::uint64_t, kVectorMaxLimbs> modulus{};
  std::array<std::uint64_t, kVectorMaxLimbs> rSquared{};
  std::array<std::uint64_t, kVectorMaxLimbs> one{};
  std::uint64_t inverse = 0;  // -1 / n mod 2^52
  std::size_t limbs = 0;
};

// Prepares the road for an odd modulus above 1 of up to 14 limbs (726 bits); false, with the
// context left unusable, for any other modulus and where the road is not available. Given full
// groups (VectorGroupBlocks) it is faster than the scalar roads at every size it serves, the
// one-word road's included; in calls of few blocks it is not (bench_vector measures where).
bool VectorSetUp(VectorContext& context, std::span<const Word> modulus);

// The blocks a call raises at once under this context: 32 up to eight limbs, 16 above. A call of
// fewer costs nearly as much (eight blocks or fewer take one set, about half), so callers that
// can should hand the road its blocks in multiples of this. 0 for a context never set up.
std::size_t VectorGroupBlocks(const VectorContext& context);

// results[i] := bases[i] ^ exponent mod n for every i, with the results of
// MontgomeryPowerModBlocks: every result fully reduced and written with the output rule of
// MPNumber, an exponent of zero giving 1. Bases may have any length and value; results[i] may be
// the words of bases[i] itself. Halts on a context never set up, when the spans differ in length
// and when a result does not fit. Any count works; see VectorGroupBlocks.
void VectorPowerModBlocks(const VectorContext& context, std::span<const std::span<Word>> results,
                          std::span<const std::span<const Word>> bases,
                          std::span<const Word> exponent);

// The 52-bit multiply-add instructions a call spends on each set of eight blocks of a file under
// this context and exponent (bases below R, as blocks are): for benchmarks, to set the road's
// work against the processor's issue rate. 0 for a context never set up or a zero exponent.
std::uint64_t VectorMultiplyAdds(const VectorContext& context, std::span<const Word> exponent);

}  // namespace MPC
