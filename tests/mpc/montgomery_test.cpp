// The Montgomery engine against GMP on seeded random operands, plus the semantics GMP does not
// share (an exponent of zero gives 1 even modulo 1) and the halts.
#include "mpc/montgomery.h"

#include <gmp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "mpc/crypt_utilities.h"

namespace {

using MPC::Word;
using Words = std::vector<Word>;

constexpr std::size_t kKeyWords = 44;

class Mpz {
 public:
  Mpz() { mpz_init(z_); }
  explicit Mpz(const Words& w) : Mpz() {
    mpz_import(z_, w.size(), -1, sizeof(Word), 0, 0, w.data());
  }
  Mpz(const Mpz&) = delete;
  Mpz& operator=(const Mpz&) = delete;
  ~Mpz() { mpz_clear(z_); }
  mpz_ptr get() { return z_; }

  // The value in `capacity` words, least significant first.
  Words ToWords(std::size_t capacity) const {
    Words w(std::max(capacity, mpz_size(z_) * 4 + 1), 0);
    std::size_t count = 0;
    mpz_export(w.data(), &count, -1, sizeof(Word), 0, 0, z_);
    w.resize(capacity);
    return w;
  }

 private:
  mpz_t z_;
};

std::string Hex(const Words& w) {
  std::string s;
  std::size_t top = w.size();
  while (top > 1 && w[top - 1] == 0) --top;
  char buffer[8];
  for (std::size_t i = top; i-- > 0;) {
    std::snprintf(buffer, sizeof buffer, i + 1 == top ? "%X" : "%04X", static_cast<unsigned>(w[i]));
    s += buffer;
  }
  return s.empty() ? "0" : s;
}

// What PowerMod must give: mpz_powm, except that an exponent of zero gives 1 even modulo 1.
Words Expected(const Words& base, const Words& exponent, const Words& modulus) {
  Mpz b(base), e(exponent), m(modulus), r;
  if (mpz_sgn(e.get()) == 0) {
    mpz_set_ui(r.get(), 1);
  } else {
    mpz_powm(r.get(), b.get(), e.get(), m.get());
  }
  return r.ToWords(kKeyWords);
}

Words PowerMod(const Words& base, const Words& exponent, const Words& modulus) {
  Words result(kKeyWords, 0xAAAA);  // garbage that the output rule must clear
  MPC::MontgomeryPowerMod(result, base, exponent, modulus);
  return result;
}

class Operands {
 public:
  explicit Operands(std::uint64_t seed) : random_(seed) {}

  Word Next() { return static_cast<Word>(random_()); }
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(random_() % n); }

  Words Random(std::size_t words) {
    Words w(kKeyWords, 0);
    for (std::size_t i = 0; i < words; ++i) w[i] = Next();
    return w;
  }

  // An odd modulus of exactly `words` words; the top word random, 1 or 0xFFFF.
  Words Modulus(std::size_t words) {
    Words n = Random(words);
    const std::size_t pattern = Below(3);
    n[words - 1] = pattern == 0 ? 1 : pattern == 1 ? 0xFFFF : std::max<Word>(Next(), 1);
    n[0] |= 1;
    return n;
  }

  // Bases below, equal to and above the modulus, none longer than it.
  Words Base(const Words& modulus, std::size_t words) {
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
        const std::size_t bit = Below(kKeyWords * 16);
        e[bit / 16] = static_cast<Word>(1u << (bit % 16));
        break;
      }
      case 3: {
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

TEST_P(MontgomeryRandomTest, PowerModEqualsGmp) {
  const std::size_t words = GetParam();
  Operands operands(0x5EED0000 + words);
  for (int trial = 0; trial < 150; ++trial) {
    const Words modulus = operands.Modulus(words);
    const Words base = operands.Base(modulus, words);
    const Words exponent = operands.Exponent();
    ASSERT_EQ(PowerMod(base, exponent, modulus), Expected(base, exponent, modulus))
        << "base " << Hex(base) << "\nexponent " << Hex(exponent) << "\nmodulus " << Hex(modulus);
  }
}

INSTANTIATE_TEST_SUITE_P(ModulusWords, MontgomeryRandomTest, testing::Range<std::size_t>(1, 45),
                         [](const auto& info) { return "Words" + std::to_string(info.param); });

// The plain square-and-multiply is the reference the fast path replaces; it takes moduli of up to
// 43 words.
class MontgomeryAgainstPlainTest : public testing::TestWithParam<std::size_t> {};

TEST_P(MontgomeryAgainstPlainTest, PowerModEqualsPowerModPlain) {
  const std::size_t words = GetParam();
  Operands operands(0x91A1 + words);
  for (int trial = 0; trial < 20; ++trial) {
    const Words modulus = operands.Modulus(words);
    const Words base = operands.Base(modulus, words);
    const Words exponent = operands.Exponent();
    CryptUtilities::KeyNumber b, e, m, plain;
    std::copy(base.begin(), base.end(), b.begin());
    std::copy(exponent.begin(), exponent.end(), e.begin());
    std::copy(modulus.begin(), modulus.end(), m.begin());
    CryptUtilities::PowerModPlain(plain, b, e, m);
    ASSERT_EQ(PowerMod(base, exponent, modulus), Words(plain.begin(), plain.end()))
        << "base " << Hex(base) << "\nexponent " << Hex(exponent) << "\nmodulus " << Hex(modulus);
  }
}

INSTANTIATE_TEST_SUITE_P(ModulusWords, MontgomeryAgainstPlainTest,
                         testing::Range<std::size_t>(1, 44),
                         [](const auto& info) { return "Words" + std::to_string(info.param); });

struct SpecialModulus {
  const char* name;
  Words modulus;
};

Words PowerOfTwoPlusOne(std::size_t k) {
  Words n(kKeyWords, 0);
  n[0] = 1;
  n[k / 16] |= static_cast<Word>(1u << (k % 16));
  return n;
}

Words AllOnes(std::size_t words) {
  Words n(std::max(words, kKeyWords), 0);
  for (std::size_t i = 0; i < words; ++i) n[i] = 0xFFFF;
  return n;
}

// 2^bits - 1: moduli that end exactly at, or just short of, a 61-bit limb.
Words OnesOfBits(std::size_t bits) {
  Words n(kKeyWords, 0);
  for (std::size_t b = 0; b < bits; ++b) n[b / 16] |= static_cast<Word>(1u << (b % 16));
  return n;
}

class MontgomerySpecialModulusTest : public testing::TestWithParam<SpecialModulus> {};

TEST_P(MontgomerySpecialModulusTest, PowerModEqualsGmp) {
  const Words& modulus = GetParam().modulus;
  std::size_t words = modulus.size();
  while (modulus[words - 1] == 0) --words;
  Operands operands(0xC0FFEE);
  for (int trial = 0; trial < 40; ++trial) {
    const Words base = operands.Base(modulus, words);
    const Words exponent = operands.Exponent();
    ASSERT_EQ(PowerMod(base, exponent, modulus), Expected(base, exponent, modulus))
        << "base " << Hex(base) << "\nexponent " << Hex(exponent) << "\nmodulus " << Hex(modulus);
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

struct KnownPower {
  const char* name;
  Words base, exponent, modulus, result;
};

class MontgomeryKnownPowerTest : public testing::TestWithParam<KnownPower> {};

TEST_P(MontgomeryKnownPowerTest, GivesTheResultOfThePlainAlgorithm) {
  const KnownPower& p = GetParam();
  Words result = p.result;
  result.resize(kKeyWords, 0);
  EXPECT_EQ(PowerMod(p.base, p.exponent, p.modulus), result);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MontgomeryKnownPowerTest,
    testing::Values(KnownPower{"FourTo13Mod497", {4}, {13}, {497}, {445}},
                    KnownPower{"ExponentZeroModOne", {5}, {0}, {1}, {1}},
                    KnownPower{"ExponentZeroBaseZero", {0}, {0}, {0x8001, 0x1234}, {1}},
                    KnownPower{"ModOne", {7}, {3}, {1}, {0}},
                    KnownPower{"BaseZero", {0}, {0, 1}, {0xFFF1, 0xFFFF}, {0}},
                    KnownPower{"ExponentOneBaseAboveModulus", {500}, {1}, {497}, {3}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MontgomeryPowerMod, ResultMayBeTheBaseArrayAndIsClearedAbove) {
  Words x(kKeyWords, 0);
  x[0] = 4;
  x[1] = 0x00FF;  // garbage above the modulus's length must go
  const Words modulus{497};
  MPC::MontgomeryPowerMod(x, Words{4}, Words{13}, modulus);
  Words expected(kKeyWords, 0);
  expected[0] = 445;
  EXPECT_EQ(x, expected);

  Words base(kKeyWords, 0);
  base[0] = 4;
  MPC::MontgomeryPowerMod(base, base, Words{13}, modulus);
  EXPECT_EQ(base, expected);
}

// A candidate's Miller-Rabin steps: y := a^m, then squarings, each compared with 1 and n - 1.
TEST(MontgomeryMillerRabin, PowerAndSquaringChainEqualGmp) {
  std::mt19937_64 random(0x4D52);
  constexpr std::size_t kPrimeWords = 23;
  for (int trial = 0; trial < 400; ++trial) {
    const std::size_t words = 1 + random() % 21;
    Words n(kPrimeWords, 0);
    for (std::size_t i = 0; i < words; ++i) n[i] = static_cast<Word>(random());
    n[words - 1] |= 0x8000;
    n[0] |= 1;
    Mpz gn(n);
    if (trial % 2 == 0) {  // primes reach n - 1 and 1 in their chains
      mpz_nextprime(gn.get(), gn.get());
      n = gn.ToWords(kPrimeWords);
    }
    Mpz nm1;
    mpz_sub_ui(nm1.get(), gn.get(), 1);
    const std::size_t s = mpz_scan1(nm1.get(), 0);
    Mpz m;
    mpz_tdiv_q_2exp(m.get(), nm1.get(), s);
    Mpz a;
    gmp_randstate_t state;
    gmp_randinit_mt(state);
    gmp_randseed_ui(state, random());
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
    MPC::MontgomeryPower(context, y, y, mWords);
    Mpz gy;
    mpz_powm(gy.get(), a.get(), m.get(), gn.get());
    for (std::size_t step = 0; step <= s; ++step) {
      Words ours(kPrimeWords, 0xAAAA);
      MPC::MontgomeryToWords(context, ours, y);
      ASSERT_EQ(ours, gy.ToWords(kPrimeWords)) << operands << "\nsquarings " << step;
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
    const std::size_t xWords = operands.Below(MPC::kMaxWords + 1);
    for (std::size_t i = 0; i < xWords; ++i) x[i] = operands.Next();
    const Words y = operands.Base(n, words);
    const std::string text = "n " + Hex(n) + "\nx " + Hex(x) + "\ny " + Hex(y);

    MPC::MontgomeryContext context;
    MPC::MontgomerySetUp(context, n);
    MPC::MontgomeryValue fx, fy, product;
    MPC::MontgomeryFromWords(context, fx, x);
    MPC::MontgomeryFromWords(context, fy, y);
    MPC::MontgomeryMultiply(context, product, fx, fy);
    Words ours(kKeyWords, 0);
    MPC::MontgomeryToWords(context, ours, product);

    Mpz gx(x), gy(y), gn(n), expected;
    mpz_mul(expected.get(), gx.get(), gy.get());
    mpz_mod(expected.get(), expected.get(), gn.get());
    ASSERT_EQ(ours, expected.ToWords(kKeyWords)) << text;
  }
}

struct Halting {
  const char* name;
  Words modulus;
  std::size_t resultWords;
};

class MontgomeryHaltTest : public testing::TestWithParam<Halting> {};

TEST_P(MontgomeryHaltTest, Halts) {
  const Halting& h = GetParam();
  Words result(h.resultWords, 0);
  const Words base{0x1234, 0x5678, 0x9ABC};
  // The notice may go to either stream; the death test reads standard error.
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        MPC::MontgomeryPowerMod(result, base, Words{3}, h.modulus);
      },
      testing::ExitedWithCode(1), "HALT called");
}

TEST(MontgomeryHalt, ContextNeverSetUp) {
  const MPC::MontgomeryContext context;
  MPC::MontgomeryValue x{};
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        MPC::MontgomerySquare(context, x);
      },
      testing::ExitedWithCode(1), "HALT called");
}

// A batch halts as its powers one by one would, and on counts that do not match.
TEST(MontgomeryHalt, Blocks) {
  const auto Halts = [](const MPC::MontgomeryContext& context, std::size_t resultWords,
                        std::size_t results, std::size_t bases) {
    Words words(resultWords * results, 0);
    std::vector<std::span<MPC::Word>> out;
    for (std::size_t i = 0; i < results; ++i) {
      out.push_back(std::span(words).subspan(i * resultWords, resultWords));
    }
    const Words base{0x1234, 0x5678, 0x9ABC};
    const std::vector<std::span<const MPC::Word>> in(bases, std::span<const MPC::Word>(base));
    EXPECT_EXIT(
        {
          dup2(STDERR_FILENO, STDOUT_FILENO);
          MPC::MontgomeryPowerModBlocks(context, out, in, Words{3});
        },
        testing::ExitedWithCode(1), "HALT called")
        << resultWords << " words, " << results << " results, " << bases << " bases";
  };
  Halts(MPC::MontgomeryContext{}, kKeyWords, 2, 2);
  MPC::MontgomeryContext context;
  const Words modulus{0xFFFF, 0xFFFF, 0xFFFF};
  MPC::MontgomerySetUp(context, modulus);
  Halts(context, kKeyWords, 3, 2);
  Halts(context, 2, 3, 3);  // 0x9ABC56781234 ^ 3 mod n needs three words
}

INSTANTIATE_TEST_SUITE_P(Cases, MontgomeryHaltTest,
                         testing::Values(Halting{"ZeroModulus", Words(kKeyWords, 0), kKeyWords},
                                         Halting{"EvenModulus", Words{2, 0x0101}, kKeyWords},
                                         Halting{"FortyFiveWordModulus", AllOnes(45), kKeyWords},
                                         Halting{"ResultTooShort", Words{0xFFFF, 0xFFFF, 0xFFFF},
                                                 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
