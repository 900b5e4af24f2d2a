// Decimal text of a number and back: fitting the character array, the NUL, the one-word limits.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "mpc/mpc.h"
#include "mpc_test_support.h"

namespace {

using namespace std::string_literals;
using MpcTest::Garbage;
using MpcTest::Hex;
using MpcTest::PrintTo;
using MpcTest::Number;
using MpcTest::Words;

// One conversion of x into an array of exactly textChars characters, with the text expected there.
struct ToDecimalCase {
  const char* name;
  Words x;
  std::size_t textChars;
  // Followed by a NUL exactly when shorter than the array: the text read back up to the first NUL
  // or the array's end must equal it.
  std::string digits;
  // Set where the digits do not fit: the call must halt instead of cutting the text short, and the
  // digits field is not looked at.
  bool halts = false;
};

class MPToDecimalTest : public testing::TestWithParam<ToDecimalCase> {};

TEST_P(MPToDecimalTest, Text) {
  const ToDecimalCase& c = GetParam();
  // The filler exposes a missing NUL: 9876 in five characters would then read back as 9876x.
  std::vector<char> s(c.textChars, 'x');
  if (c.halts) {
    EXPECT_HALT(MPC::MPToDecimal(s, c.x));
    return;
  }
  MPC::MPToDecimal(s, c.x);
  // A full array has no NUL, so the search must be bounded by the size: 12345 in five characters
  // gives length 5.
  const std::size_t length = strnlen(s.data(), s.size());
  EXPECT_EQ(std::string(s.data(), length), c.digits) << Hex(c.x);
}

// The row 1000000070000 splits into the pairs 1 00 00 00 07 00 00, so zeros inside the number must
// be kept, while Seven and Ten show that none may appear in front. The small arrays test both
// sides of the limit: 99 fills two characters without a NUL, and 100 halts there.
INSTANTIATE_TEST_SUITE_P(
    Cases, MPToDecimalTest,
    testing::Values(ToDecimalCase{"Zero", Words{0, 0}, 201, "0"},
                    ToDecimalCase{"Seven", Words{7}, 201, "7"},
                    ToDecimalCase{"Ten", Words{10}, 201, "10"},
                    ToDecimalCase{"Thousand", Words{1000}, 201, "1000"},
                    ToDecimalCase{"TwoWords", Number(65536, 2), 201, "65536"},
                    ToDecimalCase{"ZeroPairsInside", Number(1000000070000, 3), 201,
                                  "1000000070000"},
                    ToDecimalCase{"FiveDigitsFillFive", Number(12345, 2), 5, "12345"},
                    ToDecimalCase{"SixDigitsHaltInFive", Number(123456, 2), 5, "", true},
                    ToDecimalCase{"FourDigitsAndNulInFive", Words{9876}, 5, "9876"},
                    ToDecimalCase{"OneDigitFillsOne", Words{5}, 1, "5"},
                    ToDecimalCase{"TwoDigitsHaltInOne", Words{10}, 1, "", true},
                    ToDecimalCase{"TwoDigitsFillTwo", Words{99}, 2, "99"},
                    ToDecimalCase{"ThreeDigitsHaltInTwo", Words{100}, 2, "", true},
                    ToDecimalCase{"MorePairsThanCharsHalt", Words{100}, 1, "", true},
                    ToDecimalCase{"ZeroFillsOne", Words{0}, 1, "0"}),
    [](const auto& info) { return std::string(info.param.name); });

// One parse of a character array into xWords words. Where halts is set, value is not compared.
struct FromDecimalCase {
  const char* name;
  std::string text;  // the whole character array
  std::size_t xWords;
  std::uint64_t value;
  bool halts = false;
};

class MPFromDecimalTest : public testing::TestWithParam<FromDecimalCase> {};

TEST_P(MPFromDecimalTest, Value) {
  const FromDecimalCase& c = GetParam();
  // The words do not start as zeros, because the call itself has to clear those above the result.
  Words x = Garbage(c.xWords);
  // The span ends with the text and leaves out the terminator that std::string keeps behind it. A
  // row that wants a NUL must therefore contain one, and "12345" tests the stop at the end of the
  // array.
  const std::span<const char> s(c.text.data(), c.text.size());
  if (c.halts) {
    EXPECT_HALT(MPC::MPFromDecimal(x, s));
    return;
  }
  MPC::MPFromDecimal(x, s);
  // The expected number has the same count of words, so the high words are compared too.
  EXPECT_EQ(x, Number(c.value, c.xWords)) << Hex(x);
}

// With a single word, the first nonzero digit already puts every word in use, so 12 halts, while
// 0007 passes because leading zeros take up no word. With two words, 65535 still fits the first,
// and the final 9 gives 655359 = 9 * 65536 + 65535. 655360 is 10 * 65536 and uses both words, so
// one more 0 halts, although 6553600 = 100 * 65536 would fit.
INSTANTIATE_TEST_SUITE_P(
    Cases, MPFromDecimalTest,
    testing::Values(FromDecimalCase{"EmptyClearsEveryWord", "\0"s + "12", 3, 0},
                    FromDecimalCase{"LeadingZeros", "0009\0"s, 2, 9},
                    FromDecimalCase{"StopsAtNul", "12\0"s + "34", 2, 12},
                    FromDecimalCase{"FullArrayWithoutNul", "12345", 2, 12345},
                    FromDecimalCase{"LetterAfterDigitsHalts", "12a\0"s, 2, 0, true},
                    FromDecimalCase{"MinusSignHalts", "-5\0"s, 2, 0, true},
                    FromDecimalCase{"LeadingBlankHalts", " 5\0"s, 2, 0, true},
                    FromDecimalCase{"LargestWordInTwo", "65535", 2, 0xFFFF},
                    FromDecimalCase{"LargestWordHaltsInOne", "65535", 1, 0, true},
                    FromDecimalCase{"SingleDigitInOne", "7", 1, 7},
                    FromDecimalCase{"ZerosThenDigitInOne", "0007", 1, 7},
                    FromDecimalCase{"TwoDigitsHaltInOne", "12", 1, 0, true},
                    // The last digit may fill the top word, but no digit may follow once every word
                    // is in use, even when the value would still fit.
                    FromDecimalCase{"LastDigitFillsTopWord", "655359", 2, 655359},
                    FromDecimalCase{"DigitAfterFullWordsHalts", "6553600", 2, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
