#include "shell/line_io.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console_capture.h"
#include "shell/terminal.h"

namespace {

using namespace std::string_view_literals;

// What ReadLine reports: every character kept, or some refused (for want of room, or as control
// codes inside a command-line word).
enum class Fit { kWhole, kTooLong, kControlCode };

struct ReadLineCase {
  const char* name;
  std::size_t capacity;
  std::string_view keys;     // as standard input delivers them; 0x1E is Enter
  std::string_view answer;   // the buffer's text; a 0 follows unless it fills the buffer
  std::string_view echo;     // the screen
  std::string_view pending;  // the keys left for the next read
  Fit fit = Fit::kWhole;
  std::vector<std::string> words = {};  // the command line, read before the keys
  friend void PrintTo(const ReadLineCase& c, std::ostream* os) { *os << c.name; }
};

class ReadLineTest : public testing::TestWithParam<ReadLineCase> {};

TEST_P(ReadLineTest, StoresEchoesAndLeavesTheRest) {
  const ReadLineCase& c = GetParam();
  TestSupport::ConsoleCapture console(c.keys, c.words);
  std::vector<char> buffer(c.capacity, '#');
  const Shell::LineFit fit = Shell::ReadLine(buffer);

  ASSERT_LE(c.answer.size(), c.capacity);
  EXPECT_EQ(std::string_view(buffer.data(), c.answer.size()), c.answer);
  if (c.answer.size() < c.capacity) {
    EXPECT_EQ(buffer[c.answer.size()], 0);
  }
  EXPECT_EQ(console.Output(), c.echo);
  EXPECT_EQ(fit.Whole(), c.fit == Fit::kWhole);
  EXPECT_EQ(fit.tooLong, c.fit == Fit::kTooLong);
  EXPECT_EQ(fit.controlCode, c.fit == Fit::kControlCode);
  EXPECT_EQ(fit.fromWord, !fit.Whole() && !c.words.empty());
  std::string rest;
  for (std::size_t i = 0; i < c.pending.size(); ++i) rest += Shell::ConsoleGetChar();
  EXPECT_EQ(rest, c.pending);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ReadLineTest,
    testing::Values(
        ReadLineCase{"EnterFirst", 8, "\x1e", "", "", ""},
        ReadLineCase{"BackspaceAtStartDoesNothing", 8, "\b\x1e", "", "", ""},
        ReadLineCase{"TwoLettersErased", 8, "ab\b\b\x1e", "", "AB\b \b\b \b", ""},
        ReadLineCase{"TypedOverErased", 8, "ab\bc\x1e", "AC", "AB\b \bC", ""},
        ReadLineCase{"LettersUpperCased", 65, "my.key\x1e", "MY.KEY", "MY.KEY", ""},
        ReadLineCase{"OnlyAToZConverted", 8, "`az{~\x1e", "`AZ{~", "`AZ{~", ""},
        ReadLineCase{"SpaceEndsRestPending", 65, "my file\x1e", "MY", "MY", "file\x1e"},
        ReadLineCase{"TabEnds", 8, "ab\tc", "AB", "AB", "c"},
        ReadLineCase{"EscapeEnds", 8, "a\x1bq", "A", "A", "q"},
        ReadLineCase{"ExtendedKeyEnds", 8, "a\0b"sv, "A", "A", "b"},
        ReadLineCase{"HighCodesUnchanged", 8, "\x80\xe9\xff\x1e", "\x80\xe9\xff", "\x80\xe9\xff", ""},
        ReadLineCase{"DeleteStoredNotErasing", 8, "a\x7f\x1e", "A\x7f", "A\x7f", ""},
        // A full answer ends only at its ending key, which it takes with it; what comes before that
        // key is refused, neither stored nor echoed (no bell on a pipe), and never reaches the next
        // read.
        ReadLineCase{"ExactlyFullThenEnter", 8, "abcdefgh\x1ez", "ABCDEFGH", "ABCDEFGH", "z"},
        ReadLineCase{"OneOver", 8, "abcdefghi\x1ez", "ABCDEFGH", "ABCDEFGH", "z", Fit::kTooLong},
        ReadLineCase{"ManyOverThenBlank", 8, "abcdefghijklmnop q", "ABCDEFGH", "ABCDEFGH", "q",
                     Fit::kTooLong},
        ReadLineCase{"CapacityOne", 1, "xy\x1ez", "X", "X", "z", Fit::kTooLong},
        // Editing after a refusal takes it back: the answer is what the line shows.
        ReadLineCase{"BackspaceAfterARefusalTakesItBack", 3, "abcd\be\x1e", "ABE", "ABC\b \bE", ""},
        ReadLineCase{"RefusedAgainAfterTheBackspace", 3, "abcd\bef\x1e", "ABE", "ABC\b \bE", "",
                     Fit::kTooLong},
        // A command-line word is one answer: a blank in it is a character, a control code is
        // refused, and only the word's end ends it.
        ReadLineCase{"WordWithBlanks", 65, "", "MY NOTES.TXT", "MY NOTES.TXT", "x",
                     Fit::kWhole, {"my notes.txt", "x"}},
        ReadLineCase{"WordOfBlanks", 8, "", "   ", "   ", "", Fit::kWhole, {"   "}},
        ReadLineCase{"EmptyWord", 8, "", "", "", "x", Fit::kWhole, {"", "x"}},
        ReadLineCase{"WordTooLong", 8, "", "ABCDEFGH", "ABCDEFGH", "q", Fit::kTooLong,
                     {"abcdefghij", "q"}},
        ReadLineCase{"ControlCodesInAWordRefused", 8, "", "AB", "AB", "", Fit::kControlCode,
                     {"a\tb\b\x03"}}),
    [](const testing::TestParamInfo<ReadLineCase>& info) { return info.param.name; });

// A name that lost characters is never used: a line says so. Only a person at a terminal is asked
// again (the terminal tests show it); from a command-line word or a piped script the program stops
// at once, since the answers after it were written for later questions. The screen goes to
// standard error here, to be seen with the reason and the notice.
TEST(ReadNameTest, ANameThatDidNotFitStopsAScript) {
  struct Case {
    std::string keys;
    std::vector<std::string> words;
    std::string screen;
  };
  const std::string tooLong = "Name too long \\(at most 9 bytes; a letter beyond ASCII takes two or more\\)\r\n";
  const std::string tooLongReason =
      "quorvanel: name too long \\(at most 9 bytes; a letter beyond ASCII takes two or more\\)\n";
  const std::string stop = "\r\n===>  warning\r\n$";
  const Case cases[] = {
      {"", {"abcdefghij"}, "^ABCDEFGHI\r\n" + tooLong + tooLongReason + stop},
      {"abcdefghij\nabc\n", {}, "^ABCDEFGHI\r\n" + tooLong + tooLongReason + stop},
      {"", {"ab\x1b[2J"},
       "^AB\\[2J\r\nName holds a control character\r\nquorvanel: name holds a control character\n" +
           stop}};
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          TestSupport::ConsoleCapture console(c.keys, c.words);
          dup2(STDERR_FILENO, STDOUT_FILENO);
          std::vector<char> name(9);
          Shell::ReadName(name);
          std::_Exit(0);
        },
        testing::ExitedWithCode(1), c.screen);
  }
}

TEST(WriteLineTest, WritesTheTextUpToItsEndThenCrLf) {
  TestSupport::ConsoleCapture console("");
  Shell::WriteLine("What?");
  const char full[3] = {'a', 'b', 'c'};  // no 0: the text ends with its array
  Shell::WriteLine(full);
  const char shortened[6] = {'x', 0, 'y', 0, 0, 0};
  Shell::WriteLine(shortened);
  EXPECT_EQ(console.Output(), "What?\r\nabc\r\nx\r\n");
}

}  // namespace
