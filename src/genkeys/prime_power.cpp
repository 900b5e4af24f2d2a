#include "genkeys/prime_power.h"

#include <cstdint>

#include "mpc/key_size.h"

namespace GenKeys {

namespace {

void MultiplyMod(PrimeNumber& x, const PrimeNumber& a, const PrimeNumber& b, const PrimeNumber& n) {
  // The square of a candidate, with the spare word the division needs.
  MPC::MPNumber<MPC::kPrimeProductWords> product;
  PrimeNumber unusedQuotient;
  MPC::MPMultiply(product, a, b);
  MPC::MPDivide(unusedQuotient, x, product, n);
}

}  // namespace

// Right to left from bit 1: bit 0 of m is always set and is covered by starting with y = a. Squares
// at least once, and never past m's highest set bit.
void MillerRabinPower(PrimeNumber& y, PrimeNumber a, const PrimeNumber& m, std::size_t top,
                      const PrimeNumber& n) {
  MPC::MPAssign(y, a);
  std::size_t w = 0;
  unsigned b = 1;
  for (;;) {
    MultiplyMod(a, a, a, n);
    if (((m[w] >> b) & 1) != 0) MultiplyMod(y, y, a, n);
    if (b == 15) {
      b = 0;
      ++w;
      if (w > top) break;
    } else {
      ++b;
      if (w == top && (std::uint32_t{1} << b) > m[w]) break;
    }
  }
}

void MillerRabinSquare(PrimeNumber& y, const PrimeNumber& n) { MultiplyMod(y, y, y, n); }

// The same steps as the plain test: y = 1 passes at once; otherwise y must reach n - 1 before the
// s - 1 squarings run out, and reaching 1 first proves n composite.
bool MillerRabinTrial(const MPC::MontgomeryContext& context, const PrimeNumber& a,
                      const PrimeNumber& m, std::uint16_t s) {
  MPC::MontgomeryValue y;
  MPC::MontgomeryFromWords(context, y, a);
  MPC::MontgomeryPower(context, y, y, m);
  if (MPC::MontgomeryIsOne(context, y)) return true;
  for (std::uint16_t j = s;;) {
    if (MPC::MontgomeryIsMinusOne(context, y)) return true;
    --j;
    if (j == 0) return false;
    MPC::MontgomerySquare(context, y);
    if (MPC::MontgomeryIsOne(context, y)) return false;
  }
}

}  // namespace GenKeys
