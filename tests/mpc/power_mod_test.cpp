// Modular powers: the exponent shapes that steer the square-and-multiply loop, the degenerate
// moduli and bases, the halts, and every road at the edges of the moduli it serves. Every way in
// must behave exactly as the plain reference does.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "mpc/power_mod.h"
#include "mpc_test_support.h"

namespace {

using MPC::KeyNumber;
using MPC::kKeyWords;
using MPC::PowerRoad;
using MpcTest::Hex;
using MpcTest::Key;
using MpcTest::kFastRoads;
using MpcTest::OnesOfBits;
using MpcTest::PowerOfTwoPlusOne;
using MpcTest::PowerOnRoad;
using MpcTest::PrintTo;
using MpcTest::Words;

using PowerModFunction = void (*)(KeyNumber&, const KeyNumber&, const KeyNumber&, const KeyNumber&);

struct Implementation {
  const char* name;
  PowerModFunction function;
};

// The blocks road as the program takes it: the base in the middle of a batch of five that crosses
// a group of side-by-side powers, its neighbours small bases that no modulus halts on by
// themselves.
void ThroughPowerModBlocks(KeyNumber& result, const KeyNumber& base, const KeyNumber& exponent,
                           const KeyNumber& modulus) {
  MPC::PowerKey key;
  MPC::PowerKeySetUp(key, exponent, modulus);
  KeyNumber bases[5] = {{2}, {3}, {}, {4}, {5}};
  bases[2] = base;
  KeyNumber results[5];
  MPC::PowerModBlocks(results, bases, key);
  result = results[2];
}

// The program's ways in.
const Implementation kImplementations[] = {{"Plain", MPC::PowerModPlain},
                                           {"PowerMod", MPC::PowerMod},
                                           {"PowerModBlocks", ThroughPowerModBlocks}};

// n words all holding `word`.
Words Repeated(std::size_t n, MPC::Word word) { return Words(n, word); }

// 65536^(n - 1) + 1: n significant words.
Words SpreadOut(std::size_t n) {
  Words w(n, 0);
  w[0] = 1;
  w[n - 1] += 1;
  return w;
}

KeyNumber Power(const Implementation& implementation, const Words& base, const Words& exponent,
                const Words& modulus) {
  KeyNumber result;
  result.fill(MpcTest::kGarbage);
  implementation.function(result, Key(base), Key(exponent), Key(modulus));
  return result;
}

KeyNumber Expected(const Words& base, const Words& exponent, const Words& modulus) {
  return Key(MpcTest::ExpectedPower(base, exponent, modulus));
}

// The program's ways in and every fast road that serves the modulus give `expected`.
void ExpectEveryRoad(const Words& base, const Words& exponent, const Words& modulus,
                     const KeyNumber& expected) {
  const auto operands = [&] { return Hex(base) + " ^ " + Hex(exponent) + " mod " + Hex(modulus); };
  for (const Implementation& implementation : kImplementations) {
    const KeyNumber result = Power(implementation, base, exponent, modulus);
    EXPECT_EQ(result, expected) << implementation.name << ": " << operands() << " gave "
                                << Hex(result);
  }
  for (const auto& [name, road] : kFastRoads) {
    const std::optional<KeyNumber> result =
        PowerOnRoad(road, Key(base), Key(exponent), Key(modulus));
    if (result) {
      EXPECT_EQ(*result, expected) << name << ": " << operands() << " gave " << Hex(*result);
    }
  }
}

TEST(PowerMod, FourToTheThirteenthModulo497) {
  ExpectEveryRoad(Words{4}, Words{13}, Words{497}, Key(Words{445}));
}

// Inputs are taken by value: a block may be raised in place, on every road.
TEST(PowerMod, ResultMayBeTheBase) {
  // One limb, three limbs, many limbs, an even modulus; the base is longer than the first.
  const Words moduli[] = {Words{497}, Words{0x0001, 0xBEEF, 0xC0DE}, Repeated(11, 0xFFFF),
                          Repeated(20, 0xFFFF), Words{0x1000, 0x0001}};
  for (const Words& modulus : moduli) {
    const Words base = Words{0x1234, 0x0056};
    const Words exponent = Words{0xBEEF, 0x0003};
    const KeyNumber expected = Expected(base, exponent, modulus);
    for (const Implementation& implementation : kImplementations) {
      KeyNumber x = Key(base);
      implementation.function(x, x, Key(exponent), Key(modulus));
      EXPECT_EQ(x, expected) << implementation.name << " mod " << Hex(modulus);
    }
    for (const auto& [name, road] : kFastRoads) {
      MPC::PowerKey key;
      if (!MPC::PowerKeySetUp(key, Key(exponent), Key(modulus), road)) continue;
      KeyNumber x = Key(base);
      MPC::PowerModBlocks(std::span(&x, 1), std::span(&x, 1), key);
      EXPECT_EQ(x, expected) << name << " mod " << Hex(modulus);
    }
  }
}

struct Shape {
  const char* name;
  Words base;
  Words exponent;
  Words modulus;
};

class PowerModShapeTest : public testing::TestWithParam<Shape> {};

TEST_P(PowerModShapeTest, AgreesWithReference) {
  const Shape& s = GetParam();
  ExpectEveryRoad(s.base, s.exponent, s.modulus, Expected(s.base, s.exponent, s.modulus));
}

const Words kModulus3{0x0001, 0xBEEF, 0xC0DE};

INSTANTIATE_TEST_SUITE_P(
    Cases, PowerModShapeTest,
    testing::Values(
        Shape{"ExponentZero", Words{5, 7}, Words{0}, kModulus3},
        Shape{"ExponentZeroModuloOne", Words{5}, Words{0}, Words{1}},
        Shape{"ExponentZeroModuloZero", Words{5}, Words{0}, Words{0}},
        Shape{"ExponentOneBaseBelow", Words{0xFFFF, 0xBEEF, 0xC0DE}, Words{1}, kModulus3},
        Shape{"ExponentOneBaseAbove", Words{0, 0, 0xFFFF}, Words{1}, kModulus3},
        Shape{"ModulusOne", Words{7}, Words{5}, Words{1}},
        Shape{"BaseZero", Words{0}, Words{5, 1}, kModulus3},
        Shape{"OnlyBitZeroOfWordOne", Words{3, 9}, Words{0, 1}, kModulus3},
        Shape{"TopBitOfOneWordExponent", Words{3, 9}, Words{0x8000}, kModulus3},
        Shape{"TopBitOfTopWord", Words{3, 9}, Words{0x1234, 0, 0x8000}, kModulus3},
        Shape{"AllBitsOfThreeWords", Words{3, 9}, Repeated(3, 0xFFFF), kModulus3},
        Shape{"EvenModulus", Words{0x1234, 0x5678}, Words{0x0101, 0x77}, Words{0, 0, 2}},
        Shape{"OneWordModulus", Words{0xFFFE}, Words{0xFFFF, 0xFFFF}, Words{0xFFFF}},
        Shape{"FortyThreeWordModulus", Repeated(43, 0xFFFE), Words{0x1235, 0x40},
              Repeated(43, 0xFFFF)},
        // Below such a modulus every product is reduced without the spare word being needed.
        Shape{"FortyFourWordModulusAboveEveryProduct", Words{3}, Words{2}, SpreadOut(44)}),
    [](const auto& info) { return std::string(info.param.name); });

struct HaltCase {
  const char* name;
  Words base;
  Words exponent;
  Words modulus;
};

class PowerModHaltTest : public testing::TestWithParam<std::tuple<Implementation, HaltCase>> {};

TEST_P(PowerModHaltTest, Halts) {
  const auto& [implementation, h] = GetParam();
  EXPECT_HALT(Power(implementation, h.base, h.exponent, h.modulus));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PowerModHaltTest,
    testing::Combine(
        testing::ValuesIn(kImplementations),
        testing::Values(
            HaltCase{"ZeroModulus", Words{5}, Words{1}, Words{0}},
            // 3^512 exceeds the modulus: its reduction finds no spare word above the divisor.
            HaltCase{"FortyFourWordModulus", Words{3}, Words{0x0400}, SpreadOut(44)},
            HaltCase{"FortyFourWordBaseSquared", Repeated(44, 0x1111), Words{2},
                     Repeated(43, 0xFFFF)})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// The fast ways must give what the plain walk gives on every input the program can meet and many
// it cannot: odd and even moduli of 1 to 43 words, bases below, equal to and above the modulus
// within its length, and exponents whose shapes steer the walk differently.
TEST(PowerModAgainstPlain, SeededRandomSet) {
  std::mt19937_64 random(0x51DE);
  auto randomWords = [&](std::size_t n) {
    Words w(n);
    for (MPC::Word& word : w) word = static_cast<MPC::Word>(random());
    return w;
  };
  for (std::size_t words = 1; words <= 43; ++words) {
    for (int trial = 0; trial < 24; ++trial) {
      Words modulus = randomWords(words);
      if (modulus.back() == 0) modulus.back() = 1;
      modulus[0] = static_cast<MPC::Word>((modulus[0] & ~1U) | (trial % 2));
      Words base = randomWords(1 + random() % words);
      if (trial % 6 == 1) base = modulus;
      if (trial % 6 == 3) base = Repeated(words, 0xFFFF);
      Words exponent;
      switch (trial % 4) {
        case 0: exponent = Words{static_cast<MPC::Word>(trial % 8 == 0 ? 0 : 1)}; break;
        case 1: exponent = Words(1 + random() % 43, 0); exponent.back() = 1U << (random() % 16); break;
        case 2: exponent = Repeated(1 + random() % 43, 0xFFFF); break;
        default: exponent = randomWords(1 + random() % 43); break;
      }
      const auto operands = [&] {
        return Hex(base) + " ^ " + Hex(exponent) + " mod " + Hex(modulus);
      };
      KeyNumber plain;
      MPC::PowerModPlain(plain, Key(base), Key(exponent), Key(modulus));
      ASSERT_EQ(plain, Expected(base, exponent, modulus)) << operands();
      for (const Implementation& fast : {kImplementations[1], kImplementations[2]}) {
        ASSERT_EQ(Power(fast, base, exponent, modulus), plain) << fast.name << ": " << operands();
      }
      for (const auto& [name, road] : kFastRoads) {
        const std::optional<KeyNumber> result =
            PowerOnRoad(road, Key(base), Key(exponent), Key(modulus));
        if (result) {
          ASSERT_EQ(*result, plain) << name << ": " << operands();
        }
      }
    }
  }
}

// Where each key goes: the program's choice at the edges of the roads, and which roads serve the
// modulus when chosen by hand. A road that does not serve leaves the key as it was.
struct RoadCase {
  const char* name;
  Words modulus;
  PowerRoad chosen;            // on a processor with neither the vector nor the AVX2 road
  PowerRoad chosenWithAvx2;    // on one with the AVX2 road alone
  PowerRoad chosenWithVector;  // on one with the vector road
  bool oneWord;
  bool shortLanes;
  bool general;
  bool vector;  // where the processor has it
  bool avx2;    // likewise
};

class PowerKeyRoadTest : public testing::TestWithParam<RoadCase> {};

TEST_P(PowerKeyRoadTest, ChosenAndServed) {
  const RoadCase& c = GetParam();
  const KeyNumber exponent = Key(Words{3});
  MPC::PowerKey key;
  MPC::PowerKeySetUp(key, exponent, Key(c.modulus));
  EXPECT_EQ(key.road, MPC::VectorRoadAvailable() ? c.chosenWithVector
                      : MPC::Avx2RoadAvailable() ? c.chosenWithAvx2
                                                 : c.chosen);
  const bool serves[] = {c.oneWord, c.shortLanes, c.general, c.vector && MPC::VectorRoadAvailable(),
                         c.avx2 && MPC::Avx2RoadAvailable()};
  static_assert(std::size(serves) == std::size(kFastRoads));
  for (std::size_t i = 0; i < std::size(kFastRoads); ++i) {
    MPC::PowerKey byHand;
    MPC::PowerKeySetUp(byHand, Key(Words{5}), Key(Words{7}));
    const PowerRoad before = byHand.road;
    const bool served = MPC::PowerKeySetUp(byHand, exponent, Key(c.modulus), kFastRoads[i].road);
    EXPECT_EQ(served, serves[i]) << kFastRoads[i].name;
    EXPECT_EQ(byHand.road, served ? kFastRoads[i].road : before) << kFastRoads[i].name;
    EXPECT_EQ(byHand.modulus, served ? Key(c.modulus) : Key(Words{7})) << kFastRoads[i].name;
  }
  MPC::PowerKey plain;
  EXPECT_TRUE(MPC::PowerKeySetUp(plain, exponent, Key(c.modulus), PowerRoad::kPlain));
}

constexpr PowerRoad kOneWord = PowerRoad::kOneWord;
constexpr PowerRoad kShortLanes = PowerRoad::kShortLanes;
constexpr PowerRoad kGeneral = PowerRoad::kGeneral;
constexpr PowerRoad kVector = PowerRoad::kVector;
constexpr PowerRoad kAvx2 = PowerRoad::kAvx2;
constexpr PowerRoad kPlain = PowerRoad::kPlain;

INSTANTIATE_TEST_SUITE_P(
    Moduli, PowerKeyRoadTest,
    testing::Values(
        RoadCase{"Three", Words{3}, kOneWord, kOneWord, kOneWord, true, true, true, true, true},
        RoadCase{"One", Words{1}, kShortLanes, kShortLanes, kShortLanes, false, true, true, false,
                 false},
        RoadCase{"TwoTo64MinusOne", OnesOfBits(64), kOneWord, kOneWord, kOneWord, true, true, true,
                 true, true},
        RoadCase{"TwoTo64PlusOne", PowerOfTwoPlusOne(64), kShortLanes, kAvx2, kVector, false, true,
                 true, true, true},
        RoadCase{"Bits181", OnesOfBits(181), kShortLanes, kAvx2, kVector, false, true, true, true,
                 true},
        RoadCase{"Bits182", OnesOfBits(182), kGeneral, kAvx2, kVector, false, false, true, true,
                 true},
        RoadCase{"FortyThreeWords", OnesOfBits(16 * 43), kGeneral, kAvx2, kVector, false, false,
                 true, true, true},
        RoadCase{"FortyFourWords", OnesOfBits(16 * 44), kPlain, kPlain, kPlain, false, false, true,
                 true, false},
        RoadCase{"Even", Words{0, 1}, kPlain, kPlain, kPlain, false, false, false, false, false},
        RoadCase{"Zero", Words{0}, kPlain, kPlain, kPlain, false, false, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A random odd number of exactly `bits` bits.
Words RandomOfBits(std::mt19937_64& random, std::size_t bits) {
  Words w((bits + 15) / 16);
  for (MPC::Word& word : w) word = static_cast<MPC::Word>(random());
  const unsigned topBits = static_cast<unsigned>((bits - 1) % 16 + 1);
  w.back() = static_cast<MPC::Word>((w.back() & ((1U << topBits) - 1)) | (1U << (topBits - 1)));
  w[0] |= 1;
  return w;
}

// Keys set up once, by the program's choice and on every fast road that serves the modulus.
struct KeyOnRoad {
  std::string name;
  MPC::PowerKey key;
};

std::vector<KeyOnRoad> KeysOnEveryRoad(const Words& exponent, const Words& modulus) {
  std::vector<KeyOnRoad> keys(1, {"program's road", {}});
  MPC::PowerKeySetUp(keys[0].key, Key(exponent), Key(modulus));
  for (const auto& [name, road] : kFastRoads) {
    MPC::PowerKey key;
    if (MPC::PowerKeySetUp(key, Key(exponent), Key(modulus), road)) keys.push_back({name, key});
  }
  return keys;
}

// One key serves every block of a file: a key set up once must give, base after base and for the
// bases together, what the plain walk gives. The moduli lie at both ends of each Montgomery limb
// count (61-bit limbs with two bits to spare: L limbs hold moduli of 61 (L - 1) - 1 to 61 L - 2
// bits), the exponents are as long as the modulus, as in a key pair, and the bases below, at and
// above the modulus.
class PowerKeyLimbsTest : public testing::TestWithParam<std::size_t> {};

TEST_P(PowerKeyLimbsTest, EveryBaseAgreesWithPlain) {
  const std::size_t limbs = GetParam();
  std::mt19937_64 random(0x9E7C0 + limbs);
  const std::size_t shortest = limbs == 1 ? 2 : 61 * (limbs - 1) - 1;
  const std::size_t longest = std::min<std::size_t>(61 * limbs - 2, 16 * (kKeyWords - 1));
  for (const std::size_t bits : {shortest, shortest + 1, longest - 1, longest}) {
    for (int keyTrial = 0; keyTrial < 3; ++keyTrial) {
      const Words modulus = RandomOfBits(random, bits);
      const Words exponent =
          keyTrial == 0 ? Words{1} : RandomOfBits(random, bits - random() % 3);
      std::vector<KeyNumber> bases;
      std::vector<KeyNumber> plain;
      for (int baseTrial = 0; baseTrial < 8; ++baseTrial) {
        Words base(modulus.size());
        for (MPC::Word& word : base) word = static_cast<MPC::Word>(random());
        if (baseTrial == 0) base = Words{0};
        if (baseTrial == 1) base = modulus;
        if (baseTrial == 2) {
          base = modulus;
          base[0] -= 1;  // n - 1: the modulus is odd
        }
        if (baseTrial == 3) base = Repeated(modulus.size(), 0xFFFF);
        bases.push_back(Key(base));
        plain.emplace_back();
        MPC::PowerModPlain(plain.back(), bases.back(), Key(exponent), Key(modulus));
      }
      for (const KeyOnRoad& k : KeysOnEveryRoad(exponent, modulus)) {
        const auto where = [&](std::size_t i) {
          return k.name + ", " + std::to_string(bits) + " bits: " +
                 Hex(Words(bases[i].begin(), bases[i].end())) + " ^ " + Hex(exponent) + " mod " +
                 Hex(modulus);
        };
        std::vector<KeyNumber> together(bases.size(), Key(MpcTest::Garbage(kKeyWords)));
        MPC::PowerModBlocks(together, bases, k.key);
        for (std::size_t i = 0; i < bases.size(); ++i) {
          KeyNumber alone;
          alone.fill(MpcTest::kGarbage);
          MPC::PowerModBlocks(std::span(&alone, 1), std::span(&bases[i], 1), k.key);
          ASSERT_EQ(alone, plain[i]) << where(i);
          ASSERT_EQ(together[i], plain[i]) << "together, " << where(i);
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Limbs, PowerKeyLimbsTest, testing::Range<std::size_t>(1, 13),
                         [](const auto& info) { return "Limbs" + std::to_string(info.param); });

// A key's batches of blocks, of every size up to twice the widest lanes: every block of a batch as
// PowerMod and the plain walk give it, also when the results are the bases themselves. The moduli
// lie around the edges of the one-word road (odd moduli below 2^64, full words), of the short
// lanes and of the limb counts next to them; the bases and exponents are those where a reduction
// or a carry goes wrong first.
struct BlocksCase {
  const char* name;
  Words modulus;  // empty: a random odd modulus of `bits` bits
  std::size_t bits;
};

class PowerModBlocksTest : public testing::TestWithParam<BlocksCase> {};

constexpr std::size_t kLargestBatch = 16;

TEST_P(PowerModBlocksTest, EveryBlockAgreesWithPlain) {
  const BlocksCase& c = GetParam();
  std::mt19937_64 random(0xB10C5 + c.bits);
  const Words modulus = c.modulus.empty() ? RandomOfBits(random, c.bits) : c.modulus;
  Words nMinusOne = modulus;
  nMinusOne[0] -= 1;  // the modulus is odd
  std::vector<Words> someBases = {Words{0}, Words{1}, nMinusOne, modulus,
                                  Repeated(modulus.size(), 0xFFFF)};
  for (int i = 0; i < 5; ++i) {
    Words base(modulus.size());
    for (MPC::Word& word : base) word = static_cast<MPC::Word>(random());
    someBases.push_back(base);
  }
  const Words exponents[] = {Words{0}, Words{1}, RandomOfBits(random, c.bits),
                             Repeated(modulus.size(), 0xFFFF)};
  for (const Words& exponent : exponents) {
    std::vector<KeyNumber> plain(someBases.size());
    for (std::size_t b = 0; b < someBases.size(); ++b) {
      MPC::PowerModPlain(plain[b], Key(someBases[b]), Key(exponent), Key(modulus));
      KeyNumber alone;
      MPC::PowerMod(alone, Key(someBases[b]), Key(exponent), Key(modulus));
      ASSERT_EQ(alone, plain[b]) << "PowerMod, " << Hex(someBases[b]) << " ^ " << Hex(exponent)
                                 << " mod " << Hex(modulus);
    }
    for (const KeyOnRoad& k : KeysOnEveryRoad(exponent, modulus)) {
      for (std::size_t size = 1; size <= kLargestBatch; ++size) {
        std::vector<KeyNumber> bases(size);
        std::vector<std::size_t> which(size);
        for (std::size_t i = 0; i < size; ++i) {
          which[i] = (i + size) % someBases.size();
          bases[i] = Key(someBases[which[i]]);
        }
        std::vector<KeyNumber> results(size, Key(MpcTest::Garbage(kKeyWords)));
        MPC::PowerModBlocks(results, bases, k.key);
        std::vector<KeyNumber> inPlace = bases;
        MPC::PowerModBlocks(inPlace, inPlace, k.key);
        for (std::size_t i = 0; i < size; ++i) {
          const auto where = [&] {
            return k.name + ", block " + std::to_string(i) + " of " + std::to_string(size) + ": " +
                   Hex(someBases[which[i]]) + " ^ " + Hex(exponent) + " mod " + Hex(modulus);
          };
          ASSERT_EQ(results[i], plain[which[i]]) << where();
          ASSERT_EQ(inPlace[i], plain[which[i]]) << "in place, " << where();
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Moduli, PowerModBlocksTest,
    testing::Values(BlocksCase{"Bits2", {}, 2}, BlocksCase{"Bits23", {}, 23},
                    BlocksCase{"Bits59", {}, 59}, BlocksCase{"Bits60", {}, 60},
                    BlocksCase{"Bits61", {}, 61}, BlocksCase{"Bits62", {}, 62},
                    BlocksCase{"Bits63", {}, 63}, BlocksCase{"Bits64", {}, 64},
                    BlocksCase{"Bits65", {}, 65}, BlocksCase{"Bits120", {}, 120},
                    BlocksCase{"Bits121", {}, 121}, BlocksCase{"Bits166", {}, 166},
                    BlocksCase{"Bits181", {}, 181}, BlocksCase{"Bits182", {}, 182},
                    BlocksCase{"Bits330", {}, 330},
                    BlocksCase{"TwoTo64MinusOne", Repeated(4, 0xFFFF), 64},
                    BlocksCase{"TwoTo64Minus59", Words{0xFFC5, 0xFFFF, 0xFFFF, 0xFFFF}, 64},
                    BlocksCase{"TwoTo63PlusOne", Words{1, 0, 0, 0x8000}, 64}),
    [](const auto& info) { return std::string(info.param.name); });

// A base longer than the modulus goes the plain way wherever it lies in a batch, and the blocks
// around it keep their road.
TEST(PowerModBlocks, LongerBasesAmongShortOnes) {
  std::mt19937_64 random(0x1A6);
  const Words modulus = RandomOfBits(random, 100);
  const Words exponent = RandomOfBits(random, 99);
  const Words longer = RandomOfBits(random, 16 * modulus.size() + 5);
  for (const KeyOnRoad& k : KeysOnEveryRoad(exponent, modulus)) {
    for (const std::size_t at : {0, 3, 6}) {
      std::vector<KeyNumber> bases(7);
      for (std::size_t i = 0; i < bases.size(); ++i) {
        bases[i] = Key(i == at || i == 4 ? longer : RandomOfBits(random, 90));
      }
      std::vector<KeyNumber> results(bases.size());
      MPC::PowerModBlocks(results, bases, k.key);
      for (std::size_t i = 0; i < bases.size(); ++i) {
        KeyNumber plain;
        MPC::PowerModPlain(plain, bases[i], Key(exponent), Key(modulus));
        ASSERT_EQ(results[i], plain) << k.name << ", block " << i << ", longer at " << at;
      }
    }
  }
}

TEST(PowerModBlocksHalt, CountsThatDoNotMatch) {
  MPC::PowerKey key;
  MPC::PowerKeySetUp(key, Key(Words{3}), Key(Words{497}));
  KeyNumber results[3];
  const KeyNumber bases[2] = {{2}, {3}};
  EXPECT_HALT(MPC::PowerModBlocks(results, bases, key));
}

// Worker threads share one key and only read it.
TEST(PowerKeyShared, ThreadsUsingOneKeyAgreeWithPlain) {
  std::mt19937_64 random(0x7EAD);
  const Words modulus = RandomOfBits(random, 330);
  const Words exponent = RandomOfBits(random, 329);
  MPC::PowerKey key;
  MPC::PowerKeySetUp(key, Key(exponent), Key(modulus));
  constexpr int kThreads = 4;
  constexpr int kBlocks = 40;
  std::vector<KeyNumber> bases(kThreads * kBlocks);
  for (KeyNumber& base : bases) {
    base = Key(RandomOfBits(random, 320));
  }
  std::vector<KeyNumber> results(bases.size());
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int b = t; b < kThreads * kBlocks; b += kThreads) {
        MPC::PowerModBlocks(std::span(&results[b], 1), std::span(&bases[b], 1), key);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t b = 0; b < bases.size(); ++b) {
    KeyNumber plain;
    MPC::PowerModPlain(plain, bases[b], Key(exponent), Key(modulus));
    ASSERT_EQ(results[b], plain) << "block " << b;
  }
}

}  // namespace
