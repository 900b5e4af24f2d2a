// The two-half 128-bit integer of the 32-bit targets against GMP, on every target: each operation
// the Montgomery roads use, on the carries' edges and on seeded random operands. Where the compiler
// has its own 128-bit integer, the roads run on that one; this keeps the other one honest here too.
#include "mpc/wide.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "oracle/gmp_integer.h"

namespace {

using MPC::MontgomeryInternal::PortableWide;
using Oracle::Integer;

Integer Of(PortableWide x) {
  Integer high;
  Integer low;
  // Through 32-bit pieces: GMP's unsigned long has 32 bits on a 32-bit target.
  const auto set = [](Integer& to, std::uint64_t v) {
    Integer top(static_cast<unsigned long>(v >> 32));
    mpz_mul_2exp(to.get(), top.get(), 32);
    mpz_add_ui(to.get(), to.get(), static_cast<unsigned long>(v & 0xFFFFFFFF));
  };
  set(high, x.high());
  set(low, x.low());
  Integer result;
  mpz_mul_2exp(result.get(), high.get(), 64);
  mpz_add(result.get(), result.get(), low.get());
  return result;
}

// x mod 2^128, as the built-in type wraps.
Integer Wrapped(Integer x) {
  mpz_fdiv_r_2exp(x.get(), x.get(), 128);
  return x;
}

std::string Show(PortableWide x) { return Of(x).Decimal(); }

std::vector<std::uint64_t> Edges() {
  return {0,           1,           2,          0xFFFFFFFF, 0x100000000, 0x1FFFFFFFF,
          ~0ULL >> 3,  ~0ULL >> 2,  1ULL << 63, ~0ULL - 1,  ~0ULL,       0x8000000080000000};
}

TEST(PortableWide, EveryOperationAgreesWithGmp) {
  std::mt19937_64 random(0x57494445);
  std::vector<PortableWide> values;
  for (std::uint64_t high : Edges()) {
    for (std::uint64_t low : Edges()) values.emplace_back(high, low);
  }
  for (int i = 0; i < 300; ++i) values.emplace_back(random() >> (random() % 64), random());
  for (int i = 0; i < 100; ++i) values.emplace_back(0, random() >> (random() % 64));

  for (std::size_t i = 0; i < values.size(); ++i) {
    const PortableWide a = values[i];
    const PortableWide b = values[(i * 7919 + 13) % values.size()];
    const Integer ga = Of(a);
    const Integer gb = Of(b);
    Integer expected;
    const auto where = [&] { return Show(a) + " and " + Show(b); };

    mpz_mul(expected.get(), ga.get(), gb.get());
    EXPECT_EQ(Of(a * b), Wrapped(expected)) << "product of " << where();
    mpz_add(expected.get(), ga.get(), gb.get());
    EXPECT_EQ(Of(a + b), Wrapped(expected)) << "sum of " << where();
    PortableWide sum = a;
    sum += b;
    EXPECT_EQ(sum, a + b);
    mpz_sub(expected.get(), ga.get(), gb.get());
    EXPECT_EQ(Of(a - b), Wrapped(expected)) << "difference of " << where();
    mpz_ior(expected.get(), ga.get(), gb.get());
    EXPECT_EQ(Of(a | b), expected) << where();
    EXPECT_EQ(a < b, mpz_cmp(ga.get(), gb.get()) < 0) << where();
    EXPECT_EQ(a == b, mpz_cmp(ga.get(), gb.get()) == 0) << where();

    if (mpz_sgn(gb.get()) != 0) {
      mpz_fdiv_q(expected.get(), ga.get(), gb.get());
      EXPECT_EQ(Of(a / b), expected) << "quotient of " << where();
      mpz_fdiv_r(expected.get(), ga.get(), gb.get());
      EXPECT_EQ(Of(a % b), expected) << "remainder of " << where();
      // A divisor of one limb, as the set-up divides by.
      const PortableWide limb = b.low() | 1;
      const Integer glimb = Of(limb);
      mpz_fdiv_q(expected.get(), ga.get(), glimb.get());
      EXPECT_EQ(Of(a / limb), expected) << "quotient of " << Show(a) << " by " << Show(limb);
    }

    for (unsigned shift : {0U, 1U, 31U, 32U, 33U, 61U, 63U, 64U, 65U, 122U, 127U}) {
      mpz_mul_2exp(expected.get(), ga.get(), shift);
      EXPECT_EQ(Of(a << shift), Wrapped(expected)) << Show(a) << " << " << shift;
      mpz_fdiv_q_2exp(expected.get(), ga.get(), shift);
      EXPECT_EQ(Of(a >> shift), expected) << Show(a) << " >> " << shift;
      PortableWide shifted = a;
      shifted >>= shift;
      EXPECT_EQ(shifted, a >> shift);
    }
    EXPECT_EQ(static_cast<std::uint64_t>(a), a.low());
  }
}

// The full product of two limbs, the kernels' one multiplication.
TEST(PortableWide, ProductOfTwoLimbsIsExact) {
  std::mt19937_64 random(0x50524F44);
  std::vector<std::uint64_t> limbs = Edges();
  for (int i = 0; i < 200; ++i) limbs.push_back(random() >> (random() % 64));
  for (std::uint64_t a : limbs) {
    for (std::uint64_t b : limbs) {
      Integer expected;
      mpz_mul(expected.get(), Of(a).get(), Of(b).get());
      ASSERT_EQ(Of(PortableWide::Product(a, b)), expected) << a << " * " << b;
    }
  }
}

}  // namespace
