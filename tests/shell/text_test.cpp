#include "shell/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <tuple>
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

struct ShowableCase {
  const char* name;
  std::string_view text;
  std::string_view utf8;   // what it becomes in a UTF-8 locale
  std::string_view other;  // and in any other
  friend void PrintTo(const ShowableCase& c, std::ostream* os) { *os << c.name; }
};

class MakeShowableTest : public testing::TestWithParam<std::tuple<ShowableCase, bool>> {};

// Each character the screen would not show as itself becomes one '_', whatever its length; the
// array holds the text and zeros after it, however much shorter it became.
TEST_P(MakeShowableTest, LeavesOnlyWhatTheScreenShows) {
  const auto& [c, utf8] = GetParam();
  const std::string_view expected = utf8 ? c.utf8 : c.other;
  std::vector<char> text(c.text.begin(), c.text.end());
  text.push_back('\0');
  text.push_back('#');
  EXPECT_EQ(Shell::MakeShowable(std::span(text).first(text.size() - 1), utf8), expected.size());
  std::string want(expected);
  want.resize(c.text.size() + 1, '\0');
  want += '#';
  EXPECT_EQ(std::string_view(text.data(), text.size()), want);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Texts, MakeShowableTest,
    testing::Combine(testing::Values(
        ShowableCase{"Ascii", "NOTES.TXT", "NOTES.TXT", "NOTES.TXT"},
        ShowableCase{"C0ControlsAndDel", "A\x1b[2J\x7f", "A_[2J_", "A_[2J_"},
        // CSI as UTF-8, and raw.
        ShowableCase{"C1ControlsInUtf8", "\xc2\x9b" "2J\xc2\x9b" "31mRED", "_2J_31mRED", "\xc2_2J\xc2_31mRED"},
        ShowableCase{"RawC1Controls", "\x9b" "2J\x80", "_2J_", "_2J_"},
        ShowableCase{"LettersInUtf8", "\xc3\xa9t\xc3\xa9.txt \xc5\x9bwiat", "\xc3\xa9t\xc3\xa9.txt \xc5\x9bwiat",
                     "\xc3\xa9t\xc3\xa9.txt \xc5_wiat"},
        ShowableCase{"WideAndFourByteCharacters", "\xe6\x97\xa5\xf0\x9f\x98\x80", "\xe6\x97\xa5\xf0\x9f\x98\x80",
                     "\xe6_\xa5\xf0___"},
        // Latin-1 letters of an old file: no UTF-8 at all.
        ShowableCase{"LegacyCodePage", "R\xe9sum\xe9.doc", "R_sum_.doc", "R\xe9sum\xe9.doc"},
        ShowableCase{"InvalidBytes", "\xff\xfe" "A", "__A", "\xff\xfe" "A"},
        ShowableCase{"OverlongForm", "\xc0\xaf" "A", "__A", "\xc0\xaf" "A"},
        ShowableCase{"Surrogate", "\xed\xa0\x80", "___", "\xed\xa0_"},
        ShowableCase{"PastTheLastCodePoint", "\xf4\x90\x80\x80", "____", "\xf4___"},
        ShowableCase{"CutAtTheEnd", "AB\xc3", "AB_", "AB\xc3"},
        ShowableCase{"Empty", "", "", ""}),
        testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<ShowableCase, bool>>& info) {
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_Utf8" : "_OtherLocale");
    });
// clang-format on

}  // namespace
