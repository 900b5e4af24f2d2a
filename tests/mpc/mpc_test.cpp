// The representation's helpers and the linear operations: copy, compare, add, subtract.
#include "mpc/mpc.h"

#include <gtest/gtest.h>

#include "mpc/mpc_internal.h"
#include "mpc_test_support.h"

namespace {

using MpcTest::Garbage;
using MpcTest::Hex;
using MpcTest::PrintTo;
using MpcTest::Number;
using MpcTest::Words;

// Words are stored least significant first, so the count is the index of the highest non-zero word
// plus one: {0, 0, 7, 0} gives 3, and a zero value gives 0 whatever its capacity. Zero words below
// the highest non-zero word still count, as in {1, 0, 0, 0, 0x8000}, which gives 5.
TEST(SignificantWords, CountsUpToTheHighestNonZeroWord) {
  EXPECT_EQ(MPC::SignificantWords(Words{0, 0, 0}), 0u);
  EXPECT_EQ(MPC::SignificantWords(Words{5}), 1u);
  EXPECT_EQ(MPC::SignificantWords(Words{0, 0, 7, 0}), 3u);
  EXPECT_EQ(MPC::SignificantWords(Words{1, 0, 0, 0, 0x8000}), 5u);
  EXPECT_EQ(MPC::SignificantWords(Words(9, 0)), 0u);
  EXPECT_EQ(MPC::SignificantWords(Words{0, 0, 0, 0, 7, 0, 0, 0, 0}), 5u);
  EXPECT_EQ(MPC::SignificantWords(Words{0, 0, 0, 1, 0, 0, 0, 0}), 4u);
}

TEST(ClearWords, ClearsTheInclusiveRangeOnly) {
  Words x = Garbage(5);
  MPC::ClearWords(x, 1, 3);
  EXPECT_EQ(x, (Words{MpcTest::kGarbage, 0, 0, 0, MpcTest::kGarbage}));
  // An empty range may start beyond the array; the upper index is still inside it.
  MPC::ClearWords(x, 9, 4);
  EXPECT_EQ(x[4], MpcTest::kGarbage);
}

// The range 5..3 is empty, yet the call halts, because 3 is one past the last index of a
// three-word array. The upper index is held to the array even when there is nothing to clear.
TEST(ClearWords, HaltsWhenTheUpperIndexLiesBeyondTheArray) {
  Words x = Garbage(3);
  EXPECT_HALT(MPC::ClearWords(x, 5, 3));
}

// A row halts when src has more significant words than dst has room for; the capacity of src does
// not matter.
struct AssignCase {
  const char* name;
  Words src;
  std::size_t dstWords;
  bool halts;
};

class MPAssignTest : public testing::TestWithParam<AssignCase> {};

TEST_P(MPAssignTest, CopiesTheValueAndClearsTheRest) {
  const AssignCase& c = GetParam();
  // The garbage makes an untouched word visible: one that MPAssign failed to clear would still
  // read 0xA5C3 in the comparison.
  Words dst = Garbage(c.dstWords);
  if (c.halts) {
    // The halt ends a child process, so dst in this process is unchanged and there is no result
    // left to compare.
    EXPECT_HALT(MPC::MPAssign(dst, c.src));
    return;
  }
  MPC::MPAssign(dst, c.src);
  Words expected = c.src;
  // resize pads with zeros when dst is larger and cuts when it is smaller. Cutting loses nothing
  // here, since in the rows that reach this line the words cut off are zero: 85 words become 2 by
  // dropping 83 zeros.
  expected.resize(c.dstWords, 0);
  EXPECT_EQ(dst, expected) << Hex(c.src);
}

// 83 zero words lie above the value, so a copy that went by capacity could not fit it into two
// words.
Words TwoWordsIn85() {
  Words w(85, 0);
  w[0] = 0x1234;
  w[1] = 0xFFFF;
  return w;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MPAssignTest,
    testing::Values(AssignCase{"ZeroClearsEveryWord", Words{0, 0}, 4, false},
                    AssignCase{"IntoLargerArray", Words{1, 2}, 5, false},
                    AssignCase{"TwoSignificantOf85IntoTwo", TwoWordsIn85(), 2, false},
                    AssignCase{"ThreeSignificantIntoTwoHalts", Words{1, 0, 3}, 2, true}),
    [](const auto& info) { return std::string(info.param.name); });

// With source and destination the same array, clearing must start above the significant length, or
// the value itself would be lost. The zero in the middle is part of the value and has to survive.
TEST(MPAssign, OutputMayBeTheInput) {
  Words x{7, 0, 9};
  MPC::MPAssign(x, x);
  EXPECT_EQ(x, (Words{7, 0, 9}));
}

struct CompareCase {
  const char* name;
  Words a;
  Words b;
  int sign;
};

// A value whose significant length is beyond what 16 signed bits can hold.
Words FarLonger() {
  // The lengths 40000 and 1 differ by 39999, which would turn negative if narrowed to a signed
  // 16-bit number and so reverse the order.
  Words w(40000, 0);
  w.back() = 1;
  return w;
}

class MPCompareTest : public testing::TestWithParam<CompareCase> {};

TEST_P(MPCompareTest, SignGivesTheOrder) {
  const CompareCase& c = GetParam();
  const int result = MPC::MPCompare(c.a, c.b);
  // The result is reduced to -1, 0 or 1 before comparing, so MPCompare is bound to the sign and
  // not to a particular magnitude.
  EXPECT_EQ((result > 0) - (result < 0), c.sign) << Hex(c.a) << " vs " << Hex(c.b);
}

// Significant length decides first, then the highest word that differs. {0xFFFF, 2} is 0x2FFFF and
// lies below {0, 3}, which is 0x30000, although its low word is larger.
INSTANTIATE_TEST_SUITE_P(
    Cases, MPCompareTest,
    testing::Values(CompareCase{"EqualInDifferentCapacities", Words{3, 4}, Words{3, 4, 0, 0}, 0},
                    CompareCase{"BothZero", Words{0}, Words{0, 0, 0}, 0},
                    CompareCase{"LongerIsLarger", Words{0, 0, 1}, Words{0xFFFF}, 1},
                    CompareCase{"ShorterIsSmaller", Words{0xFFFF}, Words{0, 0, 1}, -1},
                    CompareCase{"FiveBelowSeven", Words{5}, Words{7}, -1},
                    CompareCase{"TopWordsDecide", Words{0xFFFF, 2}, Words{0, 3}, -1},
                    CompareCase{"LowWordDecidesWhenTopsEqual", Words{9, 3}, Words{8, 3}, 1},
                    CompareCase{"FarLongerIsLarger", FarLonger(), Words{1}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// result := op(a, b) into an array of resultWords words holding garbage; expected is the whole
// array afterwards, or the call halts.
struct BinaryCase {
  const char* name;
  Words a;
  Words b;
  std::size_t resultWords;
  Words expected;
  // Rows that halt leave expected empty; the tests return before reading it.
  bool halts = false;
};

std::string CaseName(const testing::TestParamInfo<BinaryCase>& info) { return info.param.name; }

class MPAddTest : public testing::TestWithParam<BinaryCase> {};

TEST_P(MPAddTest, Sum) {
  const BinaryCase& c = GetParam();
  Words result = Garbage(c.resultWords);
  if (c.halts) {
    EXPECT_HALT(MPC::MPAdd(result, c.a, c.b));
    return;
  }
  MPC::MPAdd(result, c.a, c.b);
  EXPECT_EQ(result, c.expected) << Hex(c.a) << " + " << Hex(c.b);
}

// The result needs room for the longer input's significant words, plus one more when a carry
// leaves the top: 0xFFFF + 1 gives {0, 1} and halts in one word. Input capacities do not count, so
// 5 in six words plus 6 in four words fits one word as 11.
INSTANTIATE_TEST_SUITE_P(
    Cases, MPAddTest,
    testing::Values(
        BinaryCase{"CarryIntoNewWord", Words{0xFFFF}, Words{1}, 2, Words{0, 1}},
        BinaryCase{"CarryIntoNewWordHaltsInOneWord", Words{0xFFFF}, Words{1}, 1, {}, true},
        BinaryCase{"CarryRunsThroughLongerA", Words{0xFFFF, 0xFFFF, 5}, Words{1}, 3,
                   Words{0, 0, 6}},
        BinaryCase{"CarryRunsThroughLongerB", Words{1}, Words{0xFFFF, 0xFFFF}, 3, Words{0, 0, 1}},
        BinaryCase{"CarryStopsInsideLongerA", Words{0xFFFF, 7, 0xFFFF}, Words{1}, 4,
                   Words{0, 8, 0xFFFF, 0}},
        BinaryCase{"ZerosClearTheResult", Words{0, 0}, Words{0}, 3, Words{0, 0, 0}},
        BinaryCase{"SumNeedsOnlyItsOwnWords", Number(5, 6), Number(6, 4), 1, Words{11}},
        BinaryCase{"LongerInputHaltsInShortResult", Words{1, 0, 2}, Words{1}, 2, {}, true}),
    CaseName);

class MPSubtractTest : public testing::TestWithParam<BinaryCase> {};

TEST_P(MPSubtractTest, Difference) {
  const BinaryCase& c = GetParam();
  Words result = Garbage(c.resultWords);
  if (c.halts) {
    EXPECT_HALT(MPC::MPSubtract(result, c.a, c.b));
    return;
  }
  MPC::MPSubtract(result, c.a, c.b);
  EXPECT_EQ(result, c.expected) << Hex(c.a) << " - " << Hex(c.b);
}

// Room is required for the significant length of a, even if the difference is shorter: 65536 - 1
// is 0xFFFF, yet it halts in one word. A negative difference halts too. In {0, 9} - {1, 2} the low
// word borrows and becomes 0xFFFF, leaving 9 - 2 - 1 = 6 above it.
INSTANTIATE_TEST_SUITE_P(
    Cases, MPSubtractTest,
    testing::Values(
        BinaryCase{"FromItselfClearsEveryWord", Words{4, 5, 6}, Words{4, 5, 6}, 4,
                   Words{0, 0, 0, 0}},
        BinaryCase{"BorrowFromNewWord", Number(65536, 2), Words{1}, 2, Words{0xFFFF, 0}},
        BinaryCase{"ResultNeedsTheLengthOfA", Number(65536, 2), Words{1}, 1, {}, true},
        BinaryCase{"BorrowRunsThroughZeros", Words{0, 0, 1}, Words{1}, 3, Words{0xFFFF, 0xFFFF, 0}},
        BinaryCase{"BorrowWithinEqualLengths", Words{0, 9}, Words{1, 2}, 2, Words{0xFFFF, 6}},
        BinaryCase{"SmallerOfSameLengthHalts", Words{5, 3}, Words{6, 3}, 2, {}, true},
        BinaryCase{"ShorterAHalts", Words{5}, Words{1, 1}, 2, {}, true},
        BinaryCase{"ZeroMinusZero", Words{0}, Words{0, 0}, 2, Words{0, 0}}),
    CaseName);

// Each step works on what the previous one left in x, so the order matters. The output stands in
// turn for the second addend, both addends and the minuend.
TEST(AddSubtract, OutputMayBeAnInput) {
  Words x{0xFFFF, 0xFFFF, 0};
  MPC::MPAdd(x, Words{1}, x);  // x := d + x
  EXPECT_EQ(x, (Words{0, 0, 1}));
  MPC::MPAdd(x, x, x);
  EXPECT_EQ(x, (Words{0, 0, 2}));
  MPC::MPSubtract(x, x, Words{1});
  EXPECT_EQ(x, (Words{0xFFFF, 0xFFFF, 1}));
  Words y{3, 0};
  // Here the output is the number being subtracted: 65541 - 3 = 65538, or {2, 1}. Each word of y
  // must be read before it is overwritten.
  MPC::MPSubtract(y, Words{5, 1}, y);
  EXPECT_EQ(y, (Words{2, 1}));
}

}  // namespace
