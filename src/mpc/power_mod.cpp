// Modular powers of KeyNumbers.
#include "mpc/crypt_utilities.h"

#include <algorithm>
#include <cstdint>

#include "mpc/montgomery.h"
#include "mpc/mpc.h"
#include "mpc/mpc_internal.h"
#include "shell/system.h"

namespace CryptUtilities {

namespace {

// Whether x has more than `words` significant words. Above a short modulus most words of a block
// are zero, so they are tested together.
bool Longer(const KeyNumber& x, std::size_t words) {
  MPC::Word above = 0;
  for (std::size_t i = words; i < kKeyWords; ++i) above |= x[i];
  return above != 0;
}

// The one-word road's values: a base no longer than a modulus of at most four words fits a word.
std::uint64_t WordOf(const KeyNumber& x) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value |= static_cast<std::uint64_t>(x[i]) << (16 * i);
  return value;
}

void StoreWord(KeyNumber& x, std::uint64_t value) {
  for (std::size_t i = 0; i < kKeyWords; ++i) {
    x[i] = i < 4 ? static_cast<MPC::Word>(value >> (16 * i)) : 0;
  }
}

std::span<const MPC::Word> ExponentOf(const PowerKey& key) {
  return {key.exponent.data(), key.exponentWords};
}

}  // namespace

// The Montgomery engine needs an odd modulus. Every input on which the plain walk could halt (a
// zero or 44-word modulus, a base longer than the modulus) goes the plain way too, so the halts
// stay exactly where they were; the results are the same either way. Moduli below 2^64 take the
// one-word road, where a set-up for one power is a single division.
void PowerMod(KeyNumber& result, const KeyNumber& base, const KeyNumber& exponent,
              const KeyNumber& modulus) {
  const std::size_t modulusWords = MPC::SignificantWords(modulus);
  if ((modulus[0] & 1) == 0 || modulusWords >= kKeyWords || Longer(base, modulusWords)) {
    PowerModPlain(result, base, exponent, modulus);
    return;
  }
  if (modulusWords <= 4) {
    std::uint64_t value = WordOf(base);
    const std::span<const MPC::Word> e(exponent.data(), MPC::SignificantWords(exponent));
    if (MPC::MontgomeryWordPowerMod(value, e, std::span(modulus).first(modulusWords))) {
      StoreWord(result, value);
      return;
    }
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
  key.oneWord =
      key.montgomery && key.exponentWords > 0 && MPC::MontgomeryWordSetUp(key.word, modulus);
}

void PowerMod(KeyNumber& result, const KeyNumber& base, const PowerKey& key) {
  if (!key.montgomery || Longer(base, key.modulusWords)) {
    PowerModPlain(result, base, key.exponent, key.modulus);
    return;
  }
  if (key.oneWord) {
    std::uint64_t value = WordOf(base);
    MPC::MontgomeryWordPowers(key.word, std::span(&value, 1), ExponentOf(key));
    StoreWord(result, value);
    return;
  }
  MPC::MontgomeryPowerMod(key.context, result, base, ExponentOf(key));
}

// A group's bases are all read before any of its results is written, so results may be the bases.
void PowerModBlocks(std::span<KeyNumber> results, std::span<const KeyNumber> bases,
                    const PowerKey& key) {
  if (results.size() != bases.size()) System::Halt();
  if (!key.montgomery) {
    for (std::size_t i = 0; i < results.size(); ++i) PowerMod(results[i], bases[i], key);
    return;
  }
  constexpr std::size_t kGroup = 8;
  for (std::size_t first = 0; first < results.size(); first += kGroup) {
    const std::size_t end = std::min(results.size(), first + kGroup);
    // The blocks of the group that take the Montgomery road; the others go alone.
    std::size_t blocks[kGroup];
    std::size_t count = 0;
    for (std::size_t i = first; i < end; ++i) {
      if (Longer(bases[i], key.modulusWords)) {
        PowerMod(results[i], bases[i], key);
      } else {
        blocks[count++] = i;
      }
    }
    if (key.oneWord) {
      std::uint64_t values[kGroup];
      for (std::size_t k = 0; k < count; ++k) values[k] = WordOf(bases[blocks[k]]);
      MPC::MontgomeryWordPowers(key.word, std::span(values, count), ExponentOf(key));
      for (std::size_t k = 0; k < count; ++k) StoreWord(results[blocks[k]], values[k]);
    } else {
      std::span<MPC::Word> out[kGroup];
      std::span<const MPC::Word> in[kGroup];
      for (std::size_t k = 0; k < count; ++k) {
        out[k] = results[blocks[k]];
        in[k] = bases[blocks[k]];
      }
      MPC::MontgomeryPowerModBlocks(key.context, std::span(out, count), std::span(in, count),
                                    ExponentOf(key));
    }
  }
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
