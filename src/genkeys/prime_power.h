// The modular powers of the primality test. The search runs its trials on the Montgomery engine;
// the plain powers on MPMultiply and MPDivide stay as the reference the trials are tested against.
#pragma once

#include <cstddef>
#include <cstdint>

#include "genkeys/gen_keys.h"
#include "mpc/montgomery.h"

namespace GenKeys {

// One Miller-Rabin trial of the odd candidate n (the context's modulus), n - 1 = 2^s * m with m
// odd, for the base 2 <= a < n: true when a^m = 1, or when a^(m * 2^j) = n - 1 for some j < s.
bool MillerRabinTrial(const MPC::MontgomeryContext& context, const PrimeNumber& a,
                      const PrimeNumber& m, std::uint16_t s);

// y := a ^ m mod n, for 2 <= a < n and an odd m whose highest non-zero word is m[top].
void MillerRabinPower(PrimeNumber& y, PrimeNumber a, const PrimeNumber& m, std::size_t top,
                      const PrimeNumber& n);

// y := y * y mod n.
void MillerRabinSquare(PrimeNumber& y, const PrimeNumber& n);

}  // namespace GenKeys
