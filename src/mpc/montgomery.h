// Montgomery arithmetic for odd moduli of up to a KeyNumber's words: the engine of the fast roads
// to modular powers (power_mod.h), and of the primality test, which works on values in the form.
//
// Layout: a MontgomeryValue holds a number in limbs of 61 bits, each in the low bits of a 64-bit
// word, limb 0 the least significant: the number is the sum of limb[i] * 2^(61 * i). Short limbs
// let a column of products and its carries add up in 128 bits, and let a doubled limb still be
// multiplied without overflow. A context covers the `limbs` limbs its modulus needs (1 to 12);
// the limbs above them take no part.
// Representation: R = 2^(61 * limbs) with at least two bits to spare, so R >= 4n. The residue x is
// held as a number below 2n that is congruent to x * R mod n: products of such numbers need no
// final subtraction, but a residue has two possible values, so values are compared through
// MontgomeryIsOne, MontgomeryIsMinusOne or MontgomeryToWords, never limb by limb. A value means
// something only with the context it was made with.
//
// The arithmetic never allocates, keeps no state between calls and accepts spans of any length;
// like the rest of the module it halts through Shell::Halt on a violated precondition.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "mpc/key_size.h"
#include "mpc/mpc.h"

namespace MPC {

using Limb = std::uint64_t;

inline constexpr std::size_t kMontgomeryLimbBits = 61;
inline constexpr std::size_t kMontgomeryMaxLimbs = 12;
// The longest modulus: a whole KeyNumber, with the two bits to spare still within the limbs.
inline constexpr std::size_t kMontgomeryMaxWords = kKeyWords;
static_assert(16 * kMontgomeryMaxWords + 2 <= kMontgomeryLimbBits * kMontgomeryMaxLimbs);

using MontgomeryValue = std::array<Limb, kMontgomeryMaxLimbs>;

// The limbs a context needs for an odd modulus of `bits` bits: two bits to spare make R at least
// 4n, which lets every product skip its final subtraction.
constexpr std::size_t MontgomeryLimbs(std::size_t bits) {
  return (bits + 2 + kMontgomeryLimbBits - 1) / kMontgomeryLimbBits;
}

// Everything derived from one modulus; set up once, then only read.
struct MontgomeryContext {
  MontgomeryValue modulus{};
  MontgomeryValue rSquared{};  // R^2 mod n: one multiplication brings a number into the form
  MontgomeryValue one{};       // the form of 1, fully reduced
  MontgomeryValue minusOne{};  // the form of n - 1, fully reduced
  Limb inverse = 0;            // -1 / n mod 2^61
  std::size_t limbs = 0;
};

// Halts when the modulus is even (zero included) or has more than kMontgomeryMaxWords significant
// words. Every other operation halts on a context that was never set up.
void MontgomerySetUp(MontgomeryContext& context, std::span<const Word> modulus);

// result := the form of x mod n; x may have any value of up to kMaxWords significant words.
void MontgomeryFromWords(const MontgomeryContext& context, MontgomeryValue& result,
                         std::span<const Word> x);

// result := the residue held by x, with the output rule of MPNumber; halts when it does not fit.
void MontgomeryToWords(const MontgomeryContext& context, std::span<Word> result,
                       const MontgomeryValue& x);

// result := a * b and x := x * x, all in the form. Outputs may be inputs.
void MontgomeryMultiply(const MontgomeryContext& context, MontgomeryValue& result,
                        const MontgomeryValue& a, const MontgomeryValue& b);
void MontgomerySquare(const MontgomeryContext& context, MontgomeryValue& x);

// result := base ^ exponent, both values in the form; an exponent of zero gives the form of 1.
void MontgomeryPower(const MontgomeryContext& context, MontgomeryValue& result,
                     const MontgomeryValue& base, std::span<const Word> exponent);

bool MontgomeryIsOne(const MontgomeryContext& context, const MontgomeryValue& x);
bool MontgomeryIsMinusOne(const MontgomeryContext& context, const MontgomeryValue& x);

}  // namespace MPC
