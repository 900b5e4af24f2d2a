// The RSA operation: modular powers of KeyNumbers, each key's powers on the road chosen for its
// modulus once; and the one-word constants the key code shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "mpc/key_size.h"
#include "mpc/montgomery.h"
#include "mpc/montgomery_word.h"
#include "mpc/mpc.h"

namespace MPC {

inline constexpr MPNumber<1> MPZero{0};
inline constexpr MPNumber<1> MPOne{1};
inline constexpr MPNumber<1> MPTwo{2};

// How a key's powers are computed. Every road gives the results of PowerModPlain; they differ in
// the moduli they serve and in speed. PowerKeySetUp takes the first of kOneWord, kShortLanes and
// kGeneral that serves the modulus, and kPlain where none does or the plain walk may halt.
enum class PowerRoad : std::uint8_t {
  // PowerModPlain block by block: any modulus. The program's road for an even modulus (zero
  // included) and for one of kKeyWords words, on which the plain walk halts.
  kPlain,
  // Montgomery in one 64-bit word, eight blocks side by side: odd moduli of 2 to 64 bits.
  kOneWord,
  // Montgomery on 61-bit limbs, four blocks side by side: odd moduli of up to kShortLaneLimbs
  // limbs (181 bits), where a block's power is a short chain of products that leaves most of the
  // multiplier idle.
  kShortLanes,
  // Montgomery on 1 to 12 limbs, one block at a time: odd moduli of up to kMontgomeryMaxWords.
  kGeneral,
  // A road on vector registers would be one more value here: its context in PowerKey, its checks
  // and set-up in PowerKeySetUp, its place in the order of preference and its case in
  // PowerModBlocks.
};

inline constexpr std::size_t kShortLaneLimbs = 3;

// One key's exponent and modulus with whatever its road derives from them once, so that a file's
// blocks do not each pay for it. Set up by PowerKeySetUp, then only read; a key may be shared by
// threads. A key never set up is the exponent 0 under the modulus 0.
struct PowerKey {
  KeyNumber exponent{};
  KeyNumber modulus{};
  std::size_t modulusWords = 0;  // significant words
  std::size_t exponentWords = 0;
  std::size_t exponentBits = 0;
  PowerRoad road = PowerRoad::kPlain;
  MontgomeryContext context{};   // kShortLanes and kGeneral
  MontgomeryWordContext word{};  // kOneWord
};

// The key on the fastest road for its modulus. Takes any exponent and modulus and never halts: a
// modulus PowerModPlain halts on halts at the key's first power, as it would there.
void PowerKeySetUp(PowerKey& key, const KeyNumber& exponent, const KeyNumber& modulus);

// The key on the given road, for comparing the roads with one another; false, with the key as it
// was, when the road does not serve the modulus. A modulus of kKeyWords words is served by kGeneral
// here, where the plain walk would halt.
[[nodiscard]] bool PowerKeySetUp(PowerKey& key, const KeyNumber& exponent, const KeyNumber& modulus,
                                 PowerRoad road);

// results[i] := bases[i] ^ key's exponent mod key's modulus for every i, exactly as PowerModPlain
// gives them: an exponent of zero gives 1 whatever the base and the modulus, and a base with more
// significant words than the modulus goes the plain way, which halts where it halts. results may
// be the bases themselves; halts when the two spans differ in length.
void PowerModBlocks(std::span<KeyNumber> results, std::span<const KeyNumber> bases,
                    const PowerKey& key);

// result := base ^ exponent mod modulus: a key set up for this one power, and a batch of one. The
// modulus must have at most kKeyWords - 1 significant words and the base no more significant words
// than the modulus: outside that, and with a zero modulus, the arithmetic halts at the first
// reduction or squaring that cannot be done.
void PowerMod(KeyNumber& result, const KeyNumber& base, const KeyNumber& exponent,
              const KeyNumber& modulus);

// Right-to-left square-and-multiply on MPMultiply and MPDivide: the reference for every road.
void PowerModPlain(KeyNumber& result, const KeyNumber& base, const KeyNumber& exponent,
                   const KeyNumber& modulus);

}  // namespace MPC
