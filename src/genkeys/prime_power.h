// The modular powers of the primality test, on their own so that a faster engine can take their
// place without touching the search; any replacement must give the same values.
#pragma once

#include <cstddef>

#include "genkeys/gen_keys.h"

namespace GenKeys {

// y := a ^ m mod n, for 2 <= a < n and an odd m whose highest non-zero word is m[top].
void MillerRabinPower(PrimeNumber& y, PrimeNumber a, const PrimeNumber& m, std::size_t top,
                      const PrimeNumber& n);

// y := y * y mod n.
void MillerRabinSquare(PrimeNumber& y, const PrimeNumber& n);

}  // namespace GenKeys
