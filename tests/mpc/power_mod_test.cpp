// Modular powers: the exponent shapes that steer the square-and-multiply loop, the degenerate
// moduli and bases, and the halts. PowerMod must behave exactly as the plain reference does.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>

#include "mpc/crypt_utilities.h"
#include "mpc_test_support.h"

namespace {

using CryptUtilities::KeyNumber;
using CryptUtilities::kKeyWords;
using MpcTest::Hex;
using MpcTest::PrintTo;
using MpcTest::Mpz;
using MpcTest::Words;

using PowerModFunction = void (*)(KeyNumber&, const KeyNumber&, const KeyNumber&, const KeyNumber&);

struct Implementation {
  const char* name;
  PowerModFunction function;
};

const Implementation kImplementations[] = {{"Plain", CryptUtilities::PowerModPlain},
                                           {"PowerMod", CryptUtilities::PowerMod}};

KeyNumber Key(const Words& w) {
  KeyNumber k{};
  std::copy(w.begin(), w.end(), k.begin());
  return k;
}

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

// What both must give: an exponent of zero gives 1 whatever the modulus, otherwise mpz_powm.
KeyNumber Expected(const Words& base, const Words& exponent, const Words& modulus) {
  Mpz b(base), e(exponent), m(modulus), r;
  if (mpz_sgn(e.get()) == 0) {
    mpz_set_ui(r.get(), 1);
  } else {
    mpz_powm(r.get(), b.get(), e.get(), m.get());
  }
  return Key(r.ToWords(kKeyWords));
}

TEST(PowerMod, FourToTheThirteenthModulo497) {
  for (const Implementation& implementation : kImplementations) {
    EXPECT_EQ(Power(implementation, Words{4}, Words{13}, Words{497}), Key(Words{445}))
        << implementation.name;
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
  const KeyNumber expected = Expected(s.base, s.exponent, s.modulus);
  for (const Implementation& implementation : kImplementations) {
    const KeyNumber result = Power(implementation, s.base, s.exponent, s.modulus);
    EXPECT_EQ(result, expected) << implementation.name << ": " << Hex(s.base) << " ^ "
                                << Hex(s.exponent) << " mod " << Hex(s.modulus) << " gave "
                                << Hex(result);
  }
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

}  // namespace
