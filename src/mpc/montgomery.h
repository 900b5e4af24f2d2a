// Montgomery arithmetic for odd moduli of up to 44 words: the fast road to modular powers.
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
// like the rest of the module it halts through System::Halt on a violated precondition.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "mpc/mpc.h"

namespace MPC {

using Limb = std::uint64_t;

inline constexpr std::size_t kMontgomeryLimbBits = 61;
inline constexpr std::size_t kMontgomeryMaxLimbs = 12;

using MontgomeryValue = std::array<Limb, kMontgomeryMaxLimbs>;

// Everything derived from one modulus; set up once, then only read.
struct MontgomeryContext {
  MontgomeryValue modulus{};
  MontgomeryValue rSquared{};  // R^2 mod n: one multiplication brings a number into the form
  MontgomeryValue one{};       // the form of 1, fully reduced
  MontgomeryValue minusOne{};  // the form of n - 1, fully reduced
  Limb inverse = 0;            // -1 / n mod 2^61
  std::size_t limbs = 0;
};

// Halts when the modulus is even (zero included) or has more than 44 significant words. Every
// other operation halts on a context that was never set up.
void MontgomerySetUp(MontgomeryContext& context, std::span<const Word> modulus);

// result := the form of x mod n; x may have any length and any value.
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

// result := base ^ exponent mod n for the context's modulus n, from words to words, with the
// results of MontgomeryPowerMod below: for many powers under one modulus set up once. Halts when
// the result does not fit.
void MontgomeryPowerMod(const MontgomeryContext& context, std::span<Word> result,
                        std::span<const Word> base, std::span<const Word> exponent);

// results[i] := bases[i] ^ exponent mod n for every i, with the results and halts of
// MontgomeryPowerMod (context, results[i], bases[i], exponent); the two spans have the same length,
// and results[i] may be the words of bases[i] itself. Under moduli of 1 to 3 limbs several powers
// run side by side, so that the processor overlaps their chains of dependent products.
void MontgomeryPowerModBlocks(const MontgomeryContext& context,
                              std::span<const std::span<Word>> results,
                              std::span<const std::span<const Word>> bases,
                              std::span<const Word> exponent);

// result := base ^ exponent mod modulus in one call, with the results of the plain square-and-
// multiply: an exponent of zero gives 1 whatever the modulus, 1 included. Halts as MontgomerySetUp
// does, and when the result does not fit.
void MontgomeryPowerMod(std::span<Word> result, std::span<const Word> base,
                        std::span<const Word> exponent, std::span<const Word> modulus);

}  // namespace MPC
