// The AVX2 road against GMP and the plain square-and-multiply, through keys set up on it: every
// modulus length it serves, the edges of its limbs and of the program's choice, batches from one
// block to beyond two of its groups, results in place. The powers are skipped, with the reason, on
// a processor without the road.
#include "mpc/montgomery_avx2.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "mpc/key_size.h"
#include "mpc/power_mod.h"
#include "mpc_test_support.h"

namespace {

using MPC::KeyNumber;
using MPC::Word;
using MpcTest::Hex;
using MpcTest::Key;
using MpcTest::OnesOfBits;
using MpcTest::PowerOfTwoPlusOne;
using MpcTest::PrintTo;
using MpcTest::Random;
using MpcTest::Words;

constexpr std::size_t kKeyWords = MPC::kKeyWords;
constexpr std::size_t kLimbBits = MPC::kAvx2LimbBits;
// 24 limbs of 29 bits, less the two bits the road keeps spare.
constexpr std::size_t kLongestModulusBits = 24 * kLimbBits - 2;

bool Skip() { return !MPC::Avx2RoadAvailable(); }

#define SKIP_WITHOUT_ROAD() \
  if (Skip()) GTEST_SKIP() << MpcTest::RoadMissing(MPC::PowerRoad::kAvx2)

// The road's own check against the compilers' processor check, which also asks the operating
// system about the saved register state. A build without processor-feature roads has none.
TEST(Avx2RoadDetection, AgreesWithTheCompilersProcessorCheck) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(QUORVANEL_SCALAR_ROADS_ONLY)
  __builtin_cpu_init();
  const bool expected = __builtin_cpu_supports("avx2") != 0;
#else
  const bool expected = false;
#endif
  EXPECT_EQ(MPC::Avx2RoadAvailable(), expected);
  EXPECT_EQ(MPC::Avx2RoadAvailable(), expected) << "the answer must not change";
}

// Every odd modulus from 2 bits up to 24 limbs; nothing even, nothing longer, neither 0 nor 1.
TEST(Avx2RoadSizes, ServesEveryOddModulusUpToTwentyFourLimbs) {
  SKIP_WITHOUT_ROAD();
  Random random(0xA2);
  for (std::size_t bits = 2; bits <= kLongestModulusBits + 40; ++bits) {
    Oracle::Integer z;
    random.OddOfBits(z, bits);
    Words n = z.ToWords(kKeyWords + 4);
    MPC::Avx2Context context;
    ASSERT_EQ(MPC::Avx2SetUp(context, n), bits <= kLongestModulusBits) << bits << " bits";
    if (bits <= kLongestModulusBits) {
      EXPECT_EQ(context.limbs, (bits + 2 + kLimbBits - 1) / kLimbBits) << bits << " bits";
      EXPECT_GT(MPC::Avx2GroupBlocks(context), 0U) << bits << " bits";
    }
    n[0] &= 0xFFFE;
    EXPECT_FALSE(MPC::Avx2SetUp(context, n)) << "even, " << bits << " bits";
    EXPECT_EQ(MPC::Avx2GroupBlocks(context), 0U) << "even, " << bits << " bits";
  }
  MPC::Avx2Context context;
  EXPECT_FALSE(MPC::Avx2SetUp(context, Words(kKeyWords, 0))) << "zero";
  EXPECT_FALSE(MPC::Avx2SetUp(context, MpcTest::Number(1, kKeyWords))) << "one";
}

// Every modulus length of each limb count, a key on the road for each with a batch of its own
// size (1 to 17 blocks), bases below and above the modulus with no more words, exponents of every
// length up to the modulus's, in place for every other length.
class Avx2PowerByLimbs : public testing::TestWithParam<std::size_t> {};

TEST_P(Avx2PowerByLimbs, EveryModulusLengthEqualsGmp) {
  SKIP_WITHOUT_ROAD();
  const std::size_t limbs = GetParam();
  const std::size_t first = limbs == 1 ? 2 : kLimbBits * (limbs - 1) - 1;
  const std::size_t last = kLimbBits * limbs - 2;
  Random random(0xA7C20000 + limbs);
  for (std::size_t bits = first; bits <= last; ++bits) {
    Oracle::Integer n;
    random.OddOfBits(n, bits);
    const KeyNumber modulus = Key(n.ToWords(kKeyWords));
    Oracle::Integer e;
    random.Bits(e, 1 + random.Next(bits));
    mpz_setbit(e.get(), 0);
    const KeyNumber exponent = Key(e.ToWords(kKeyWords));
    MPC::PowerKey key;
    ASSERT_TRUE(MPC::PowerKeySetUp(key, exponent, modulus, MPC::PowerRoad::kAvx2)) << bits;
    ASSERT_EQ(key.avx2.limbs, limbs) << bits << " bits";
    std::vector<KeyNumber> bases;
    for (std::size_t i = 0; i <= bits % 17; ++i) {
      Oracle::Integer b;
      if (i % 3 == 2) {
        random.Bits(b, 16 * n.Words16());
        mpz_setbit(b.get(), 16 * n.Words16() - 1);
      } else {
        random.Below(b, n);
      }
      bases.push_back(Key(b.ToWords(kKeyWords)));
    }
    const bool inPlace = bits % 2 == 0;
    std::vector<KeyNumber> results = bases;
    if (!inPlace) std::fill(results.begin(), results.end(), Key(MpcTest::Garbage(kKeyWords)));
    MPC::PowerModBlocks(results, bases, key);
    for (std::size_t i = 0; i < bases.size(); ++i) {
      const Words base(bases[i].begin(), bases[i].end());
      ASSERT_EQ(results[i], Key(MpcTest::ExpectedPower(base, e.ToWords(kKeyWords),
                                                       n.ToWords(kKeyWords))))
          << "block " << i << " of " << bases.size() << (inPlace ? " in place" : "") << "\nbase "
          << Hex(base) << "\nexponent " << Hex(e.ToWords(kKeyWords)) << "\nmodulus "
          << Hex(n.ToWords(kKeyWords));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Limbs, Avx2PowerByLimbs, testing::Range<std::size_t>(1, 25),
                         [](const auto& info) { return "Limbs" + std::to_string(info.param); });

struct EdgeModulus {
  const char* name;
  Words modulus;
};

Words Decimal(const char* digits) { return Oracle::Integer(digits).ToWords(kKeyWords); }

// Moduli at the road's edges: the smallest, both sides of the program's choice (64 and 65 bits),
// limb boundaries (29 L - 2 bits is the most L limbs hold; from 56 bits on a base with the
// modulus's words can pass R there), the sizes of 50 and 100 digits, 664 and 665 bits (200
// digits), and 43 words, the most a key holds. Batches from one block to beyond two groups, each
// block its own base: 0, 1, n - 1, n, a base above n with no more words and random ones below n;
// exponents 0, 1, 2 and full size, in place and not; every result against PowerModPlain.
class Avx2PowerAtEdges : public testing::TestWithParam<EdgeModulus> {};

TEST_P(Avx2PowerAtEdges, EveryBatchEqualsPowerModPlain) {
  SKIP_WITHOUT_ROAD();
  const KeyNumber modulus = Key(GetParam().modulus);
  const Oracle::Integer n(GetParam().modulus);
  const std::size_t words = n.Words16();
  const std::size_t bits = mpz_sizeinbase(n.get(), 2);
  Random random(0xED6E + bits);

  MPC::PowerKey probe;
  ASSERT_TRUE(MPC::PowerKeySetUp(probe, KeyNumber{3}, modulus, MPC::PowerRoad::kAvx2));
  const std::size_t group = MPC::PowerBatchBlocks(probe);
  ASSERT_EQ(group, MPC::Avx2GroupBlocks(probe.avx2));
  const std::size_t most = 2 * group + 3;
  std::vector<KeyNumber> bases(most);
  Oracle::Integer value;
  for (KeyNumber& base : bases) {
    random.Below(value, n);
    base = Key(value.ToWords(kKeyWords));
  }
  bases[0] = KeyNumber{};
  bases[1] = KeyNumber{1};
  mpz_sub_ui(value.get(), n.get(), 1);
  bases[2] = Key(value.ToWords(kKeyWords));
  bases[3] = modulus;
  bases[4] = KeyNumber{};
  std::fill_n(bases[4].begin(), words, Word{0xFFFF});  // above n, with no more words

  std::vector<KeyNumber> exponents = {KeyNumber{0}, KeyNumber{1}, KeyNumber{2}};
  random.Bits(value, bits);
  mpz_setbit(value.get(), bits - 1);
  exponents.push_back(Key(value.ToWords(kKeyWords)));

  for (const KeyNumber& exponent : exponents) {
    MPC::PowerKey key;
    ASSERT_TRUE(MPC::PowerKeySetUp(key, exponent, modulus, MPC::PowerRoad::kAvx2));
    std::vector<KeyNumber> expected(most);
    for (std::size_t i = 0; i < most; ++i) MPC::PowerModPlain(expected[i], bases[i], exponent, modulus);
    for (std::size_t count = 1; count <= most; ++count) {
      for (const bool inPlace : {false, true}) {
        std::vector<KeyNumber> results(bases.begin(), bases.begin() + count);
        if (!inPlace) std::fill(results.begin(), results.end(), Key(MpcTest::Garbage(kKeyWords)));
        MPC::PowerModBlocks(results, std::span(bases).first(count), key);
        for (std::size_t i = 0; i < count; ++i) {
          ASSERT_EQ(results[i], expected[i])
              << "block " << i << " of " << count << (inPlace ? " in place" : "") << "\nbase "
              << Hex(bases[i]) << "\nexponent " << Hex(exponent) << "\nmodulus " << Hex(modulus);
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Moduli, Avx2PowerAtEdges,
    testing::Values(EdgeModulus{"Three", Words{3}}, EdgeModulus{"Bits27", OnesOfBits(27)},
                    EdgeModulus{"Bits28", OnesOfBits(28)}, EdgeModulus{"Bits56", OnesOfBits(56)},
                    EdgeModulus{"Bits57", OnesOfBits(57)}, EdgeModulus{"Bits64", OnesOfBits(64)},
                    EdgeModulus{"Bits65", OnesOfBits(65)},
                    EdgeModulus{"TwoTo64PlusOne", PowerOfTwoPlusOne(64)},
                    EdgeModulus{"Bits85", OnesOfBits(85)}, EdgeModulus{"Bits114", OnesOfBits(114)},
                    EdgeModulus{"Bits166", OnesOfBits(166)},
                    EdgeModulus{"Bits230", OnesOfBits(230)},
                    EdgeModulus{"Bits231", OnesOfBits(231)},
                    EdgeModulus{"Bits259", OnesOfBits(259)},
                    EdgeModulus{"Bits260", OnesOfBits(260)},
                    EdgeModulus{"Bits333", OnesOfBits(333)},
                    EdgeModulus{"TwoTo347PlusOne", PowerOfTwoPlusOne(347)},
                    EdgeModulus{"Bits664", OnesOfBits(664)}, EdgeModulus{"Bits665", OnesOfBits(665)},
                    EdgeModulus{"Digits200Largest", Decimal(std::string(200, '9').c_str())},
                    EdgeModulus{"Digits200Smallest",
                                Decimal(("1" + std::string(198, '0') + "1").c_str())},
                    EdgeModulus{"Bits666", OnesOfBits(666)}, EdgeModulus{"Words43", OnesOfBits(688)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
