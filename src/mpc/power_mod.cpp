// Modular powers of KeyNumbers.
#include "mpc/crypt_utilities.h"
#include "mpc/mpc.h"

namespace CryptUtilities {

void PowerMod(KeyNumber& result, const KeyNumber& base, const KeyNumber& exponent,
              const KeyNumber& modulus) {
  PowerModPlain(result, base, exponent, modulus);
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
