#include <array>
#include <cstddef>
#include <cstdint>

#include "genkeys/gen_keys.h"
#include "genkeys/prime_power.h"
#include "genkeys/screens.h"
#include "mpc/key_size.h"
#include "mpc/power_mod.h"
#include "random/random_numbers.h"
#include "shell/terminal.h"

namespace GenKeys {

namespace {

using MPC::MPOne;
using MPC::MPTwo;

constexpr std::uint16_t kTrials = 10;

// Ten Miller-Rabin trials with random bases; writes "*" as each trial starts.
bool PassesMillerRabin(const PrimeNumber& n) {
  PrimeNumber nm1;
  MPC::MPSubtract(nm1, n, MPOne);

  // n - 1 = 2^s * m with m odd.
  PrimeNumber m;
  MPC::MPNumber<1> droppedBit;
  MPC::MPAssign(m, nm1);
  std::uint16_t s = 0;
  do {
    ++s;
    MPC::MPDivide(m, droppedBit, m, MPTwo);
  } while ((m[0] & 1) == 0);

  MPC::MontgomeryContext context;
  MPC::MontgomerySetUp(context, n);
  PrimeNumber a;
  for (std::uint16_t trials = kTrials; trials > 0; --trials) {
    Shell::ConsolePutChar('*');
    RandomBelow(a, n);
    if (!MillerRabinTrial(context, a, m, s)) return false;
  }
  return true;
}

// The cheap screens first: they throw out most composites without a single power.
bool IsProbablePrime(const PrimeNumber& n) {
  return !DivisibleBy3Or5Or17(n) && !DivisibleBy7Or13(n) && !DivisibleBy11Or31(n) &&
         PassesMillerRabin(n);
}

}  // namespace

void FindPrime(PrimeNumber& result, std::uint16_t digitCount) {
  // The draw order (last digit, the middle ones downwards, the leading one) fixes which primes a
  // seed gives.
  std::array<char, MPC::kDigitTextSize> digits{};
  const std::size_t count = digitCount;
  digits[count - 1] = static_cast<char>('1' + 2 * RandomNumbers::Random(5));
  for (std::size_t position = count - 2; position >= 1; --position) {
    digits[position] = static_cast<char>('0' + RandomNumbers::Random(10));
  }
  digits[0] = static_cast<char>('1' + RandomNumbers::Random(9));
  digits[count] = 0;

  PrimeNumber n;
  MPC::MPFromDecimal(n, digits);
  while (!IsProbablePrime(n)) {
    Shell::ConsolePutChar('-');
    MPC::MPAdd(n, n, MPTwo);
  }
  Shell::ConsolePutLineEnd();
  MPC::MPAssign(result, n);
}

}  // namespace GenKeys
