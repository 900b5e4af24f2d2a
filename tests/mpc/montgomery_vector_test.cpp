// The vector road against GMP and the plain square-and-multiply: every modulus length it serves,
// the edges of its limbs and of its sizes, batches smaller and larger than its lanes, results in
// place, and its halts. The powers are skipped, with the reason, on a processor without the road.
#include "mpc/montgomery_vector.h"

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

using MPC::Word;
using MpcTest::Hex;
using Oracle::Integer;
using MpcTest::PrintTo;
using MpcTest::Random;
using MpcTest::Words;

constexpr std::size_t kKeyWords = MPC::kKeyWords;
// 14 limbs of 52 bits, less the two bits the road keeps spare.
constexpr std::size_t kLongestModulusBits = 14 * 52 - 2;

// base ^ exponent mod modulus in `capacity` words; an exponent of zero gives 1.
Words Expected(const Words& base, const Words& exponent, const Words& modulus,
               std::size_t capacity) {
  Oracle::Integer b(base), e(exponent), n(modulus), r;
  mpz_powm(r.get(), b.get(), e.get(), n.get());
  if (mpz_sgn(e.get()) == 0) mpz_set_ui(r.get(), 1);
  return r.ToWords(capacity);
}

// VectorPowerModBlocks on these bases; each result starts as garbage in an array of `capacity`
// words, or, in place, as its own base.
std::vector<Words> Powers(const MPC::VectorContext& context, const std::vector<Words>& bases,
                          const Words& exponent, bool inPlace, std::size_t capacity = kKeyWords) {
  std::vector<Words> results;
  for (const Words& base : bases) results.push_back(inPlace ? base : MpcTest::Garbage(capacity));
  std::vector<std::span<Word>> out;
  std::vector<std::span<const Word>> in;
  for (std::size_t i = 0; i < bases.size(); ++i) {
    out.emplace_back(results[i]);
    in.emplace_back(inPlace ? std::span<const Word>(results[i]) : std::span<const Word>(bases[i]));
  }
  MPC::VectorPowerModBlocks(context, out, in, exponent);
  return results;
}

// Every result against GMP, with the operands in the failure message.
void ExpectPowers(const MPC::VectorContext& context, const std::vector<Words>& bases,
                  const Words& exponent, const Words& modulus, bool inPlace) {
  const std::vector<Words> results = Powers(context, bases, exponent, inPlace);
  for (std::size_t i = 0; i < bases.size(); ++i) {
    const std::size_t capacity = inPlace ? bases[i].size() : kKeyWords;
    ASSERT_EQ(results[i], Expected(bases[i], exponent, modulus, capacity))
        << "block " << i << " of " << bases.size() << (inPlace ? " in place" : "") << "\nbase "
        << Hex(bases[i]) << "\nexponent " << Hex(exponent) << "\nmodulus " << Hex(modulus);
  }
}

std::size_t BitsOf(const Words& x) {
  const Oracle::Integer z(x);
  return mpz_sgn(z.get()) == 0 ? 0 : mpz_sizeinbase(z.get(), 2);
}

// The smallest number of bits of an odd modulus the road serves: every length from it up to
// kLongestModulusBits is served (VectorRoadSizes checks that).
std::size_t SmallestServedBits() {
  for (std::size_t bits = 2; bits <= kLongestModulusBits; ++bits) {
    Words n(kKeyWords + 2, 0);
    for (std::size_t b = 0; b < bits; ++b) n[b / 16] |= static_cast<Word>(1U << (b % 16));
    MPC::VectorContext context;
    if (MPC::VectorSetUp(context, n)) return bits;
  }
  return 0;
}

class WithRoad {
 protected:
  static bool Skip() { return !MPC::VectorRoadAvailable(); }
};

#define SKIP_WITHOUT_ROAD() \
  if (Skip()) GTEST_SKIP() << MpcTest::RoadMissing(MPC::PowerRoad::kVector)

// The road's own check against the compilers' processor check, which also asks the operating
// system about the saved register state. A build without processor-feature roads has none.
TEST(VectorRoadDetection, AgreesWithTheCompilersProcessorCheck) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(QUORVANEL_SCALAR_ROADS_ONLY)
  __builtin_cpu_init();
  const bool expected =
      __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512ifma") != 0;
#else
  const bool expected = false;
#endif
  EXPECT_EQ(MPC::VectorRoadAvailable(), expected);
  EXPECT_EQ(MPC::VectorRoadAvailable(), expected) << "the answer must not change";
}

// The test build without processor-feature roads, on whatever processor: the road reports itself
// unavailable, serves no key chosen by hand and is never the program's choice, where the
// processor would have it.
TEST(ScalarRoadsOnly, TheVectorRoadIsUnavailableWhateverTheProcessor) {
#ifndef QUORVANEL_SCALAR_ROADS_ONLY
  GTEST_SKIP() << "only in a build with QUORVANEL_SCALAR_ROADS_ONLY";
#else
  EXPECT_FALSE(MPC::VectorRoadAvailable());
  MPC::VectorContext context;
  EXPECT_FALSE(MPC::VectorSetUp(context, MpcTest::OnesOfBits(300)));
  MPC::PowerKey key;
  const MPC::KeyNumber modulus = MpcTest::Key(MpcTest::OnesOfBits(300));
  EXPECT_FALSE(MPC::PowerKeySetUp(key, MPC::KeyNumber{3}, modulus, MPC::PowerRoad::kVector));
  MPC::PowerKeySetUp(key, MPC::KeyNumber{3}, modulus);
  EXPECT_NE(key.road, MPC::PowerRoad::kVector);
  EXPECT_NE(key.road, MPC::PowerRoad::kAvx2);
  EXPECT_FALSE(MpcTest::RoadMissing(MPC::PowerRoad::kVector).empty());
  // The AVX2 road, which would come next on such a processor, is away too.
  EXPECT_FALSE(MPC::Avx2RoadAvailable());
  EXPECT_FALSE(MPC::PowerKeySetUp(key, MPC::KeyNumber{3}, modulus, MPC::PowerRoad::kAvx2));
  EXPECT_FALSE(MpcTest::RoadMissing(MPC::PowerRoad::kAvx2).empty());
#endif
}

class VectorRoadSizes : public WithRoad, public testing::Test {};

// From the smallest size it serves up to 14 limbs, every odd modulus; nothing even, nothing longer.
TEST_F(VectorRoadSizes, ServesEveryOddModulusFromItsSmallestSizeToFourteenLimbs) {
  SKIP_WITHOUT_ROAD();
  const std::size_t smallest = SmallestServedBits();
  ASSERT_GT(smallest, 0U) << "no size is served";
  Random random(0x5123);
  for (std::size_t bits = 2; bits <= kLongestModulusBits + 40; ++bits) {
    Oracle::Integer z;
    random.OddOfBits(z, bits);
    Words n = z.ToWords(kKeyWords + 4);
    MPC::VectorContext context;
    const bool served = bits >= smallest && bits <= kLongestModulusBits;
    ASSERT_EQ(MPC::VectorSetUp(context, n), served) << bits << " bits: " << Hex(n);
    n[0] &= 0xFFFE;
    EXPECT_FALSE(MPC::VectorSetUp(context, n)) << "even, " << bits << " bits";
  }
  MPC::VectorContext context;
  EXPECT_FALSE(MPC::VectorSetUp(context, Words(kKeyWords, 0))) << "zero";
  EXPECT_FALSE(MPC::VectorSetUp(context, MpcTest::Number(1, kKeyWords))) << "one";
}

// Every modulus length the road serves, each with a batch of its own size (1 to 20 blocks), bases
// below and above the modulus, and exponents of every length up to the modulus's.
class VectorPowerByLimbs : public WithRoad, public testing::TestWithParam<std::size_t> {};

TEST_P(VectorPowerByLimbs, EveryModulusLengthEqualsGmp) {
  SKIP_WITHOUT_ROAD();
  const std::size_t limbs = GetParam();
  const std::size_t smallest = SmallestServedBits();
  const std::size_t first = std::max(smallest, limbs == 2 ? 2 : 52 * (limbs - 1) - 1);
  const std::size_t last = std::min(kLongestModulusBits, 52 * limbs - 2);
  if (first > last) GTEST_SKIP() << limbs << " limbs are below the smallest size served";
  Random random(0x7EC70000 + limbs);
  for (std::size_t bits = first; bits <= last; ++bits) {
    Oracle::Integer n;
    random.OddOfBits(n, bits);
    const Words modulus = n.ToWords(kKeyWords);
    MPC::VectorContext context;
    ASSERT_TRUE(MPC::VectorSetUp(context, modulus)) << bits << " bits";
    ASSERT_EQ(context.limbs, limbs);
    std::vector<Words> bases;
    for (std::size_t i = 0; i <= bits % 20; ++i) {
      Oracle::Integer b;
      if (i % 3 == 2) {
        // At or above the modulus, with no more words.
        random.Bits(b, 16 * n.Words16());
        mpz_setbit(b.get(), 16 * n.Words16() - 1);
      } else {
        random.Below(b, n);
      }
      bases.push_back(b.ToWords(kKeyWords));
    }
    Oracle::Integer e;
    random.Bits(e, 1 + random.Next(bits));
    ExpectPowers(context, bases, e.ToWords(kKeyWords), modulus, bits % 2 == 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Limbs, VectorPowerByLimbs, testing::Range<std::size_t>(2, 15),
                         [](const auto& info) { return "Limbs" + std::to_string(info.param); });

Words OnesOfBits(std::size_t bits) {
  Words n(kKeyWords + 2, 0);
  for (std::size_t b = 0; b < bits; ++b) n[b / 16] |= static_cast<Word>(1U << (b % 16));
  return n;
}

// 2^bits + 1.
Words PowerOfTwoPlusOne(std::size_t bits) {
  Words n(kKeyWords + 2, 0);
  n[0] = 1;
  n[bits / 16] |= static_cast<Word>(1U << (bits % 16));
  return n;
}

Words Decimal(const char* digits) { return Oracle::Integer(digits).ToWords(kKeyWords); }

struct EdgeModulus {
  const char* name;
  Words modulus;
};

// Moduli at the road's edges: its smallest size, the limb boundaries (52 L - 2 bits is the most
// L limbs hold, one more takes a limb more), word boundaries, 200 digits, and 43 words, the most
// a key holds. Every base kind, every small exponent and a full one, against PowerModPlain.
class VectorPowerAtEdges : public WithRoad, public testing::TestWithParam<EdgeModulus> {};

TEST_P(VectorPowerAtEdges, EqualsPowerModPlain) {
  SKIP_WITHOUT_ROAD();
  Words modulus = GetParam().modulus;
  if (modulus.empty()) modulus = OnesOfBits(SmallestServedBits());
  MPC::VectorContext context;
  ASSERT_TRUE(MPC::VectorSetUp(context, modulus)) << Hex(modulus);
  modulus.resize(kKeyWords);
  const Oracle::Integer n(modulus);
  const std::size_t words = n.Words16();
  ASSERT_LT(words, kKeyWords) << "PowerModPlain takes moduli of up to 43 words";
  Random random(0xED6E);

  Oracle::Integer value;
  std::vector<Words> bases;
  for (std::uint64_t small : {0, 1, 2}) bases.push_back(MpcTest::Number(small, kKeyWords));
  mpz_sub_ui(value.get(), n.get(), 1);
  bases.push_back(value.ToWords(kKeyWords));  // n - 1
  bases.push_back(modulus);                   // n itself, which is 0
  Words above(kKeyWords, 0);
  std::fill_n(above.begin(), words, Word{0xFFFF});  // above n, with no more words
  bases.push_back(above);
  random.Below(value, n);
  bases.push_back(value.ToWords(kKeyWords));

  const std::size_t bits = BitsOf(modulus);
  std::vector<Words> exponents;
  for (Word e : {0, 1, 2, 3}) exponents.push_back(Words{e});
  random.Bits(value, bits);
  mpz_setbit(value.get(), bits - 1);
  exponents.push_back(value.ToWords(kKeyWords));  // full size, random
  exponents.push_back(OnesOfBits(bits));          // every bit set
  Words top(kKeyWords, 0);
  top[(bits - 1) / 16] = static_cast<Word>(1U << ((bits - 1) % 16));
  exponents.push_back(top);  // only the top bit: squarings alone

  for (const Words& exponent : exponents) {
    for (const bool inPlace : {false, true}) {
      const std::vector<Words> results = Powers(context, bases, exponent, inPlace);
      for (std::size_t i = 0; i < bases.size(); ++i) {
        MPC::KeyNumber b{}, e{}, m{}, plain{};
        std::copy_n(bases[i].begin(), kKeyWords, b.begin());
        std::copy_n(exponent.begin(), std::min(exponent.size(), kKeyWords), e.begin());
        std::copy_n(modulus.begin(), kKeyWords, m.begin());
        MPC::PowerModPlain(plain, b, e, m);
        ASSERT_EQ(results[i], Words(plain.begin(), plain.end()))
            << "base " << Hex(bases[i]) << "\nexponent " << Hex(exponent) << "\nmodulus "
            << Hex(modulus) << (inPlace ? "\nin place" : "");
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Moduli, VectorPowerAtEdges,
    testing::Values(
        EdgeModulus{"SmallestServed", Words{}}, EdgeModulus{"Bits64", OnesOfBits(64)},
        EdgeModulus{"Bits65", OnesOfBits(65)}, EdgeModulus{"Bits102", OnesOfBits(102)},
        EdgeModulus{"Bits103", OnesOfBits(103)},
        EdgeModulus{"TwoTo102PlusOne", PowerOfTwoPlusOne(102)},
        EdgeModulus{"Bits154", OnesOfBits(154)}, EdgeModulus{"Bits155", OnesOfBits(155)},
        EdgeModulus{"Bits362", OnesOfBits(362)}, EdgeModulus{"Bits363", OnesOfBits(363)},
        EdgeModulus{"Bits414", OnesOfBits(414)}, EdgeModulus{"Bits415", OnesOfBits(415)},
        EdgeModulus{"TwoTo416PlusOne", PowerOfTwoPlusOne(416)},
        EdgeModulus{"Bits622", OnesOfBits(622)}, EdgeModulus{"Bits623", OnesOfBits(623)},
        EdgeModulus{"Bits664", OnesOfBits(664)}, EdgeModulus{"Bits665", OnesOfBits(665)},
        EdgeModulus{"Bits674", OnesOfBits(674)}, EdgeModulus{"Bits675", OnesOfBits(675)},
        EdgeModulus{"Digits200Largest", Decimal(std::string(200, '9').c_str())},
        EdgeModulus{"Digits200Smallest", Decimal(("1" + std::string(198, '0') + "1").c_str())},
        EdgeModulus{"Words43", OnesOfBits(688)}),
    [](const auto& info) { return std::string(info.param.name); });

// Batches from empty to more than two groups, at the smallest key size, 7 digits (four sets of
// eight lanes to a group), and at 200 digits (two sets): every block its own base, so a lane that
// took another's value, or a group that lost its tail, shows.
class VectorBatches : public WithRoad, public testing::TestWithParam<std::size_t> {};

TEST_P(VectorBatches, EveryBatchSizeEqualsGmp) {
  SKIP_WITHOUT_ROAD();
  const std::size_t bits = GetParam();
  Random random(0xBA7C + bits);
  Oracle::Integer n, e;
  random.OddOfBits(n, bits);
  random.Bits(e, bits);
  const Words modulus = n.ToWords(kKeyWords);
  const Words exponent = e.ToWords(kKeyWords);
  MPC::VectorContext context;
  ASSERT_TRUE(MPC::VectorSetUp(context, modulus));
  for (std::size_t count = 0; count <= 70; count += count < 34 ? 1 : 9) {
    std::vector<Words> bases;
    for (std::size_t i = 0; i < count; ++i) {
      Oracle::Integer b;
      random.Below(b, n);
      bases.push_back(b.ToWords(kKeyWords));
    }
    ExpectPowers(context, bases, exponent, modulus, count % 2 == 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, VectorBatches, testing::Values(20, 664),
                         [](const auto& info) { return "Bits" + std::to_string(info.param); });

// Bases longer than the modulus, up to the longest an MPNumber operation takes: they come into
// the form in chunks of the limbs, and with a short block in the same group.
TEST_F(VectorRoadSizes, BasesLongerThanTheModulusEqualGmp) {
  SKIP_WITHOUT_ROAD();
  Random random(0x10E6);
  for (std::size_t bits : {SmallestServedBits(), std::size_t{100}, std::size_t{333},
                           std::size_t{664}, kLongestModulusBits}) {
    Oracle::Integer n, e;
    random.OddOfBits(n, bits);
    random.Bits(e, 64);
    const Words modulus = n.ToWords(kKeyWords + 2);
    MPC::VectorContext context;
    ASSERT_TRUE(MPC::VectorSetUp(context, modulus));
    std::vector<Words> bases;
    for (std::size_t words :
         {std::size_t{1}, n.Words16() + 1, 2 * n.Words16() + 3, MPC::kMaxWords}) {
      Oracle::Integer b;
      random.Bits(b, 16 * words);
      mpz_setbit(b.get(), 16 * words - 1);
      bases.push_back(b.ToWords(words));
    }
    for (const Words& exponent : {Words{1}, e.ToWords(4)}) {
      const std::vector<Words> results = Powers(context, bases, exponent, false, modulus.size());
      for (std::size_t i = 0; i < bases.size(); ++i) {
        ASSERT_EQ(results[i], Expected(bases[i], exponent, modulus, modulus.size()))
            << bits << "-bit modulus, base of " << bases[i].size() << " words, exponent "
            << Hex(exponent);
      }
    }
  }
}

// The output rule: every word above the result cleared, whatever the array held, in an array
// that holds the result exactly or has room to spare.
TEST_F(VectorRoadSizes, ResultsClearEveryWordAbove) {
  SKIP_WITHOUT_ROAD();
  const Words modulus = OnesOfBits(200);
  MPC::VectorContext context;
  ASSERT_TRUE(MPC::VectorSetUp(context, modulus));
  const std::vector<Words> bases = {Words{3}, Words{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00FF}};
  for (const Words& exponent : {Words{0}, Words{1}, Words{0x0101, 0x0001}}) {
    for (std::size_t capacity : {std::size_t{13}, std::size_t{20}, kKeyWords}) {
      const std::vector<Words> results = Powers(context, bases, exponent, false, capacity);
      for (std::size_t i = 0; i < bases.size(); ++i) {
        EXPECT_EQ(results[i], Expected(bases[i], exponent, modulus, capacity))
            << "capacity " << capacity << ", exponent " << Hex(exponent);
      }
    }
  }
}

// The road as keys take it, through PowerModBlocks: a key set up on it at both ends of every limb
// count it serves (52 L - 2 bits is the most L limbs hold), at 64 and 65 bits, where the program's
// choice starts, and at 664 bits. Batches of one (raised on the short lanes up to 181 bits, on the
// general road above, inside the key) up to beyond two of the pieces the road is handed at once,
// each block its own base: 0, 1, n - 1 and n first, a base longer than the modulus among them (it
// goes the plain way), random ones below n; exponents 0, 1, 2 and full size, in place and not.
// Every result against PowerModPlain.
class VectorKeyBatches : public WithRoad, public testing::TestWithParam<std::size_t> {};

TEST_P(VectorKeyBatches, EveryBatchEqualsPowerModPlain) {
  SKIP_WITHOUT_ROAD();
  const std::size_t bits = GetParam();
  Random random(0x4B3E + bits);
  Oracle::Integer n;
  random.OddOfBits(n, bits);
  const MPC::KeyNumber modulus = MpcTest::Key(n.ToWords(kKeyWords));
  const std::size_t words = n.Words16();

  constexpr std::size_t kMostBlocks = 4 * MPC::kMaxPowerBatchBlocks + 3;
  std::vector<MPC::KeyNumber> bases(kMostBlocks);
  Oracle::Integer value;
  for (std::size_t i = 0; i < kMostBlocks; ++i) {
    random.Below(value, n);
    bases[i] = MpcTest::Key(value.ToWords(kKeyWords));
  }
  bases[0] = MPC::KeyNumber{};
  bases[1] = MPC::KeyNumber{1};
  mpz_sub_ui(value.get(), n.get(), 1);
  bases[2] = MpcTest::Key(value.ToWords(kKeyWords));
  bases[3] = modulus;
  if (words + 1 < kKeyWords - 1) bases[5][words] = 0x8001;  // one word longer than n

  std::vector<MPC::KeyNumber> exponents(4);
  for (MPC::Word e : {0, 1, 2}) exponents[e] = MPC::KeyNumber{e};
  random.Bits(value, bits);
  mpz_setbit(value.get(), bits - 1);
  exponents[3] = MpcTest::Key(value.ToWords(kKeyWords));

  for (const MPC::KeyNumber& exponent : exponents) {
    MPC::PowerKey key;
    ASSERT_TRUE(MPC::PowerKeySetUp(key, exponent, modulus, MPC::PowerRoad::kVector));
    std::vector<MPC::KeyNumber> expected(kMostBlocks);
    for (std::size_t i = 0; i < kMostBlocks; ++i) {
      MPC::PowerModPlain(expected[i], bases[i], exponent, modulus);
    }
    const std::size_t batch = MPC::PowerBatchBlocks(key);
    for (const std::size_t count :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{8},
          std::size_t{9}, std::size_t{16}, std::size_t{17}, batch - 1, batch, batch + 1,
          2 * batch + 5, kMostBlocks}) {
      for (const bool inPlace : {false, true}) {
        std::vector<MPC::KeyNumber> results(bases.begin(), bases.begin() + count);
        if (!inPlace) std::fill(results.begin(), results.end(), MPC::KeyNumber{0xDEAD});
        MPC::PowerModBlocks(results, std::span(bases).first(count), key);
        for (std::size_t i = 0; i < count; ++i) {
          ASSERT_EQ(results[i], expected[i])
              << "block " << i << " of " << count << (inPlace ? " in place" : "") << "\nbase "
              << Hex(Words(bases[i].begin(), bases[i].end())) << "\nexponent "
              << Hex(Words(exponent.begin(), exponent.end())) << "\nmodulus "
              << Hex(n.ToWords(kKeyWords));
        }
      }
    }
  }
}

std::vector<std::size_t> KeyBatchSizes() {
  std::vector<std::size_t> sizes = {64, 65, 664};
  for (std::size_t limbs = 2; limbs <= 13; ++limbs) {
    sizes.push_back(52 * limbs - 2);
    sizes.push_back(52 * limbs - 1);
  }
  sizes.push_back(16 * (kKeyWords - 1));
  return sizes;
}

INSTANTIATE_TEST_SUITE_P(Bits, VectorKeyBatches, testing::ValuesIn(KeyBatchSizes()),
                         [](const auto& info) { return "Bits" + std::to_string(info.param); });

class VectorRoadHalts : public WithRoad, public testing::Test {};

// On every processor: a context is set up only where the road runs.
TEST_F(VectorRoadHalts, ContextNeverSetUp) {
  const MPC::VectorContext context;
  Words result(kKeyWords, 0);
  const Words base{5};
  const std::span<Word> out[1] = {result};
  const std::span<const Word> in[1] = {base};
  EXPECT_HALT(MPC::VectorPowerModBlocks(context, out, in, Words{3}));
}

TEST_F(VectorRoadHalts, CountsDifferOrAResultDoesNotFit) {
  SKIP_WITHOUT_ROAD();
  const Words modulus = OnesOfBits(200);
  MPC::VectorContext context;
  ASSERT_TRUE(MPC::VectorSetUp(context, modulus));
  Words results(2 * kKeyWords, 0);
  const Words base{0x1234, 0x5678, 0x9ABC};
  const std::span<Word> out[2] = {std::span(results).first(kKeyWords),
                                  std::span(results).last(kKeyWords)};
  const std::span<const Word> in[2] = {base, base};
  EXPECT_HALT(MPC::VectorPowerModBlocks(context, std::span(out).first(1), in, Words{3}));
  // 0x9ABC56781234 ^ 3 needs nine words; one of the batch gets two.
  const std::span<Word> shortOut[2] = {out[0], std::span(results).last(2)};
  EXPECT_HALT(MPC::VectorPowerModBlocks(context, shortOut, in, Words{3}));
  // An exponent of zero still writes 1, which needs a word.
  const std::span<Word> empty[1] = {std::span<Word>()};
  EXPECT_HALT(MPC::VectorPowerModBlocks(context, empty, std::span(in).first(1), Words{0}));
}

}  // namespace
