// Montgomery arithmetic in one full 64-bit word, for odd moduli of 2 to 64 bits: the road of the
// smallest keys, where the 61-bit limbs of the general engine would need two limbs from 60 bits up.
//
// Layout: R = 2^64. A residue x is held as the word x * R mod n, always fully reduced (below n).
// A product t of two such words is below n * R, and the reduction subtracts the multiple m * n
// whose low word equals t's, so the difference is (t's high word - m * n's high word) * R, which
// lies between -n * R and n * R: one conditional addition of n, and no carry out of 128 bits, for
// any n below 2^64.
#pragma once

#include <cstdint>
#include <span>

#include "mpc/mpc.h"

namespace MPC {

// Set up once, then only read; may be shared by threads.
struct MontgomeryWordContext {
  std::uint64_t modulus = 0;
  std::uint64_t inverse = 0;   // 1 / n mod 2^64
  std::uint64_t rSquared = 0;  // R^2 mod n: one product brings a word into the form
};

// False, with nothing set, for a modulus that is even, 1, or longer than 64 bits.
bool MontgomeryWordSetUp(MontgomeryWordContext& context, std::span<const Word> modulus);

}  // namespace MPC
