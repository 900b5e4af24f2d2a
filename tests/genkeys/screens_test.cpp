/*
 * Checks three divisibility functions, for 3, 5 and 17, for 7 and 13, and for 11 and 31, on
 * numbers stored as 16-bit words. Table rows spell out the expected answers, and random values are
 * compared with GMP through DividedBy. A last test runs over primes above 31, where a single true
 * answer would mean that a prime is lost. The functions are asked separately about the same
 * number, so a wrong answer points to one group of factors.
 */
#include "genkeys/screens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oracle/key_model.h"

namespace {

using GenKeys::PrimeNumber;
using Oracle::Integer;

PrimeNumber Number(const Oracle::Integer& value) { return KeyModel::ToWords<MPC::kPrimeWords>(value); }

// True at the first factor that divides the value. Zero counts as divisible by each of them, and
// short random draws can yield it, so the screens must answer true for zero as well.
bool DividedBy(const Oracle::Integer& value, std::initializer_list<unsigned long> factors) {
  for (const unsigned long factor : factors) {
    if (mpz_divisible_ui_p(value.get(), factor) != 0) return true;
  }
  return false;
}

// One expected answer per screen, so a number may trip several: 1001 = 7 * 11 * 13 trips the
// second and the third.
struct ScreenCase {
  const char* name;
  const char* value;
  bool by3Or5Or17;
  bool by7Or13;
  bool by11Or31;
};

class Screens : public testing::TestWithParam<ScreenCase> {};

TEST_P(Screens, RejectExactlyTheirFactors) {
  const ScreenCase& row = GetParam();
  const PrimeNumber n = Number(Oracle::Integer(row.value));
  EXPECT_EQ(GenKeys::DivisibleBy3Or5Or17(n), row.by3Or5Or17);
  EXPECT_EQ(GenKeys::DivisibleBy7Or13(n), row.by7Or13);
  EXPECT_EQ(GenKeys::DivisibleBy11Or31(n), row.by11Or31);
}

// 1007 and 37 have no factor among the seven and must pass all screens. 2^368 - 1 is a multiple of
// 2^8 - 1 = 255 = 3 * 5 * 17, because 8 divides 368; the powers of 2 modulo 7, 13, 11 and 31
// repeat every 3, 12, 10 and 5 steps, none of which divides 368, so the other two answers are
// false.
INSTANTIATE_TEST_SUITE_P(
    PrimeSearch, Screens,
    testing::Values(ScreenCase{"Product7x11x13", "1001", false, true, true},
                    ScreenCase{"Product11x31", "341", false, false, true},
                    ScreenCase{"EndsIn5", "225", true, false, false},
                    ScreenCase{"Product17x59", "1003", true, false, false},
                    ScreenCase{"Prime1009", "1009", false, false, false},
                    ScreenCase{"Product19x53", "1007", false, false, false},
                    ScreenCase{"Prime37", "37", false, false, false},
                    // Fields of a group carry into the next word: 13 * 2^48 sits in word 3 alone.
                    ScreenCase{"ThirteenTimes2To48", "3659174697238528", false, true, false},
                    // 31 * 2^80 sits in word 5, the first word of the second 80-bit group.
                    ScreenCase{"ThirtyOneTimes2To80", "37476700408053504415891456", false, false, true},
                    // 2^368 - 1 fills all 23 words with 0xFFFF: the field sums are at their largest.
                    ScreenCase{"AllWordsFull",
                               "601226901190101306339707032778070279008174732520529886901066488712"
                               "245510429339761526706943586500787976175353855",
                               true, false, false}),
    [](const testing::TestParamInfo<ScreenCase>& info) { return std::string(info.param.name); });

// Random values of every length up to the full 23 words, the top words included.
TEST(PrimeSearchScreens, AgreeWithRemaindersOnRandomNumbers) {
  gmp_randstate_t state;
  gmp_randinit_mt(state);
  gmp_randseed_ui(state, 4711);
  Oracle::Integer value;
  for (int i = 0; i < 20000; ++i) {
    // Lengths cycle from 1 to 368 bits, so 20000 rounds visit each length at least 54 times.
    mpz_urandomb(value.get(), state, 1 + static_cast<mp_bitcnt_t>(i % (16 * MPC::kPrimeWords)));
    const PrimeNumber n = Number(value);
    ASSERT_EQ(GenKeys::DivisibleBy3Or5Or17(n), DividedBy(value, {3, 5, 17})) << value.Decimal();
    ASSERT_EQ(GenKeys::DivisibleBy7Or13(n), DividedBy(value, {7, 13})) << value.Decimal();
    ASSERT_EQ(GenKeys::DivisibleBy11Or31(n), DividedBy(value, {11, 31})) << value.Decimal();
  }
  gmp_randclear(state);
}

TEST(PrimeSearchScreens, RejectNoPrimeAbove31) {
  // mpz_nextprime returns a prime strictly above its argument, so the first number tested is 37.
  // Starting lower would test the factors themselves, which the screens report as divisible.
  Oracle::Integer prime(31);
  for (int i = 0; i < 20000; ++i) {
    mpz_nextprime(prime.get(), prime.get());
    const PrimeNumber n = Number(prime);
    ASSERT_FALSE(GenKeys::DivisibleBy3Or5Or17(n) || GenKeys::DivisibleBy7Or13(n) ||
                 GenKeys::DivisibleBy11Or31(n))
        << prime.Decimal();
  }
  gmp_randstate_t state;
  gmp_randinit_mt(state);
  gmp_randseed_ui(state, 1991);
  // The primes of the first loop need at most two words. Draws of 340 bits reach into the 22nd
  // word, so the upper words take part too.
  for (int i = 0; i < 500; ++i) {
    mpz_urandomb(prime.get(), state, 340);
    mpz_nextprime(prime.get(), prime.get());
    const PrimeNumber n = Number(prime);
    ASSERT_FALSE(GenKeys::DivisibleBy3Or5Or17(n) || GenKeys::DivisibleBy7Or13(n) ||
                 GenKeys::DivisibleBy11Or31(n))
        << prime.Decimal();
  }
  gmp_randclear(state);
}

}  // namespace
