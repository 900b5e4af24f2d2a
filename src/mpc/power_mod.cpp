// Modular powers of KeyNumbers.
#include "mpc/crypt_utilities.h"
#include "mpc/montgomery.h"
#include "mpc/mpc.h"
#include "mpc/mpc_internal.h"

namespace CryptUtilities {

namespace {

// Whether x has more than `words` significant words. Above a short modulus most words of a block
// are zero, so they are tested together.
bool Longer(const KeyNumber& x, std::size_t words) {
  MPC::Word above = 0;
  for (std::size_t i = words; i < kKeyWords; ++i) above |= x[i];
  return above != 0;
}

}  // namespace

// The Montgomery engine needs an odd modulus. Every input on which the plain walk could halt (a
// zero or 44-word modulus, a base longer than the modulus) goes the plain way too, so the halts
// stay exactly where they were; the results are the same either way.
void PowerMod(KeyNumber& result, const KeyNumber& base, const KeyNumber& exponent,
              const KeyNumber& modulus) {
  const std::size_t modulusWords = MPC::SignificantWords(modulus);
  if ((modulus[0] & 1) == 0 || modulusWords >= kKeyWords || Longer(base, modulusWords)) {
    PowerModPlain(result, base, exponent, modulus);
    return;
  }
  MPC::MontgomeryPowerMod(result, base, exponent, modulus);
}

void PowerKeySetUp(PowerKey& key, const KeyNumber& exponent, const KeyNumber& modulus) {
  key.exponent = exponent;
  key.modulus = modulus;
  key.modulusWords = MPC::SignificantWords(modulus);
  key.exponentWords = MPC::SignificantWords(exponent);
  key.montgomery = (modulus[0] & 1) != 0 && key.modulusWords < kKeyWords;
  if (key.montgomery) MPC::MontgomerySetUp(key.context, modulus);
}

void PowerMod(KeyNumber& result, const KeyNumber& base, const PowerKey& key) {
  if (!key.montgomery || Longer(base, key.modulusWords)) {
    PowerModPlain(result, base, key.exponent, key.modulus);
    return;
  }
  MPC::MontgomeryPowerMod(key.context, result, base,
                          std::span<const MPC::Word>(key.exponent.data(), key.exponentWords));
}

void PowerModBlocks(std::span<KeyNumber> results, std::span<const KeyNumber> bases,
                    const PowerKey& key) {
  for (std::size_t i = 0; i < results.size(); ++i) PowerMod(results[i], bases[i], key);
}

// Right-to-left square-and-multiply. The base is not reduced before its first use, and there is no
// squaring after the exponent's highest set bit.
void PowerModPlain(KeyNumber& result, const KeyNumber& base, const KeyNumber& exponent,
                   const KeyNumber& modulus) {
  const KeyNumber e = exponent;
  KeyNumber power;
  KeyNumber acc;
  KeyNumber divisor;
  // Two factors of up to 43 words and the spare word the division needs.
  MPC::MPNumber<87> product;
  KeyNumber quotient;
  MPC::MPAssign(power, base);
  MPC::MPAssign(divisor, modulus);
  MPC::MPAssign(acc, MPOne);

  std::size_t top = kKeyWords - 1;
  while (top > 0 && e[top] == 0) --top;

  std::size_t w = 0;
  unsigned bit = 0;
  for (;;) {
    if ((e[w] >> bit) & 1U) {
      MPC::MPMultiply(product, acc, power);
      MPC::MPDivide(quotient, acc, product, divisor);
    }
    if (bit == 15) {
      bit = 0;
      ++w;
      if (w > top) break;
    } else {
      ++bit;
      if (w == top && (1UL << bit) > e[w]) break;
    }
    MPC::MPMultiply(product, power, power);
    MPC::MPDivide(quotient, power, product, divisor);
  }
  MPC::MPAssign(result, acc);
}

}  // namespace CryptUtilities
