// Backspace over characters beyond ASCII. On a terminal in a UTF-8 locale a character arrives as
// one to four bytes: Backspace takes all of them out of the answer and as many columns off the
// screen as the character took. In the C locale, and from a pipe whatever the locale, every byte
// is a character of its own, as always.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "support/pty_session.h"
#include "support/run_program.h"

namespace {

const std::string kKeyPrompt = "What key file do you want to use for encryption? ";

struct Character {
  const char* name;
  std::string bytes;
  int columns;  // on a UTF-8 terminal
  friend void PrintTo(const Character& c, std::ostream* os) { *os << c.name; }
};

enum class Input { kUtf8Terminal, kCTerminal, kPipe };
const char* const kInputNames[] = {"Utf8Terminal", "CTerminal", "Pipe"};
void PrintTo(Input input, std::ostream* os) { *os << kInputNames[static_cast<int>(input)]; }

std::string Erase(int columns) {
  return std::string(columns, '\b') + std::string(columns, ' ') + std::string(columns, '\b');
}

using EraseCase = std::tuple<Character, Input>;

class CharacterErase : public testing::TestWithParam<EraseCase> {};

// Typed at the key file question: %, the character, Backspace, %, Enter. The answer shows in the
// "Can't open file" line that follows; the question comes again at a terminal, while a script
// stops there.
TEST_P(CharacterErase, BackspaceTakesBackWhatWasTyped) {
  const auto& [c, input] = GetParam();
  const bool whole = input == Input::kUtf8Terminal;
  const std::string answer = whole ? "%%" : "%" + c.bytes.substr(0, c.bytes.size() - 1) + "%";
  const std::string expected = kKeyPrompt + "%" + c.bytes + Erase(whole ? c.columns : 1) + "%\r\n" +
                               "Can't open file " + answer + "\r\n" + (input == Input::kPipe ? "" : kKeyPrompt);
  std::string screen;
  if (input == Input::kPipe) {
    TestSupport::RunOptions options;
    options.environment = {"LC_ALL=C.UTF-8"};
    screen = TestSupport::RunProgram(TestSupport::ProgramPath(), {}, "E\n%" + c.bytes + "\b%\n", options).screen;
  } else {
    TestSupport::PtySession session(TestSupport::ProgramPath(), {}, "", TestSupport::Console::kTerminal,
                                    {whole ? "LC_ALL=C.UTF-8" : "LC_ALL=C"});
    ASSERT_TRUE(session.WaitFor("Q)uit, G)enkey, E)ncrypt, or D)ecrypt? ")) << session.screen();
    session.Send("e\r");
    ASSERT_TRUE(session.WaitFor(kKeyPrompt)) << session.screen();
    session.Send("%" + c.bytes + "\x7f%\r");
    session.WaitFor("Can't open file " + answer + "\r\n" + kKeyPrompt);
    session.Send("\x03");
    session.WaitForExit();
    screen = session.screen();
  }
  EXPECT_NE(screen.find(expected), std::string::npos) << screen;
}

std::string CaseName(const testing::TestParamInfo<EraseCase>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + kInputNames[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(
    Keys, CharacterErase,
    testing::Combine(testing::Values(Character{"OneByte", "#", 1}, Character{"TwoBytes", "\xc3\xa9", 1},
                                     Character{"ThreeBytes", "\xe2\x82\xac", 1},
                                     Character{"FourBytes", "\xf0\x9d\x84\x9e", 1},
                                     Character{"DoubleWidth", "\xe4\xb8\xad", 2}),
                     testing::Values(Input::kUtf8Terminal, Input::kCTerminal, Input::kPipe)),
    CaseName);

}  // namespace
