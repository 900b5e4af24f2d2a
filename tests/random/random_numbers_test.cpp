/*
 * Checks the generator's draws and the seed made from a clock reading. The generator keeps its
 * state between calls, so every test of draws seeds it first, mostly through Draws, and none
 * depends on what ran before. Scaling is n * x / 32700, so a bound of 32700 returns the table
 * entry x itself; the tests of the recurrence and the scaling build on that.
 */
#include "random/random_numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using RandomNumbers::Random;
using RandomNumbers::SetSeed;

std::vector<std::uint16_t> Draws(std::int16_t seed, std::uint16_t n, std::size_t count) {
  SetSeed(seed);
  std::vector<std::uint16_t> values;
  for (std::size_t i = 0; i < count; ++i) values.push_back(Random(n));
  return values;
}

// The length of values also sets how many draws are made.
struct Published {
  const char* name;
  std::int16_t seed;
  std::uint16_t n;
  std::vector<std::uint16_t> values;
};

class PublishedSequence : public testing::TestWithParam<Published> {};

TEST_P(PublishedSequence, FirstDrawsAfterSeeding) {
  const Published& row = GetParam();
  EXPECT_EQ(Draws(row.seed, row.n, row.values.size()), row.values);
}

// The rows for seed 1 agree with each other: 17795 * 10 / 32700 is 5 and 9060 * 10 / 32700 is 2,
// the first two draws below 10.
INSTANTIATE_TEST_SUITE_P(
    Generator, PublishedSequence,
    testing::Values(
        Published{"Seed1Below32700", 1, 32700, {17795, 9060, 4852, 25016, 7260, 31150, 9105, 14331}},
        Published{"Seed1Below10", 1, 10, {5, 2, 1, 7, 2, 9, 2, 4, 9, 0}},
        Published{"Seed0Below32700", 0, 32700, {20417, 2115, 1733, 19815, 31383}}),
    [](const testing::TestParamInfo<Published>& info) { return std::string(info.param.name); });

struct SeedPair {
  const char* name;
  std::int16_t a;
  std::int16_t b;
};

class EquivalentSeeds : public testing::TestWithParam<SeedPair> {};

// Long enough to run through several refills.
TEST_P(EquivalentSeeds, GiveTheSameSequence) {
  const SeedPair& row = GetParam();
  EXPECT_EQ(Draws(row.a, 32700, 200), Draws(row.b, 32700, 200));
}

// The pairs agree once the sign is dropped and the rest taken modulo 32700: 32768 - 32700 = 68.
INSTANTIATE_TEST_SUITE_P(Generator, EquivalentSeeds,
                         testing::Values(SeedPair{"OneAndMinusOne", 1, -1},
                                         SeedPair{"ZeroAnd32700", 0, 32700},
                                         SeedPair{"Minus32768And68", -32768, 68},
                                         SeedPair{"Max16BitAnd67", 32767, 67}),
                         [](const testing::TestParamInfo<SeedPair>& info) {
                           return std::string(info.param.name);
                         });

TEST(Generator, DifferentSeedsDiffer) {
  EXPECT_NE(Draws(1, 32700, 20), Draws(2, 32700, 20));
}

// Draw t is term t of x(k) = x(k - 55) - x(k - 24) mod 32700: this fails if a refill comes at any
// other draw than the 55th, 110th, ... or if a refill renews the table in the wrong order.
TEST(Generator, DrawsFollowTheLaggedRecurrenceAcrossRefills) {
  for (const std::int16_t seed : {0, 1, 12588, -5000}) {
    const std::vector<std::uint16_t> v = Draws(seed, 32700, 400);
    for (std::size_t t = 1; t <= v.size(); ++t) {
      ASSERT_LT(v[t - 1], 32700) << "seed " << seed << " draw " << t;
      // The first 55 draws have no term 55 places back to check against.
      if (t <= 55) continue;
      // v counts from 0, so draw 56 is checked against v[0] - v[31]. Adding 32700 keeps the
      // dividend positive, as % in C++ would keep a minus sign.
      const int expected = (v[t - 56] - v[t - 25] + 32700) % 32700;
      ASSERT_EQ(v[t - 1], expected) << "seed " << seed << " draw " << t;
    }
  }
}

// Every draw takes one entry whatever n is, and scales it as n * x / 32700.
TEST(Generator, EachDrawScalesOneEntry) {
  const std::vector<std::uint16_t> entries = Draws(7, 32700, 300);
  const std::uint16_t bounds[] = {0, 1, 2, 10, 256, 32700, 65535, 5, 9, 40000};
  // Seeding again makes draw t below meet the same entry as entries[t], whatever bounds came
  // before it.
  SetSeed(7);
  for (std::size_t t = 0; t < entries.size(); ++t) {
    const std::uint16_t n = bounds[t % std::size(bounds)];
    // The product needs 32 bits: 65535 * 32699 is 2142928965, which still fits. A bound of 0 gives
    // 0, so the strict check below leaves it out.
    const auto expected = static_cast<std::uint16_t>(std::uint32_t{n} * entries[t] / 32700);
    const std::uint16_t got = Random(n);
    ASSERT_EQ(got, expected) << "draw " << t + 1 << " with n = " << n;
    if (n > 0) {
      ASSERT_LT(got, n);
    }
  }
}

struct ClockCase {
  const char* name;
  Shell::ClockReading reading;
  std::int16_t seed;
};

class ClockSeed : public testing::TestWithParam<ClockCase> {};

TEST_P(ClockSeed, SumKeptTo16BitsAndReadAsSigned) {
  EXPECT_EQ(RandomNumbers::SeedFromClock(GetParam().reading), GetParam().seed);
}

// For June1991 the sum is 46799 + 825 + 30500 = 78124; less 65536 that is 12588. A sum of 40000
// has the top bit set and reads as 40000 - 65536 = -25536.
INSTANTIATE_TEST_SUITE_P(
    Generator, ClockSeed,
    testing::Values(
        // 15 June 1991, 13:45:30.50.
        ClockCase{"June1991", {91 * 512 + 6 * 32 + 15, 13 * 60 + 45, 30 * 1000 + 50 * 10}, 12588},
        ClockCase{"SmallSum", {1, 0, 0}, 1},
        ClockCase{"SumAbove32767IsNegative", {40000, 0, 0}, -25536},
        ClockCase{"SumOf65536WrapsToZero", {65535, 1, 0}, 0}),
    [](const testing::TestParamInfo<ClockCase>& info) { return std::string(info.param.name); });

}  // namespace
