// The roads of PowerModBlocks, private to the arithmetic module. Each sets results[i] := bases[i] ^
// e mod n for the key's exponent e and modulus n, with the results of PowerModPlain, for a key set
// up on that road, an exponent of at least one bit and bases no longer than the modulus. A result
// may be its own base, and no other.
#pragma once

#include <span>

#include "mpc/power_mod.h"

namespace MPC {

void OneWordPowers(const PowerKey& key, std::span<KeyNumber> results,
                   std::span<const KeyNumber> bases);
void ShortLanePowers(const PowerKey& key, std::span<KeyNumber> results,
                     std::span<const KeyNumber> bases);
void GeneralPowers(const PowerKey& key, std::span<KeyNumber> results,
                   std::span<const KeyNumber> bases);
void VectorPowers(const PowerKey& key, std::span<KeyNumber> results,
                  std::span<const KeyNumber> bases);
void Avx2Powers(const PowerKey& key, std::span<KeyNumber> results,
                std::span<const KeyNumber> bases);

// The lanes roads' calls too short for their kernels: the short lanes where they serve the
// modulus, else the general road, with the contexts the key holds for them.
void ShortCallPowers(const PowerKey& key, std::span<KeyNumber> results,
                     std::span<const KeyNumber> bases);

inline std::span<const Word> ExponentOf(const PowerKey& key) {
  return {key.exponent.data(), key.exponentWords};
}

}  // namespace MPC
