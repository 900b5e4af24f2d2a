// The RSA operation and the small constants the key code shares.
#pragma once

#include <span>

#include "mpc/montgomery.h"
#include "mpc/montgomery_word.h"
#include "mpc/mpc.h"

namespace CryptUtilities {

// The fixed-size number of encryption and decryption: room for a modulus of 43 significant words.
inline constexpr std::size_t kKeyWords = 44;
using KeyNumber = MPC::MPNumber<kKeyWords>;

inline constexpr MPC::MPNumber<1> MPZero{0};
inline constexpr MPC::MPNumber<1> MPOne{1};
inline constexpr MPC::MPNumber<1> MPTwo{2};

// result := base ^ exponent mod modulus; an exponent of zero gives 1. The modulus must have at most
// 43 significant words and the base no more significant words than the modulus: outside that, and
// with a zero modulus, the arithmetic halts at the first reduction or squaring that cannot be done.
// An odd modulus goes through the Montgomery engine, any other through PowerModPlain.
void PowerMod(KeyNumber& result, const KeyNumber& base, const KeyNumber& exponent,
              const KeyNumber& modulus);

// One key's exponent and modulus with whatever its powers can derive from them once, so that a
// file's blocks do not each pay for it. Set up by PowerKeySetUp, then only read; a key may be
// shared by threads.
struct PowerKey {
  KeyNumber exponent{};
  KeyNumber modulus{};
  std::size_t modulusWords = 0;  // significant words
  std::size_t exponentWords = 0;
  // Set for an odd modulus of fewer than 44 words: the powers of bases no longer than it go
  // through the Montgomery engine with this context.
  bool montgomery = false;
  MPC::MontgomeryContext context{};
  // Set besides for a modulus of 2 to 64 bits and a non-zero exponent: the powers of bases no
  // longer than it go through the one-word road instead.
  bool oneWord = false;
  MPC::MontgomeryWordContext word{};
};

// Takes any exponent and modulus and never halts: a modulus PowerMod halts on halts at the key's
// first power, as it would there.
void PowerKeySetUp(PowerKey& key, const KeyNumber& exponent, const KeyNumber& modulus);

// result := base ^ key's exponent mod key's modulus: the result and the halts of PowerMod (result,
// base, exponent, modulus).
void PowerMod(KeyNumber& result, const KeyNumber& base, const PowerKey& key);

// results[i] := bases[i] ^ key's exponent mod key's modulus for every i, exactly as PowerMod
// (results[i], bases[i], key) gives them, and results may be the bases themselves; halts when the
// two spans differ in length. Under moduli of up to 181 bits several powers run side by side, so
// that the processor works on one while another waits for its products.
void PowerModBlocks(std::span<KeyNumber> results, std::span<const KeyNumber> bases,
                    const PowerKey& key);

// Right-to-left square-and-multiply on MPMultiply and MPDivide: the reference for PowerMod.
void PowerModPlain(KeyNumber& result, const KeyNumber& base, const KeyNumber& exponent,
                   const KeyNumber& modulus);

}  // namespace CryptUtilities
