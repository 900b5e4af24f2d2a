/*
 * Checks how 16-bit numbers are read from and printed to the console. Each test first builds a
 * ConsoleCapture, which redirects standard input and output and restarts the console on the case's
 * keys or command-line words, so it has to exist before any console call. The number is then read
 * or printed, and the captured screen text is compared with the case. The reading tests finish
 * with one more ConsoleGetChar, to see which key the number left behind.
 */
#include "shell/cardinal_io.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console_capture.h"
#include "shell/terminal.h"

namespace {

struct GetNumberCase {
  // Becomes part of the test's name, so gtest needs it unique within the table and free of spaces
  // and punctuation.
  const char* name;
  std::string_view keys;
  std::uint16_t value;
  std::string_view echo;
  char ending;  // the key that ended the number, read again afterwards
  friend void PrintTo(const GetNumberCase& c, std::ostream* os) { *os << c.name; }
};

class GetNumberTest : public testing::TestWithParam<GetNumberCase> {};

TEST_P(GetNumberTest, ReadsEchoesAndHandsBackTheEndingKey) {
  const GetNumberCase& c = GetParam();
  TestSupport::ConsoleCapture console(c.keys);
  EXPECT_EQ(Shell::ConsoleGetNumber(), c.value);
  EXPECT_EQ(console.Output(), c.echo);
  EXPECT_EQ(Shell::ConsoleGetChar(), c.ending);
}

// A refused key echoes \a and leaves the number alone: after 6553 another 6 would make 65536, past
// 16 bits, so 6553 stays. An erased digit echoes "\b \b". Literals such as "\x01" "2" are split
// because a hex escape swallows every hex digit after it.
INSTANTIATE_TEST_SUITE_P(
    Keys, GetNumberTest,
    testing::Values(
        GetNumberCase{"EndedByEnter", "123\x1e", 123, "123", '\x1e'},
        GetNumberCase{"EndedBySpace", "42 ", 42, "42", ' '},
        GetNumberCase{"EndedByEscape", "7\x1b", 7, "7", '\x1b'},
        GetNumberCase{"EscapeAloneGivesZero", "\x1b", 0, "", '\x1b'},
        GetNumberCase{"EnterAndSpaceBeforeDigitsRefused", "\x1e 5\x1e", 5, "\a\a5", '\x1e'},
        GetNumberCase{"LargestAccepted", "65535\x1e", 65535, "65535", '\x1e'},
        GetNumberCase{"DigitPastTheLimitRefused", "65536\x1e", 6553, "6553\a", '\x1e'},
        GetNumberCase{"OtherKeysRefused", "1x\x01" "2\x1e", 12, "1\a\a2", '\x1e'},
        GetNumberCase{"BackspaceRemovesADigit", "12\b3\x1e", 13, "12\b \b3", '\x1e'},
        GetNumberCase{"DeleteRemovesADigit", "12\x7f" "3\x1e", 13, "12\b \b3", '\x1e'},
        GetNumberCase{"BackspaceWithoutDigitsDoesNothing", "\b9\x1e", 9, "9", '\x1e'},
        GetNumberCase{"LeadingZerosCountAsDigits", "007\b\b5\x1e", 5, "007\b \b\b \b5", '\x1e'}),
    [](const testing::TestParamInfo<GetNumberCase>& info) { return info.param.name; });

struct WordNumberCase {
  const char* name;
  std::vector<std::string> words;
  std::uint16_t value;
  std::string_view echo;
  // A space when another word follows, '\x1e' after the last one: {"4 2", "q"} ends in ' ', {"42"}
  // in '\x1e'.
  char ending;
  friend void PrintTo(const WordNumberCase& c, std::ostream* os) { *os << c.name; }
};

class NumberFromWordsTest : public testing::TestWithParam<WordNumberCase> {};

// A command-line word is one answer: the number is its digits, ended by the word's end whatever
// the word held, and nothing in it is left for the next question.
TEST_P(NumberFromWordsTest, TheWordIsTheWholeAnswer) {
  const WordNumberCase& c = GetParam();
  // With no keys the input pipe is already at its end, so the answer can come only from the words.
  TestSupport::ConsoleCapture console("", c.words);
  EXPECT_EQ(Shell::ConsoleGetNumber(), c.value);
  EXPECT_EQ(console.Output(), c.echo);
  EXPECT_EQ(Shell::ConsoleGetChar(), c.ending);
}

// Unlike typed keys, refused characters in a word echo no \a, and an Escape inside one does not
// become the ending key.
INSTANTIATE_TEST_SUITE_P(
    Words, NumberFromWordsTest,
    testing::Values(WordNumberCase{"Digits", {"42"}, 42, "42", '\x1e'},
                    WordNumberCase{"BlankInsideRefused", {"4 2", "q"}, 42, "42", ' '},
                    WordNumberCase{"EmptyWordGivesZero", {"", "7"}, 0, "", ' '},
                    WordNumberCase{"OthersRefused", {"x7\x1b"}, 7, "7", '\x1e'}),
    [](const testing::TestParamInfo<WordNumberCase>& info) { return info.param.name; });

struct PutNumberCase {
  const char* name;
  std::uint16_t value;
  // A minimum, not a limit: 42 in 5 gets three leading spaces, while 200 in 1 is printed whole.
  std::uint16_t width;
  std::string_view screen;
  friend void PrintTo(const PutNumberCase& c, std::ostream* os) { *os << c.name; }
};

class PutNumberTest : public testing::TestWithParam<PutNumberCase> {};

TEST_P(PutNumberTest, RightAlignsInTheField) {
  TestSupport::ConsoleCapture console("");
  Shell::ConsolePutNumber(GetParam().value, GetParam().width);
  EXPECT_EQ(console.Output(), GetParam().screen);
}

INSTANTIATE_TEST_SUITE_P(Values, PutNumberTest,
                         testing::Values(PutNumberCase{"Zero", 0, 1, "0"},
                                         PutNumberCase{"WiderThanField", 200, 1, "200"},
                                         PutNumberCase{"Padded", 42, 5, "   42"},
                                         PutNumberCase{"Largest", 65535, 5, "65535"},
                                         PutNumberCase{"NoField", 7, 0, "7"}),
                         [](const testing::TestParamInfo<PutNumberCase>& info) {
                           return info.param.name;
                         });

}  // namespace
