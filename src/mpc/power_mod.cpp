// Modular powers of KeyNumbers: a key's road chosen at its set-up, and the plain walk that every
// road must agree with.
#include "mpc/power_mod.h"

#include "mpc/mpc.h"
#include "mpc/mpc_internal.h"
#include "mpc/power_roads.h"
#include "shell/system.h"

namespace MPC {

namespace {

// Whether x has more than `words` significant words. Above a short modulus most words of a block
// are zero, so they are tested together.
bool Longer(const KeyNumber& x, std::size_t words) {
  Word above = 0;
  for (std::size_t i = words; i < kKeyWords; ++i) above |= x[i];
  return above != 0;
}

void PlainPowers(const PowerKey& key, std::span<KeyNumber> results,
                 std::span<const KeyNumber> bases) {
  for (std::size_t i = 0; i < results.size(); ++i) {
    PowerModPlain(results[i], bases[i], key.exponent, key.modulus);
  }
}

using RoadPowers = void (*)(const PowerKey&, std::span<KeyNumber>, std::span<const KeyNumber>);

RoadPowers PowersOf(PowerRoad road) {
  switch (road) {
    case PowerRoad::kPlain: return PlainPowers;
    case PowerRoad::kOneWord: return OneWordPowers;
    case PowerRoad::kShortLanes: return ShortLanePowers;
    case PowerRoad::kGeneral: return GeneralPowers;
    case PowerRoad::kVector: return VectorPowers;
    case PowerRoad::kAvx2: return Avx2Powers;
  }
  Shell::Halt();
}

bool Odd(const KeyNumber& x) { return (x[0] & 1) != 0; }

bool ShortLanesServe(const KeyNumber& modulus) {
  return MontgomeryLimbs(BitLength(modulus)) <= kShortLaneLimbs;
}

}  // namespace

// One to three blocks take the short lanes faster than the general road (bench_powermod,
// Avx2OverScalar1 to 3 rows before the short lanes took them: the general road 1.1 to 2.0 times
// as slow below 182 bits); a key on a lanes road holds the general context, which is the short
// lanes' too for such a modulus.
void ShortCallPowers(const PowerKey& key, std::span<KeyNumber> results,
                     std::span<const KeyNumber> bases) {
  if (ShortLanesServe(key.modulus)) {
    ShortLanePowers(key, results, bases);
  } else {
    GeneralPowers(key, results, bases);
  }
}

// Every modulus on which the plain walk could halt (zero, even or of kKeyWords words) keeps to it,
// so that the halts stay exactly where they are; bases longer than the modulus, the other halting
// inputs, are sent the plain way by PowerModBlocks. Up to 64 bits the one-word road stays: in full
// groups of 32 the vector road takes 1.04 times its time at 7 digits and 0.66 to 0.83 times from
// 32 to 64 bits, a few hundredths of a microsecond per block of the about 0.2 that a file's block
// costs there, while in calls of fewer than 16 blocks (small files, tails) it takes 1.3 to 4.9
// times as long (bench_vector); above 64 bits it takes a tenth of the general road's time. Where
// only the AVX2 road runs, it is taken above kAvx2LeastBits for the same reason.
void PowerKeySetUp(PowerKey& key, const KeyNumber& exponent, const KeyNumber& modulus) {
  if (SignificantWords(modulus) < kKeyWords) {
    if (BitLength(modulus) > 64 && PowerKeySetUp(key, exponent, modulus, PowerRoad::kVector)) {
      return;
    }
    if (BitLength(modulus) > kAvx2LeastBits &&
        PowerKeySetUp(key, exponent, modulus, PowerRoad::kAvx2)) {
      return;
    }
    for (const PowerRoad road :
         {PowerRoad::kOneWord, PowerRoad::kShortLanes, PowerRoad::kGeneral}) {
      if (PowerKeySetUp(key, exponent, modulus, road)) return;
    }
  }
  // The plain road serves every modulus.
  static_cast<void>(PowerKeySetUp(key, exponent, modulus, PowerRoad::kPlain));
}

bool PowerKeySetUp(PowerKey& key, const KeyNumber& exponent, const KeyNumber& modulus,
                   PowerRoad road) {
  switch (road) {
    case PowerRoad::kPlain:
      break;
    case PowerRoad::kOneWord:
      if (!MontgomeryWordSetUp(key.word, modulus)) return false;
      break;
    case PowerRoad::kShortLanes:
      if (!Odd(modulus) || !ShortLanesServe(modulus)) return false;
      MontgomerySetUp(key.context, modulus);
      break;
    case PowerRoad::kGeneral:
      if (!Odd(modulus)) return false;
      MontgomerySetUp(key.context, modulus);
      break;
    case PowerRoad::kVector: {
      // Set up aside, since a set-up that fails leaves its context unusable. The general context
      // too, for the calls too short for the vector road.
      VectorContext vector;
      if (!VectorSetUp(vector, modulus)) return false;
      key.vector = vector;
      MontgomerySetUp(key.context, modulus);
      break;
    }
    case PowerRoad::kAvx2: {
      Avx2Context avx2;
      if (!Avx2SetUp(avx2, modulus)) return false;
      key.avx2 = avx2;
      MontgomerySetUp(key.context, modulus);
      break;
    }
  }
  key.road = road;
  key.exponent = exponent;
  key.modulus = modulus;
  key.modulusWords = SignificantWords(modulus);
  key.exponentWords = SignificantWords(exponent);
  key.exponentBits = BitLength(exponent);
  return true;
}

std::size_t PowerBatchBlocks(const PowerKey& key) {
  if (key.road == PowerRoad::kVector) return VectorGroupBlocks(key.vector);
  if (key.road == PowerRoad::kAvx2) return Avx2GroupBlocks(key.avx2);
  return 8;
}

void PowerModBlocks(std::span<KeyNumber> results, std::span<const KeyNumber> bases,
                    const PowerKey& key) {
  if (results.size() != bases.size()) Shell::Halt();
  if (key.exponentBits == 0) {
    // The plain walk's start value, unreduced, with no product made.
    for (KeyNumber& result : results) {
      result.fill(0);
      result[0] = 1;
    }
    return;
  }
  const RoadPowers powers = PowersOf(key.road);
  std::size_t first = 0;
  for (std::size_t i = 0; i < bases.size(); ++i) {
    if (!Longer(bases[i], key.modulusWords)) continue;
    if (i > first) powers(key, results.subspan(first, i - first), bases.subspan(first, i - first));
    PowerModPlain(results[i], bases[i], key.exponent, key.modulus);
    first = i + 1;
  }
  if (first < bases.size()) powers(key, results.subspan(first), bases.subspan(first));
}

void PowerMod(KeyNumber& result, const KeyNumber& base, const KeyNumber& exponent,
              const KeyNumber& modulus) {
  PowerKey key;
  PowerKeySetUp(key, exponent, modulus);
  PowerModBlocks(std::span(&result, 1), std::span(&base, 1), key);
}

// Right-to-left square-and-multiply. The base is not reduced before its first use, and there is no
// squaring after the exponent's highest set bit.
void PowerModPlain(KeyNumber& result, const KeyNumber& base, const KeyNumber& exponent,
                   const KeyNumber& modulus) {
  const KeyNumber e = exponent;
  KeyNumber power;
  KeyNumber acc;
  KeyNumber divisor;
  MPNumber<kKeyProductWords> product;
  KeyNumber quotient;
  MPAssign(power, base);
  MPAssign(divisor, modulus);
  MPAssign(acc, MPOne);

  std::size_t top = kKeyWords - 1;
  while (top > 0 && e[top] == 0) --top;

  std::size_t w = 0;
  unsigned bit = 0;
  for (;;) {
    if ((e[w] >> bit) & 1U) {
      MPMultiply(product, acc, power);
      MPDivide(quotient, acc, product, divisor);
    }
    if (bit == 15) {
      bit = 0;
      ++w;
      if (w > top) break;
    } else {
      ++bit;
      if (w == top && (1UL << bit) > e[w]) break;
    }
    MPMultiply(product, power, power);
    MPDivide(quotient, power, product, divisor);
  }
  MPAssign(result, acc);
}

}  // namespace MPC
