// Products, quotients and remainders: the capacity rules, the output rule and the division's
// correction paths.
#include <gtest/gtest.h>

#include <cstdint>

#include "mpc/mpc.h"
#include "mpc_test_support.h"

namespace {

using MpcTest::Garbage;
using MpcTest::Hex;
using MpcTest::Number;
using MpcTest::PrintTo;
using MpcTest::Words;

// Rows that halt leave expected empty, as the test returns before comparing.
struct MultiplyCase {
  const char* name;
  Words a;
  Words b;
  std::size_t resultWords;
  Words expected;  // the whole result array
  bool halts = false;
};

class MPMultiplyTest : public testing::TestWithParam<MultiplyCase> {};

TEST_P(MPMultiplyTest, Product) {
  const MultiplyCase& c = GetParam();
  // Filling the result with garbage first shows whether the words above the product are cleared as
  // well.
  Words result = Garbage(c.resultWords);
  if (c.halts) {
    EXPECT_HALT(MPC::MPMultiply(result, c.a, c.b));
    return;
  }
  MPC::MPMultiply(result, c.a, c.b);
  EXPECT_EQ(result, c.expected) << Hex(c.a) << " * " << Hex(c.b);
}

// With la and lb the significant lengths of a and b, a non-zero product needs la + lb words even
// when its value is shorter: 2 * 3 halts in one word and gives {6, 0} in two. A zero factor is
// exempt, so zero times a two-word number fits one word. The largest words give 0xFFFF * 0xFFFF =
// 0xFFFE0001, stored as {1, 0xFFFE}.
INSTANTIATE_TEST_SUITE_P(
    Cases, MPMultiplyTest,
    testing::Values(
        MultiplyCase{"ZeroClearsOneWordResult", Words{0, 0}, Words{7, 7}, 1, Words{0}},
        MultiplyCase{"ZeroSecondClearsResult", Words{7, 7}, Words{0}, 3, Words{0, 0, 0}},
        MultiplyCase{"TwoByThreeHaltsInOneWord", Words{2}, Words{3}, 1, {}, true},
        MultiplyCase{"TwoByThreeInTwoWords", Words{2}, Words{3}, 2, Words{6, 0}},
        MultiplyCase{"LargestWordsSquared", Words{0xFFFF}, Words{0xFFFF}, 2, Words{1, 0xFFFE}},
        // The product 0x10001 fits two words, but la + lb = 3 are required.
        MultiplyCase{"RoomForBothLengthsRequired", Words{1, 1}, Words{1}, 2, {}, true},
        MultiplyCase{"RoomForBothLengthsGiven", Words{1, 1}, Words{1}, 3, Words{1, 1, 0}},
        MultiplyCase{"ZeroWordsOfA", Words{0, 0, 2}, Words{0xFFFF, 1}, 6,
                     Words{0, 0, 0xFFFE, 3, 0, 0}},
        MultiplyCase{"CarriesAcrossWords", Words{0xFFFF, 0xFFFF}, Words{0xFFFF, 0xFFFF}, 4,
                     Words{1, 0, 0xFFFE, 0xFFFF}}),
    [](const auto& info) { return std::string(info.param.name); });

// The product must not overwrite input words that are still to be read. Squaring 0x1234FFFF has x
// as both factors and the output, and gives 0x014B7EF8DB960001 with the fifth word cleared.
TEST(MPMultiply, OutputMayBeTheInputs) {
  Words x{0xFFFF, 0x1234, 0, 0, 0};
  MPC::MPMultiply(x, x, x);  // x := x * x
  EXPECT_EQ(x, (Words{0x0001, 0xDB96, 0x7EF8, 0x014B, 0})) << Hex(x);
  // The low word gives 7 * 10 = 70, and 0x8000 * 10 = 0x50000 leaves 0 in the middle word and
  // carries 5 into the third. That third word is also what the length rule asks for, 1 + 2.
  Words y{7, 0x8000, 0};
  MPC::MPMultiply(y, Words{10}, y);  // y := 10 * y
  EXPECT_EQ(y, (Words{70, 0, 5})) << Hex(y);
}

// quotient and remainder arrays hold garbage before the call; expected values are checked over
// the whole arrays.
struct DivideCase {
  const char* name;
  Words a;
  Words b;
  std::size_t quotientWords;
  std::size_t remainderWords;
  // The expected values are plain integers, which the test widens to the array sizes given above.
  // Rows that halt put 0 here, and it is not read.
  std::uint64_t quotient;
  std::uint64_t remainder;
  bool halts = false;
};

class MPDivideTest : public testing::TestWithParam<DivideCase> {};

TEST_P(MPDivideTest, QuotientAndRemainder) {
  const DivideCase& c = GetParam();
  Words q = Garbage(c.quotientWords);
  Words r = Garbage(c.remainderWords);
  if (c.halts) {
    EXPECT_HALT(MPC::MPDivide(q, r, c.a, c.b));
    return;
  }
  MPC::MPDivide(q, r, c.a, c.b);
  // Number fills the words above the value with zeros, so both comparisons also demand that the
  // high words of q and r are cleared.
  EXPECT_EQ(q, Number(c.quotient, c.quotientWords)) << Hex(c.a) << " / " << Hex(c.b);
  EXPECT_EQ(r, Number(c.remainder, c.remainderWords)) << Hex(c.a) << " / " << Hex(c.b);
}

// In words, 2^47 is {0, 0, 0x8000} and 2^31 + 65535 is {0xFFFF, 0x8000}, so their top words are
// equal. Dividing the leading 0x80000000 by 0x8000 alone would suggest 65536, which no longer fits
// a word, while the true quotient is 65534 with remainder 196606.
constexpr std::uint64_t kTwoPow47 = std::uint64_t{1} << 47;
constexpr std::uint64_t kTwoPow31Plus65535 = (std::uint64_t{1} << 31) + 65535;

// A one-word divisor needs no spare word: {0xFFFE, 0xFFFF, 0xFFFF} / 0xFFFF fills its dividend
// array and still succeeds, with remainder 0xFFFE. Longer divisors need a zero word above both
// numbers once a >= b. Output room is judged by the value: 2^32 + 5 divided by 65536 leaves 5,
// which fits a one-word remainder although the divisor has two words.
INSTANTIATE_TEST_SUITE_P(
    Cases, MPDivideTest,
    testing::Values(
        DivideCase{"ByZeroHalts", Words{5, 1}, Words{0, 0}, 2, 2, 0, 0, true},
        DivideCase{"ZeroByZeroHalts", Words{0}, Words{0}, 1, 1, 0, 0, true},
        DivideCase{"ZeroByOneWord", Words{0, 0}, Words{7}, 2, 2, 0, 0},
        DivideCase{"ShortDivision", Number(0x0003000500070009, 4), Words{10}, 4, 2,
                   0x0003000500070009 / 10, 0x0003000500070009 % 10},
        DivideCase{"ShortDivisionByLargestWord", Words{0xFFFE, 0xFFFF, 0xFFFF}, Words{0xFFFF}, 3, 1,
                   0x0000000100010000, 0xFFFE},
        // Both words significant and no word above them: nowhere for the scaling to grow.
        DivideCase{"DividendWithoutSpareWordHalts", Words{0x1234, 0x9000}, Words{5, 0x100, 0}, 2, 2,
                   0, 0, true},
        DivideCase{"DivisorWithoutSpareWordHalts", Words{0, 0, 1, 0}, Words{5, 0x100}, 3, 2, 0, 0,
                   true},
        DivideCase{"SameValuesWithSpareWords", Words{0x1234, 0x9000, 0}, Words{5, 0x100, 0}, 3, 3,
                   0x90001234 / 0x01000005, 0x90001234 % 0x01000005},
        // The spare-word rule applies only when a >= b.
        DivideCase{"SmallerByLargerNeedsNoSpareWord", Words{0x1234, 0x9000}, Words{0x1234, 0x9001},
                   1, 2, 0, 0x90001234},
        DivideCase{"SmallerByLargerHaltsInShortRemainder", Words{0x1234, 0x9000}, Words{0, 0, 1}, 1,
                   1, 0, 0, true},
        DivideCase{"ByItself", Words{0x1234, 0x9000, 0}, Words{0x1234, 0x9000, 0}, 2, 2, 1, 0},
        DivideCase{"TrialWordAtTopWithAddBack", Number(kTwoPow47, 4), Number(kTwoPow31Plus65535, 3),
                   2, 2, 65534, 196606},
        DivideCase{"AddBackAfterCorrectionTest", Number(208243609347166, 4), Number(1096049507, 3),
                   2, 2, 189994, 779314208},
        // Output arrays shorter than the quotient's or remainder's usual room: what fits is
        // written, what does not halts instead of running past the array.
        DivideCase{"QuotientFitsShortArray", Number(0x100000000, 4), Words{0xFFFF, 0xFFFF, 0}, 1, 2,
                   1, 1},
        DivideCase{"QuotientBeyondItsArrayHalts", Number(0x1000000000000, 5), Words{1, 1, 0}, 1, 2,
                   0, 0, true},
        DivideCase{"OneWordQuotientFitsShortArray", Words{5, 1}, Words{7}, 1, 1, 65541 / 7,
                   65541 % 7},
        DivideCase{"RemainderFitsShortArray", Words{5, 0, 1, 0}, Words{0, 1, 0}, 2, 1, 65536, 5},
        DivideCase{"NormalisedDivisorNeedsNoScaling", Number(0xFFFFFFFFFFFF, 4),
                   Number(0x80000001, 3), 2, 2, 0xFFFFFFFFFFFF / 0x80000001,
                   0xFFFFFFFFFFFF % 0x80000001}),
    [](const auto& info) { return std::string(info.param.name); });

// First the quotient replaces the dividend while the remainder has an array of its own; the
// one-word r is enough because a remainder below 100 fits it.
TEST(MPDivide, OutputsMayBeTheInputs) {
  Words x = Number(123456789012345, 4);
  Words r(1, 0);
  MPC::MPDivide(x, r, x, Words{100});  // x := x DIV 100
  EXPECT_EQ(x, Number(1234567890123, 4));
  EXPECT_EQ(r, Words{45});

  // Now both outputs replace both inputs, so the divisor must stay usable until the last quotient
  // word is found. The capacities 4 and 3 leave a zero word above each value, as a divisor of two
  // significant words requires, and the results must clear the unused high words.
  Words a = Number(208243609347166, 4);
  Words b = Number(1096049507, 3);
  MPC::MPDivide(a, b, a, b);
  EXPECT_EQ(a, Number(189994, 4));
  EXPECT_EQ(b, Number(779314208, 3));
}

}  // namespace
