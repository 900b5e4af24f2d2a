/*
 * Generates key pairs from given primes and checks them against an independent model and GMP
 * arithmetic. Compute turns GMP integers into word arrays, runs the generator and turns the three
 * results back, together with what was printed. The exponent d depends on the shared random
 * generator, so a seed must be set before each Compute; the comparison test sets it again before
 * the model, so that both start from the same state. ExpectInverses checks a property that must
 * hold whichever d was drawn.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "genkeys/gen_keys.h"
#include "oracle/key_model.h"
#include "random/random_numbers.h"

namespace {

using GenKeys::KeyValue;
using GenKeys::PrimeNumber;
using Oracle::Integer;

struct Computed {
  Oracle::Integer n;
  Oracle::Integer d;
  Oracle::Integer e;
  std::string console;
};

Computed Compute(const Oracle::Integer& p, const Oracle::Integer& q) {
  const PrimeNumber pWords = KeyModel::ToWords<MPC::kPrimeWords>(p);
  const PrimeNumber qWords = KeyModel::ToWords<MPC::kPrimeWords>(q);
  KeyValue n;
  KeyValue d;
  KeyValue e;
  // Capture encloses just this one call, so the string compared later holds the generator's output
  // and nothing from the conversions.
  testing::internal::CaptureStdout();
  GenKeys::ComputeKeyPair(pWords, qWords, n, d, e);
  Computed result;
  result.console = testing::internal::GetCapturedStdout();
  result.n = KeyModel::FromWords(n);
  result.d = KeyModel::FromWords(d);
  result.e = KeyModel::FromWords(e);
  return result;
}

// (p - 1)(q - 1), which is Euler's phi of p * q for distinct primes: 7 and 11 give 6 * 10 = 60.
Oracle::Integer Phi(const Oracle::Integer& p, const Oracle::Integer& q) {
  Oracle::Integer pm1;
  Oracle::Integer qm1;
  Oracle::Integer phi;
  mpz_sub_ui(pm1.get(), p.get(), 1);
  mpz_sub_ui(qm1.get(), q.get(), 1);
  mpz_mul(phi.get(), pm1.get(), qm1.get());
  return phi;
}

// d * e = 1 mod phi, with both exponents strictly between 1 and phi.
void ExpectInverses(const Computed& keys, const Oracle::Integer& phi) {
  // With phi = 60, d = 7 and e = 43 pass: 7 * 43 = 301 = 5 * 60 + 1.
  Oracle::Integer product;
  mpz_mul(product.get(), keys.d.get(), keys.e.get());
  mpz_mod(product.get(), product.get(), phi.get());
  EXPECT_EQ(mpz_cmp_ui(product.get(), 1), 0) << "d " << keys.d.Decimal() << " e " << keys.e.Decimal();
  // The product check alone would accept d = e = 1, and also exponents not reduced modulo phi; the
  // four bounds rule out both.
  EXPECT_GT(mpz_cmp_ui(keys.d.get(), 1), 0);
  EXPECT_LT(mpz_cmp(keys.d.get(), phi.get()), 0);
  EXPECT_GT(mpz_cmp_ui(keys.e.get(), 1), 0);
  EXPECT_LT(mpz_cmp(keys.e.get(), phi.get()), 0);
}

TEST(KeyPair, SeedOneWith227And5683TakesTwoAttempts) {
  RandomNumbers::SetSeed(1);
  const Computed keys = Compute(Oracle::Integer(227), Oracle::Integer(5683));
  EXPECT_EQ(keys.console, "++\r\n");
  EXPECT_EQ(keys.n, Oracle::Integer(1290041));
  ExpectInverses(keys, Phi(Oracle::Integer(227), Oracle::Integer(5683)));
}

struct PairCase {
  const char* name;
  unsigned pDigits;  // 0: the fixed primes below
  unsigned qDigits;
  // Rows with digit counts hold "0" here just to have something to parse; the test overwrites both
  // numbers before their first use.
  const char* p;
  const char* q;
  // Rounds to run. Rows with digit counts also get a new pair of primes in each round.
  int seeds;
};

class KeyPairAgrees : public testing::TestWithParam<PairCase> {};

// The same d as the model draws, the attempts shown as "+", and GMP's inverse as e.
TEST_P(KeyPairAgrees, WithTheModelAndGmpInverse) {
  const PairCase& row = GetParam();
  gmp_randstate_t state;
  gmp_randinit_mt(state);
  // Seeding from the digit counts (3 and 4 give 3004) makes a row draw the same primes on every
  // run.
  gmp_randseed_ui(state, row.pDigits * 1000 + row.qDigits);
  Oracle::Integer p(row.p);
  Oracle::Integer q(row.q);
  for (int i = 0; i < row.seeds; ++i) {
    if (row.pDigits != 0) {
      for (auto [prime, digits] : {std::pair{&p, row.pDigits}, std::pair{&q, row.qDigits}}) {
        Oracle::Integer low;
        // The draw lies in [low, 9 * low), so the step to the next prime keeps the digit count:
        // three digits give 100 to 899, and the prime after 899 is 907. The two digit counts
        // differ in each such row, so p and q cannot be equal.
        mpz_ui_pow_ui(low.get(), 10, digits - 1);
        Oracle::Integer span;
        mpz_mul_ui(span.get(), low.get(), 8);
        mpz_urandomm(prime->get(), state, span.get());
        mpz_add(prime->get(), prime->get(), low.get());
        mpz_nextprime(prime->get(), prime->get());
      }
    }
    // The cast wraps for later rounds, so negative seeds are covered too: i = 99 gives 32774,
    // which becomes -32762.
    const auto seed = static_cast<std::int16_t>(i * 331 + 5);
    RandomNumbers::SetSeed(seed);
    const Computed keys = Compute(p, q);
    // Compute has advanced the generator; without this second call the model would draw a
    // different d.
    RandomNumbers::SetSeed(seed);
    const KeyModel::KeyPair model = KeyModel::ComputeKeyPair(p, q);
    SCOPED_TRACE("seed " + std::to_string(seed) + " p " + p.Decimal() + " q " + q.Decimal());
    ASSERT_EQ(keys.n.Decimal(), model.n.Decimal());
    ASSERT_EQ(keys.d.Decimal(), model.d.Decimal());
    ASSERT_EQ(keys.e.Decimal(), model.e.Decimal());
    ASSERT_EQ(keys.console, std::string(model.attempts, '+') + "\r\n");
    ExpectInverses(keys, model.phi);
  }
  gmp_randclear(state);
}

INSTANTIATE_TEST_SUITE_P(
    KeyGeneration, KeyPairAgrees,
    testing::Values(PairCase{"SevenAndEleven", 0, 0, "7", "11", 300},
                    // phi = 100800 has top word 1, so every d is at most 255.
                    PairCase{"PhiTopWordOne", 0, 0, "101", "1009", 200},
                    PairCase{"Digits3And4", 3, 4, "0", "0", 150},
                    PairCase{"Digits10And11", 10, 11, "0", "0", 80},
                    PairCase{"Digits49And51", 49, 51, "0", "0", 30},
                    PairCase{"Digits99And101", 99, 101, "0", "0", 12}),
    [](const testing::TestParamInfo<PairCase>& info) { return std::string(info.param.name); });

// For phi = 60, a d that is its own inverse (59 among them: the first division leaves 1) must give
// e = d; seen over enough seeds to meet some.
TEST(KeyPair, SelfInverseExponentGivesEqualExponents) {
  // Counts the seeds that reach the comparison, so that the test cannot pass by skipping them all.
  int met = 0;
  for (std::int16_t seed = 0; seed < 400; ++seed) {
    RandomNumbers::SetSeed(seed);
    const Computed keys = Compute(Oracle::Integer(7), Oracle::Integer(11));
    const unsigned long d = mpz_get_ui(keys.d.get());
    // 11 qualifies, as 121 = 2 * 60 + 1, while 7 leaves 49 and is skipped. Since d is below 60,
    // the square cannot overflow.
    if (d * d % 60 != 1) continue;
    ++met;
    EXPECT_EQ(keys.e.Decimal(), keys.d.Decimal()) << "seed " << seed;
  }
  EXPECT_GT(met, 0);
}

}  // namespace
