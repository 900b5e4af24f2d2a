/*
 * Checks the modular power, the modular square and the Miller-Rabin trial of the prime search. The
 * checks build on each other: power and square are compared with GMP, then PlainTrial combines the
 * same two functions into a reference verdict for the trial that runs on a Montgomery context.
 * Operands pass through Number into arrays of fixed length, and TopWord finds the highest nonzero
 * word of the exponent, which the power function takes as an argument. The random tests use fixed
 * GMP seeds, so a failing case can be repeated.
 */
#include "genkeys/prime_power.h"

#include <gtest/gtest.h>

#include <string>

#include "oracle/key_model.h"

namespace {

using GenKeys::PrimeNumber;
using Oracle::Integer;

PrimeNumber Number(const Oracle::Integer& value) { return KeyModel::ToWords<MPC::kPrimeWords>(value); }

// Index of the highest nonzero word, with word 0 the lowest: 65537 is stored as 1, 1 and gives 1.
// Zero gives 0, because the walk stops at index 0.
std::size_t TopWord(const PrimeNumber& m) {
  std::size_t top = m.size() - 1;
  while (top > 0 && m[top] == 0) --top;
  return top;
}

Oracle::Integer Power(const Oracle::Integer& a, const Oracle::Integer& m, const Oracle::Integer& n) {
  PrimeNumber y;
  // Filled with ones so that a word the power function fails to write shows up as a wrong result.
  y.fill(0xFFFF);
  const PrimeNumber mWords = Number(m);
  GenKeys::MillerRabinPower(y, Number(a), mWords, TopWord(mWords), Number(n));
  return KeyModel::FromWords(y);
}

// Operands of a^m mod n. The fields stand in the order n, a, m, while Power takes a, m, n.
struct PowerCase {
  const char* name;
  const char* n;
  const char* a;
  const char* m;
};

class MillerRabinPower : public testing::TestWithParam<PowerCase> {};

TEST_P(MillerRabinPower, EqualsGmp) {
  const Oracle::Integer n(GetParam().n);
  const Oracle::Integer a(GetParam().a);
  const Oracle::Integer m(GetParam().m);
  Oracle::Integer expected;
  mpz_powm(expected.get(), a.get(), m.get(), n.get());
  EXPECT_EQ(Power(a, m, n).Decimal(), expected.Decimal());
}

// 32769 is 2^15 + 1, 65535 has all sixteen bits set, and 65537 is 2^16 + 1, whose top word holds
// bit 0 alone. In the last row the base is -1 modulo n and the exponent is odd, so the result must
// be n - 1 again.
INSTANTIATE_TEST_SUITE_P(
    PrimeSearch, MillerRabinPower,
    testing::Values(
        // 257 - 1 = 2^8: the odd part is 1 and the power leaves the base as it is.
        PowerCase{"OddPartOne", "257", "200", "1"}, PowerCase{"Three", "1009", "5", "3"},
        // Highest set bit at the top of a word: the walk must stop on the word boundary.
        PowerCase{"TopBitOfWord", "1000003", "123456", "32769"},
        PowerCase{"FullWord", "1000003", "999999", "65535"},
        PowerCase{"NextWordBitZero", "4294967311", "77777", "65537"},
        PowerCase{"BaseNMinus1", "1000003", "1000002", "500001"}),
    [](const testing::TestParamInfo<PowerCase>& info) { return std::string(info.param.name); });

TEST(PrimeSearchPowers, RandomOperandsUpTo21WordsEqualGmp) {
  gmp_randstate_t state;
  gmp_randinit_mt(state);
  gmp_randseed_ui(state, 227);
  Oracle::Integer n;
  Oracle::Integer a;
  Oracle::Integer m;
  Oracle::Integer expected;
  for (int i = 0; i < 600; ++i) {
    // Lengths run from 3 to 336 bits, and 336 bits are 21 words of 16.
    const auto bits = static_cast<mp_bitcnt_t>(3 + i % 334);
    // Setting bit 0 makes the modulus odd; 1 and 3 are drawn again, so that n is at least 5.
    do {
      mpz_urandomb(n.get(), state, bits);
      mpz_setbit(n.get(), 0);
    } while (mpz_cmp_ui(n.get(), 5) < 0);
    do {
      mpz_urandomm(a.get(), state, n.get());
    } while (mpz_cmp_ui(a.get(), 2) < 0);
    mpz_urandomm(m.get(), state, n.get());
    // Makes the exponent odd, as the odd part of n - 1 is in a real trial, and rules out zero.
    mpz_setbit(m.get(), 0);
    mpz_powm(expected.get(), a.get(), m.get(), n.get());
    ASSERT_EQ(Power(a, m, n).Decimal(), expected.Decimal())
        << "n " << n.Decimal() << " a " << a.Decimal() << " m " << m.Decimal();

    // The square works in place, so y starts again from the base and not from the power checked
    // above.
    PrimeNumber y = Number(a);
    GenKeys::MillerRabinSquare(y, Number(n));
    mpz_powm_ui(expected.get(), a.get(), 2, n.get());
    ASSERT_EQ(KeyModel::FromWords(y).Decimal(), expected.Decimal()) << "square mod " << n.Decimal();
  }
  gmp_randclear(state);
}

// One trial as the plain powers decide it: the reference for the engine's trial.
bool PlainTrial(const Oracle::Integer& a, const Oracle::Integer& n) {
  Oracle::Integer m;
  mpz_sub_ui(m.get(), n.get(), 1);
  // Splits n - 1 into 2^s * m with m odd: for 561, 560 = 2^4 * 35 gives s = 4 and m = 35. As n is
  // odd, s is at least 1, which the countdown below relies on.
  const std::uint16_t s = static_cast<std::uint16_t>(mpz_scan1(m.get(), 0));
  mpz_tdiv_q_2exp(m.get(), m.get(), s);
  const PrimeNumber nWords = Number(n);
  const PrimeNumber mWords = Number(m);
  Oracle::Integer nm1;
  mpz_sub_ui(nm1.get(), n.get(), 1);
  PrimeNumber y;
  GenKeys::MillerRabinPower(y, Number(a), mWords, TopWord(mWords), nWords);
  if (KeyModel::FromWords(y).Decimal() == "1") return true;
  // Compares up to s values with n - 1, squaring between them, so at most s - 1 squares are taken.
  // For 561 and base 2 the values are 263, 166, 67 and then 1, which ends the trial as failed.
  for (std::uint16_t j = s;;) {
    if (KeyModel::FromWords(y).Decimal() == nm1.Decimal()) return true;
    if (--j == 0) return false;
    GenKeys::MillerRabinSquare(y, nWords);
    // Once the value is 1, further squares stay 1 and n - 1 can no longer appear.
    if (KeyModel::FromWords(y).Decimal() == "1") return false;
  }
}

bool EngineTrial(const Oracle::Integer& a, const Oracle::Integer& n) {
  Oracle::Integer m;
  mpz_sub_ui(m.get(), n.get(), 1);
  const std::uint16_t s = static_cast<std::uint16_t>(mpz_scan1(m.get(), 0));
  mpz_tdiv_q_2exp(m.get(), m.get(), s);
  // The context carries the modulus, so it must be set up before the trial, which receives only
  // the base, m and s. Montgomery arithmetic needs n to be odd.
  MPC::MontgomeryContext context;
  MPC::MontgomerySetUp(context, Number(n));
  return GenKeys::MillerRabinTrial(context, Number(a), Number(m), s);
}

// The search's trials run on the engine; their verdicts must be the plain ones, for primes,
// Carmichael numbers, strong pseudoprimes and ordinary composites alike.
TEST(MillerRabinTrial, VerdictsEqualThePlainPowers) {
  // 2047 passes base 2 although it is 23 * 89, and 561 fails base 2 but passes base 50. For 257
  // and base 3, n - 1 turns up only at 3^128, after seven squares, the last comparison that s = 8
  // allows.
  const char* const special[][2] = {{"2047", "2"},   {"561", "2"},     {"561", "50"},
                                    {"1373653", "2"}, {"1373653", "3"}, {"3215031751", "7"},
                                    {"257", "3"},    {"65537", "65536"}, {"1009", "1008"}};
  for (const auto& [n, a] : special) {
    EXPECT_EQ(EngineTrial(Oracle::Integer(a), Oracle::Integer(n)), PlainTrial(Oracle::Integer(a), Oracle::Integer(n))) << n << " base " << a;
  }
  gmp_randstate_t state;
  gmp_randinit_mt(state);
  gmp_randseed_ui(state, 5683);
  Oracle::Integer n;
  Oracle::Integer a;
  int passed = 0;
  for (int i = 0; i < 1500; ++i) {
    const auto bits = static_cast<mp_bitcnt_t>(4 + i % 333);
    // The step to the next prime can carry a number past 336 bits, so such a draw is repeated. As
    // 333 is odd, rounds i and i + 333 share a bit length but differ in parity, so lengths occur
    // both with and without that step.
    do {
      mpz_urandomb(n.get(), state, bits);
      mpz_setbit(n.get(), 0);
      // Half the cases prime, so that passing verdicts are tested as often as failing ones.
      if (i % 2 == 0) mpz_nextprime(n.get(), n.get());
    } while (mpz_cmp_ui(n.get(), 5) < 0 || mpz_sizeinbase(n.get(), 2) > 336);
    do {
      mpz_urandomm(a.get(), state, n.get());
    } while (mpz_cmp_ui(a.get(), 2) < 0);
    const bool plain = PlainTrial(a, n);
    passed += plain ? 1 : 0;
    ASSERT_EQ(EngineTrial(a, n), plain) << "n " << n.Decimal() << " a " << a.Decimal();
  }
  // A prime passes for every base from 2 to n - 1, so the 750 even rounds should all count.
  // Without this bound, two trials that reject everything would still agree.
  EXPECT_GT(passed, 600);
  gmp_randclear(state);
}

}  // namespace
