/*
 * Checks joining and measuring of texts held in fixed char arrays, where a text ends at its first
 * zero byte or, without one, at the end of its array. One parameterized test runs the join over a
 * table of cases, and a plain test covers the length alone.
 */
#include "shell/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_view_literals;

struct JoinCase {
  const char* name;
  std::string_view first;   // array contents; a text ends at its first 0 or with its array
  std::string_view second;
  std::size_t capacity;
  std::string_view result;  // the whole result array, unwritten places left as '#'
  friend void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.name; }
};

class TextJoinTest : public testing::TestWithParam<JoinCase> {};

TEST_P(TextJoinTest, JoinsUpToEachZeroAndEndsWithZeroWhenThereIsRoom) {
  const JoinCase& c = GetParam();
  std::vector<char> result(c.capacity, '#');
  Shell::TextJoin(c.first, c.second, result);
  // Compares the whole array by size, not as a C string, so the bytes after the zero count too.
  EXPECT_EQ(std::string_view(result.data(), result.size()), c.result);
}

// Nine and four characters fill all 13 places, so FullNameFillsNoZeroAfter expects no zero;
// KeyFileName uses 8 of 14, then a zero and five '#'.
INSTANTIATE_TEST_SUITE_P(
    Texts, TextJoinTest,
    testing::Values(JoinCase{"KeyFileName", "TEST\0\0\0\0\0"sv, ".KEY\0"sv, 14, "TEST.KEY\0#####"sv},
                    JoinCase{"FullNameFillsNoZeroAfter", "ABCDEFGHI"sv, ".KDY"sv, 13, "ABCDEFGHI.KDY"sv},
                    JoinCase{"EmptyFirst", "\0ZZ"sv, ".KEY\0"sv, 6, ".KEY\0#"sv},
                    JoinCase{"TooLongStopsAtCapacity", "ABCDEF"sv, "GHI"sv, 4, "ABCD"sv}),
    [](const testing::TestParamInfo<JoinCase>& info) { return info.param.name; });

TEST(TextLengthTest, CountsUpToTheFirstZeroOrTheCapacity) {
  EXPECT_EQ(Shell::TextLength("MY.KEY\0XY"sv), 6u);
  EXPECT_EQ(Shell::TextLength("ABC"sv), 3u);
  EXPECT_EQ(Shell::TextLength("\0A"sv), 0u);
  EXPECT_EQ(Shell::TextLength(std::span<const char>()), 0u);
}

}  // namespace
