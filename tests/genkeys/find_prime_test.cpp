#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "genkeys/gen_keys.h"
#include "oracle/key_model.h"
#include "random/random_numbers.h"

namespace {

using GenKeys::PrimeNumber;
using Oracle::Integer;

// The progress characters go to the console, which is standard output.
std::string ConsoleOf(const std::function<void()>& action) {
  testing::internal::CaptureStdout();
  action();
  return testing::internal::GetCapturedStdout();
}

PrimeNumber Find(std::uint16_t digits, std::string& console) {
  PrimeNumber prime{};
  console = ConsoleOf([&] { GenKeys::FindPrime(prime, digits); });
  return prime;
}

TEST(FindPrime, SeedOneGives227Then5683) {
  RandomNumbers::SetSeed(1);
  std::string console;
  EXPECT_EQ(KeyModel::FromWords(Find(3, console)), Oracle::Integer(227));
  EXPECT_EQ(console, "-**********\r\n");
  EXPECT_EQ(KeyModel::FromWords(Find(4, console)), Oracle::Integer(5683));
  EXPECT_EQ(console, "*------**********\r\n");
}

// Finds a seed whose first three-digit candidate is 999.
std::int16_t SeedStartingAt999() {
  for (std::int16_t seed = 0; seed < 32700; ++seed) {
    RandomNumbers::SetSeed(seed);
    if (RandomNumbers::Random(5) == 4 && RandomNumbers::Random(10) == 9 &&
        RandomNumbers::Random(9) == 8) {
      return seed;
    }
  }
  return -1;
}

// 999, 1001, 1003 and 1005 fall to the screens, 1007 = 19 * 53 to a trial; 1009 has four digits.
TEST(FindPrime, WalkLeavesTheDigitRange) {
  const std::int16_t seed = SeedStartingAt999();
  ASSERT_GE(seed, 0);
  RandomNumbers::SetSeed(seed);
  std::string console;
  EXPECT_EQ(KeyModel::FromWords(Find(3, console)), Oracle::Integer(1009));
  // Four screen rejections, one or more trials that find 1007 composite, ten trials for 1009.
  const std::size_t endOf1007 = console.find('-', 4);
  ASSERT_NE(endOf1007, std::string::npos) << console;
  EXPECT_EQ(console, "----" + std::string(endOf1007 - 4, '*') + "-**********\r\n");
  EXPECT_GT(endOf1007, 4u);
}

struct SearchCase {
  const char* name;
  std::uint16_t digits;
  int seeds;
};

class AgreesWithGmp : public testing::TestWithParam<SearchCase> {};

// Two searches in a row per seed, as key generation makes them: the prime, the progress line and
// the draws consumed must all match the model, and GMP must take the result for a prime.
TEST_P(AgreesWithGmp, PrimesAndProgressMatchTheModel) {
  const SearchCase& row = GetParam();
  Oracle::Integer lowest;
  mpz_ui_pow_ui(lowest.get(), 10, row.digits - 1u);
  for (int i = 0; i < row.seeds; ++i) {
    const auto seed = static_cast<std::int16_t>(i * 997 - 16000);
    std::string console[2];
    std::string expected[2];
    Oracle::Integer found[2];
    Oracle::Integer modelled[2];
    RandomNumbers::SetSeed(seed);
    for (int k = 0; k < 2; ++k) found[k] = KeyModel::FromWords(Find(row.digits, console[k]));
    RandomNumbers::SetSeed(seed);
    for (int k = 0; k < 2; ++k) modelled[k] = KeyModel::FindPrime(row.digits, expected[k]);
    for (int k = 0; k < 2; ++k) {
      ASSERT_EQ(found[k].Decimal(), modelled[k].Decimal()) << "seed " << seed << " search " << k;
      ASSERT_EQ(console[k], expected[k]) << "seed " << seed << " search " << k;
      ASSERT_GT(mpz_probab_prime_p(found[k].get(), 30), 0) << found[k].Decimal();
      ASSERT_GE(mpz_cmp(found[k].get(), lowest.get()), 0) << found[k].Decimal();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(FindPrime, AgreesWithGmp,
                         testing::Values(SearchCase{"Digits3", 3, 120}, SearchCase{"Digits4", 4, 80},
                                         SearchCase{"Digits5", 5, 60}, SearchCase{"Digits9", 9, 40},
                                         SearchCase{"Digits20", 20, 30},
                                         SearchCase{"Digits50", 50, 15},
                                         SearchCase{"Digits100", 100, 6},
                                         SearchCase{"Digits101", 101, 6}),
                         [](const testing::TestParamInfo<SearchCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
