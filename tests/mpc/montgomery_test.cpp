// The Montgomery engine against GMP on seeded random operands: its powers through every road built
// on it, chosen one by one, and the operations on values in the form that the primality test uses;
// plus the semantics GMP does not share (an exponent of zero gives 1 even modulo 1) and the halts.
#include "mpc/montgomery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "mpc/power_mod.h"
#include "mpc_test_support.h"

namespace {

using MPC::kKeyWords;
using MPC::Word;
using MpcTest::ExpectedPower;
using MpcTest::Hex;
using MpcTest::Key;
using MpcTest::kFastRoads;
using Oracle::Integer;
using MpcTest::OnesOfBits;
using MpcTest::PowerOfTwoPlusOne;
using MpcTest::PowerOnRoad;
using MpcTest::Words;


// Every Montgomery road that serves the modulus gives `expected`, into a result array of garbage.
void ExpectOnEveryRoad(const Words& base, const Words& exponent, const Words& modulus,
                       const Words& expected) {
  // Records whether at least one road produced a result. Roads that do not serve the modulus are
  // skipped below, so without this flag a modulus that no road serves would pass with nothing
  // compared.
  bool served = false;
  for (const auto& [name, road] : kFastRoads) {
    const std::optional<MPC::KeyNumber> result =
        PowerOnRoad(road, Key(base), Key(exponent), Key(modulus));
    if (!result) continue;
    served = true;
    // The comparison covers the whole array, so words above the modulus's length must be zero too.
    // A failure here leaves only this helper, which is why callers that loop wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(Words(result->begin(), result->end()), expected)
        << name << "\nbase " << Hex(base) << "\nexponent " << Hex(exponent) << "\nmodulus "
        << Hex(modulus);
  }
  ASSERT_TRUE(served) << "no road serves " << Hex(modulus);
}

// Seeded source of test numbers, stored least significant word first in arrays of kKeyWords words.
// One generator feeds every method, so the values depend on the seed and on the order of calls:
// adding or moving a draw changes all the operands that follow it.
class Operands {
 public:
  explicit Operands(std::uint64_t seed) : random_(seed) {}

  // The cast keeps only the low bits of the 64-bit draw.
  Word Next() { return static_cast<Word>(random_()); }
  // Gives 0 to n - 1; n must not be 0, as it is the divisor of the remainder.
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(random_() % n); }

  // Fills the low `words` words and leaves the rest zero; `words` must not exceed kKeyWords. The
  // top filled word may itself come out as 0, so callers that need an exact length set it
  // afterwards.
  Words Random(std::size_t words) {
    Words w(kKeyWords, 0);
    for (std::size_t i = 0; i < words; ++i) w[i] = Next();
    return w;
  }

  // An odd modulus of exactly `words` words; the top word random, 1 or 0xFFFF.
  Words Modulus(std::size_t words) {
    Words n = Random(words);
    const std::size_t pattern = Below(3);
    // Each choice is at least 1, so the length stays exactly `words`. With one word the first
    // choice makes the modulus 1, which the roads have to handle as well.
    n[words - 1] = pattern == 0 ? 1 : pattern == 1 ? 0xFFFF : std::max<Word>(Next(), 1);
    n[0] |= 1;
    return n;
  }

  // Bases below, equal to and above the modulus, none longer than it.
  Words Base(const Words& modulus, std::size_t words) {
    // Values 4 and 5 both reach the default, so about a third of the bases are plain random ones
    // of 1 to `words` words. `words` has to be the modulus's true length, since one case writes to
    // the top word directly.
    switch (Below(6)) {
      case 0:
        return Words(kKeyWords, 0);
      case 1:
        return modulus;
      case 2: {
        Words b = modulus;
        b[0] -= 1;  // n - 1: odd modulus, so no borrow
        return b;
      }
      case 3: {
        Words b = Random(words);
        b[words - 1] = 0xFFFF;  // at or above the modulus most of the time
        return b;
      }
      default:
        return Random(1 + Below(words));
    }
  }

  Words Exponent() {
    Words e(kKeyWords, 0);
    switch (Below(6)) {
      case 0:
        break;
      case 1:
        e[0] = 1;
        break;
      case 2: {
        // Picks a single set bit, so the exponent is a power of two. Bit 37, for example, lands in
        // word 2 as 1 << 5, which is 0x0020.
        const std::size_t bit = Below(kKeyWords * 16);
        e[bit / 16] = static_cast<Word>(1u << (bit % 16));
        break;
      }
      case 3: {
        // Sets an unbroken run of ones from bit 0 upwards. A run of 20 bits gives the words 0xFFFF
        // and 0x000F, and the longest run fills the whole array.
        const std::size_t bits = 1 + Below(kKeyWords * 16);
        for (std::size_t b = 0; b < bits; ++b) e[b / 16] |= static_cast<Word>(1u << (b % 16));
        break;
      }
      case 4:
        e = Random(kKeyWords);
        break;
      default:
        e = Random(1 + Below(43));
        break;
    }
    return e;
  }

 private:
  std::mt19937_64 random_;
};

class MontgomeryRandomTest : public testing::TestWithParam<std::size_t> {};

TEST_P(MontgomeryRandomTest, PowersEqualGmp) {
  const std::size_t words = GetParam();
  // The word count is part of the seed, so each length gets its own operands and a failing case
  // repeats when it is run alone.
  Operands operands(0x5EED0000 + words);
  for (int trial = 0; trial < 150; ++trial) {
    const Words modulus = operands.Modulus(words);
    const Words base = operands.Base(modulus, words);
    const Words exponent = operands.Exponent();
    // A fatal failure inside the helper would otherwise only return from the helper, and the loop
    // would go on with the next trial.
    ASSERT_NO_FATAL_FAILURE(
        ExpectOnEveryRoad(base, exponent, modulus, ExpectedPower(base, exponent, modulus)));
  }
}

// The end of the range is exclusive, so the lengths run from 1 to 44 words.
INSTANTIATE_TEST_SUITE_P(ModulusWords, MontgomeryRandomTest, testing::Range<std::size_t>(1, 45),
                         [](const auto& info) { return "Words" + std::to_string(info.param); });

// The plain square-and-multiply is the reference the fast roads replace; it takes moduli of up to
// 43 words.
class MontgomeryAgainstPlainTest : public testing::TestWithParam<std::size_t> {};

TEST_P(MontgomeryAgainstPlainTest, PowersEqualPowerModPlain) {
  const std::size_t words = GetParam();
  Operands operands(0x91A1 + words);
  for (int trial = 0; trial < 20; ++trial) {
    const Words modulus = operands.Modulus(words);
    const Words base = operands.Base(modulus, words);
    const Words exponent = operands.Exponent();
    MPC::KeyNumber plain;
    // The plain result is computed once per trial and then serves as the expected value for each
    // road, so this test needs no GMP power.
    MPC::PowerModPlain(plain, Key(base), Key(exponent), Key(modulus));
    ASSERT_NO_FATAL_FAILURE(
        ExpectOnEveryRoad(base, exponent, modulus, Words(plain.begin(), plain.end())));
  }
}

// The exclusive end of 44 keeps the longest modulus at the 43 words the plain algorithm takes.
INSTANTIATE_TEST_SUITE_P(ModulusWords, MontgomeryAgainstPlainTest,
                         testing::Range<std::size_t>(1, 44),
                         [](const auto& info) { return "Words" + std::to_string(info.param); });

struct SpecialModulus {
  const char* name;
  Words modulus;
};

// `words` words all 0xFFFF.
Words AllOnes(std::size_t words) { return OnesOfBits(16 * words); }

class MontgomerySpecialModulusTest : public testing::TestWithParam<SpecialModulus> {};

TEST_P(MontgomerySpecialModulusTest, PowersEqualGmp) {
  const Words& modulus = GetParam().modulus;
  // The stored array may have zero words at the top. They are stripped to find the true length,
  // because Base writes 0xFFFF at index words - 1 and would otherwise build a base longer than the
  // modulus. The loop relies on the modulus not being zero.
  std::size_t words = modulus.size();
  while (modulus[words - 1] == 0) --words;
  Operands operands(0xC0FFEE);
  for (int trial = 0; trial < 40; ++trial) {
    const Words base = operands.Base(modulus, words);
    const Words exponent = operands.Exponent();
    ASSERT_NO_FATAL_FAILURE(
        ExpectOnEveryRoad(base, exponent, modulus, ExpectedPower(base, exponent, modulus)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Moduli, MontgomerySpecialModulusTest,
    testing::Values(
        SpecialModulus{"One", Words{1}}, SpecialModulus{"Three", Words{3}},
        SpecialModulus{"AllOnes1", AllOnes(1)},
        SpecialModulus{"TwoTo16PlusOne", PowerOfTwoPlusOne(16)},
        SpecialModulus{"TwoTo64PlusOne", PowerOfTwoPlusOne(64)},
        SpecialModulus{"TwoTo100PlusOne", PowerOfTwoPlusOne(100)},
        SpecialModulus{"TwoTo687PlusOne", PowerOfTwoPlusOne(687)},
        SpecialModulus{"AllOnes4", AllOnes(4)}, SpecialModulus{"AllOnes43", AllOnes(43)},
        SpecialModulus{"AllOnes44", AllOnes(44)}, SpecialModulus{"Bits59", OnesOfBits(59)},
        SpecialModulus{"Bits60", OnesOfBits(60)}, SpecialModulus{"Bits61", OnesOfBits(61)},
        SpecialModulus{"Bits120", OnesOfBits(120)}, SpecialModulus{"Bits121", OnesOfBits(121)},
        SpecialModulus{"Bits122", OnesOfBits(122)}, SpecialModulus{"Bits181", OnesOfBits(181)},
        SpecialModulus{"Bits182", OnesOfBits(182)},
        SpecialModulus{"Bits670", OnesOfBits(670)}, SpecialModulus{"Bits671", OnesOfBits(671)}),
    [](const auto& info) { return std::string(info.param.name); });

// Numbers are word lists with the least significant word first, so {0, 1} is 65536 and {0x8001,
// 0x1234} is 0x12348001.
struct KnownPower {
  const char* name;
  Words base, exponent, modulus, result;
};

class MontgomeryKnownPowerTest : public testing::TestWithParam<KnownPower> {};

TEST_P(MontgomeryKnownPowerTest, GivesTheResultOfThePlainAlgorithm) {
  const KnownPower& p = GetParam();
  // Vectors of different sizes never compare equal, so the short literal is padded to the
  // kKeyWords words that a road returns.
  Words result = p.result;
  result.resize(kKeyWords, 0);
  ExpectOnEveryRoad(p.base, p.exponent, p.modulus, result);
}

// The first case by hand: 4^13 = 67108864 = 135027 * 497 + 445. In the last one the base exceeds
// the modulus and must still be reduced although the exponent is 1: 500 - 497 = 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, MontgomeryKnownPowerTest,
    testing::Values(KnownPower{"FourTo13Mod497", {4}, {13}, {497}, {445}},
                    KnownPower{"ExponentZeroModOne", {5}, {0}, {1}, {1}},
                    KnownPower{"ExponentZeroBaseZero", {0}, {0}, {0x8001, 0x1234}, {1}},
                    KnownPower{"ModOne", {7}, {3}, {1}, {0}},
                    KnownPower{"BaseZero", {0}, {0, 1}, {0xFFF1, 0xFFFF}, {0}},
                    KnownPower{"ExponentOneBaseAboveModulus", {500}, {1}, {497}, {3}}),
    [](const auto& info) { return std::string(info.param.name); });

// Every fast road serves this modulus wherever the processor has the road.
class MontgomeryRoads : public testing::TestWithParam<MpcTest::NamedRoad> {};

TEST_P(MontgomeryRoads, ResultMayBeTheBaseArrayAndIsClearedAbove) {
  const MPC::PowerRoad road = GetParam().road;
  // A road the processor lacks is a skip with its reason, not a failure; past this point the key
  // set-up must succeed.
  if (const std::string missing = MpcTest::RoadMissing(road); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  const MPC::KeyNumber expected = Key(Words{445});
  MPC::PowerKey key;
  ASSERT_TRUE(MPC::PowerKeySetUp(key, Key(Words{13}), Key(Words{497}), road));
  MPC::KeyNumber x = Key(Words{4, 0x00FF});  // garbage above the modulus's length must go
  const MPC::KeyNumber four = Key(Words{4});
  // The first run has separate base and result arrays, which tests the clearing alone; the second
  // run below passes one array as both.
  MPC::PowerModBlocks(std::span(&x, 1), std::span(&four, 1), key);
  EXPECT_EQ(x, expected);

  MPC::KeyNumber base = four;
  // Base and result are the same storage here, so a road that wrote its result before it had
  // finished reading the base would give a wrong power.
  MPC::PowerModBlocks(std::span(&base, 1), std::span(&base, 1), key);
  EXPECT_EQ(base, expected);
}

INSTANTIATE_TEST_SUITE_P(FastRoads, MontgomeryRoads, testing::ValuesIn(kFastRoads),
                         [](const auto& info) { return std::string(info.param.name); });

// A candidate's Miller-Rabin steps: y := a^m, then squarings, each compared with 1 and n - 1.
TEST(MontgomeryMillerRabin, PowerAndSquaringChainEqualGmp) {
  std::mt19937_64 random(0x4D52);
  constexpr std::size_t kPrimeWords = MPC::kPrimeWords;
  for (int trial = 0; trial < 400; ++trial) {
    // Lengths run from 1 to 21 words. Setting the top bit below fixes the length and also keeps n
    // far above 2, which the range for the base a needs.
    const std::size_t words = 1 + random() % 21;
    Words n(kPrimeWords, 0);
    for (std::size_t i = 0; i < words; ++i) n[i] = static_cast<Word>(random());
    n[words - 1] |= 0x8000;
    n[0] |= 1;
    Oracle::Integer gn(n);
    if (trial % 2 == 0) {  // primes reach n - 1 and 1 in their chains
      mpz_nextprime(gn.get(), gn.get());
      // The engine reads the words and GMP reads gn, so the words must be refreshed once gn has
      // moved on to the next prime.
      n = gn.ToWords(kPrimeWords);
    }
    Oracle::Integer nm1;
    mpz_sub_ui(nm1.get(), gn.get(), 1);
    // The lowest set bit of n - 1 gives s with n - 1 = 2^s * m and m odd. For n = 497 that is 496
    // = 2^4 * 31, so s = 4 and m = 31. As n is odd, s is at least 1.
    const std::size_t s = mpz_scan1(nm1.get(), 0);
    Oracle::Integer m;
    mpz_tdiv_q_2exp(m.get(), nm1.get(), s);
    Oracle::Integer a;
    gmp_randstate_t state;
    gmp_randinit_mt(state);
    gmp_randseed_ui(state, random());
    // Draws from [0, n - 2) and then adds 2, so a lies in [2, n - 1]. For n = 497 the draw is 0 to
    // 494 and a is 2 to 496. The value n - 1 is included, and its chain starts at minus one
    // because m is odd.
    mpz_sub_ui(a.get(), gn.get(), 2);
    mpz_urandomm(a.get(), state, a.get());
    mpz_add_ui(a.get(), a.get(), 2);
    gmp_randclear(state);
    const Words aWords = a.ToWords(kPrimeWords);
    const Words mWords = m.ToWords(kPrimeWords);
    const std::string operands = "n " + Hex(n) + "\na " + Hex(aWords) + "\nm " + Hex(mWords);

    MPC::MontgomeryContext context;
    MPC::MontgomerySetUp(context, n);
    MPC::MontgomeryValue y;
    MPC::MontgomeryFromWords(context, y, aWords);
    // The power is taken in place: y is both the base and the result.
    MPC::MontgomeryPower(context, y, y, mWords);
    Oracle::Integer gy;
    mpz_powm(gy.get(), a.get(), m.get(), gn.get());
    // At each step y is a^(m * 2^step), held against GMP's value: step 0 checks the power itself
    // and step s checks a^(n - 1), which is 1 when n is prime. The squaring after the last check
    // is not compared.
    for (std::size_t step = 0; step <= s; ++step) {
      // The filler makes any word that the conversion leaves unwritten show up as a mismatch.
      Words ours(kPrimeWords, 0xAAAA);
      MPC::MontgomeryToWords(context, ours, y);
      ASSERT_EQ(ours, gy.ToWords(kPrimeWords)) << operands << "\nsquarings " << step;
      // Both predicates are compared with GMP's answer at every step, so a wrong true fails just
      // as a wrong false does.
      ASSERT_EQ(MPC::MontgomeryIsOne(context, y), mpz_cmp_ui(gy.get(), 1) == 0) << operands;
      ASSERT_EQ(MPC::MontgomeryIsMinusOne(context, y), mpz_cmp(gy.get(), nm1.get()) == 0)
          << operands;
      MPC::MontgomerySquare(context, y);
      mpz_powm_ui(gy.get(), gy.get(), 2, gn.get());
    }
  }
}

// A residue x is held as x * R mod n or that plus n; both must read as the same residue.
TEST(MontgomeryRepresentation, BothValuesOfAResidueReadTheSame) {
  Operands operands(0x2B);
  for (std::size_t words : {1, 4, 21, 43}) {
    Words n = operands.Modulus(words);
    n[words - 1] |= 0x8000;  // modulo 1, one and minus one are the same residue
    MPC::MontgomeryContext context;
    MPC::MontgomerySetUp(context, n);
    // Adds the modulus limb by limb without reducing, to build the second value of a residue. Each
    // limb keeps kMontgomeryLimbBits bits and the rest is carried into the next. The last carry is
    // dropped, so the sum must fit in context.limbs limbs.
    const auto PlusModulus = [&](const MPC::MontgomeryValue& x) {
      MPC::MontgomeryValue sum{};
      MPC::Limb carry = 0;
      for (std::size_t i = 0; i < context.limbs; ++i) {
        const MPC::Limb s = x[i] + context.modulus[i] + carry;
        sum[i] = s & ((MPC::Limb{1} << MPC::kMontgomeryLimbBits) - 1);
        carry = s >> MPC::kMontgomeryLimbBits;
      }
      return sum;
    };
    const MPC::MontgomeryValue one = PlusModulus(context.one);
    const MPC::MontgomeryValue minusOne = PlusModulus(context.minusOne);
    EXPECT_TRUE(MPC::MontgomeryIsOne(context, one)) << "n " << Hex(n);
    EXPECT_FALSE(MPC::MontgomeryIsMinusOne(context, one)) << "n " << Hex(n);
    EXPECT_TRUE(MPC::MontgomeryIsMinusOne(context, minusOne)) << "n " << Hex(n);
    Words words1(kKeyWords, 0);
    MPC::MontgomeryToWords(context, words1, one);
    Words expected(kKeyWords, 0);
    expected[0] = 1;
    EXPECT_EQ(words1, expected) << "n " << Hex(n);
    // Zero plus the modulus is the modulus itself, which has to read back as 0 and not as n.
    MPC::MontgomeryToWords(context, words1, PlusModulus(MPC::MontgomeryValue{}));
    EXPECT_EQ(words1, Words(kKeyWords, 0)) << "n " << Hex(n);
  }
}

// Multiplication and the conversion in of numbers far longer than the modulus.
TEST(MontgomeryArithmetic, MultiplyAndLongConversionEqualGmp) {
  Operands operands(0xA11);
  for (int trial = 0; trial < 300; ++trial) {
    const std::size_t words = 1 + operands.Below(44);
    const Words n = operands.Modulus(words);
    Words x(MPC::kMaxWords, 0);
    // The length can be anything from 0 to kMaxWords, so x may be zero, shorter than the modulus
    // or many times longer; the conversion has to reduce it.
    const std::size_t xWords = operands.Below(MPC::kMaxWords + 1);
    for (std::size_t i = 0; i < xWords; ++i) x[i] = operands.Next();
    const Words y = operands.Base(n, words);
    const std::string text = "n " + Hex(n) + "\nx " + Hex(x) + "\ny " + Hex(y);

    MPC::MontgomeryContext context;
    MPC::MontgomerySetUp(context, n);
    MPC::MontgomeryValue fx, fy, product;
    MPC::MontgomeryFromWords(context, fx, x);
    MPC::MontgomeryFromWords(context, fy, y);
    // Both factors must already be in the form. The product stays in it too, so it has to go
    // through MontgomeryToWords before it can be compared with GMP.
    MPC::MontgomeryMultiply(context, product, fx, fy);
    Words ours(kKeyWords, 0);
    MPC::MontgomeryToWords(context, ours, product);

    Oracle::Integer gx(x), gy(y), gn(n), expected;
    mpz_mul(expected.get(), gx.get(), gy.get());
    mpz_mod(expected.get(), expected.get(), gn.get());
    ASSERT_EQ(ours, expected.ToWords(kKeyWords)) << text;
  }
}

// Moduli the engine cannot take halt at the set-up.
struct Halting {
  const char* name;
  Words modulus;
};

class MontgomeryHaltTest : public testing::TestWithParam<Halting> {};

TEST_P(MontgomeryHaltTest, SetUpHalts) {
  MPC::MontgomeryContext context;
  EXPECT_HALT(MPC::MontgomerySetUp(context, GetParam().modulus));
}

// One modulus for each reason to refuse: zero, an even number (the low word is 2), and an odd one
// that is one word longer than the 44 words tested above.
INSTANTIATE_TEST_SUITE_P(Cases, MontgomeryHaltTest,
                         testing::Values(Halting{"ZeroModulus", Words(kKeyWords, 0)},
                                         Halting{"EvenModulus", Words{2, 0x0101}},
                                         Halting{"FortyFiveWordModulus", AllOnes(45)}),
                         [](const auto& info) { return std::string(info.param.name); });

// A residue that does not fit the result array halts its conversion out of the form.
TEST(MontgomeryHalt, ResultTooShort) {
  MPC::MontgomeryContext context;
  // The modulus is 2^48 - 1, so residues can take three words, one more than the result array
  // below offers.
  MPC::MontgomerySetUp(context, Words{0xFFFF, 0xFFFF, 0xFFFF});
  MPC::MontgomeryValue x;
  MPC::MontgomeryFromWords(context, x, Words{0x1234, 0x5678, 0x9ABC});
  MPC::MontgomeryPower(context, x, x, Words{3});
  Words result(2, 0);  // 0x9ABC56781234 ^ 3 mod n needs three words
  EXPECT_HALT(MPC::MontgomeryToWords(context, result, x));
}

// Every operation is tried on its own with a context that MontgomerySetUp has not filled. The
// other arguments are zeroed values or ordinary arrays, so the context is what must cause the
// halt.
TEST(MontgomeryHalt, ContextNeverSetUp) {
  const MPC::MontgomeryContext context;
  MPC::MontgomeryValue x{};
  Words words(kKeyWords, 0);
  EXPECT_HALT(MPC::MontgomerySquare(context, x));
  EXPECT_HALT(MPC::MontgomeryMultiply(context, x, x, x));
  EXPECT_HALT(MPC::MontgomeryPower(context, x, x, Words{3}));
  EXPECT_HALT(MPC::MontgomeryFromWords(context, x, words));
  EXPECT_HALT(MPC::MontgomeryToWords(context, words, x));
}

}  // namespace
