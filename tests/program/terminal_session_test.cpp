// The built program on a real pseudo-terminal: keys as a keyboard sends them, the screen byte for
// byte, and the terminal's settings given back as they were.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/pty_session.h"
#include "program_screens.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using ProgramScreens::kBanner;
using ProgramScreens::kPrompt;
using ProgramScreens::kStop;

// Each CR LF closes one line, so "\r\nab\r\n" gives an empty line and "ab". Text after the last CR
// LF is not returned.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2) {
    lines.push_back(text.substr(from, at - from));
  }
  return lines;
}

// The program keeps the terminal in raw mode while it runs.
void ExpectRawModeWhileRunning(const TestSupport::PtySession& session) {
  // Read while the program is still alive, so the caller must have seen the prompt first: by then
  // the switch to raw mode has to be done.
  const termios now = session.Settings();
  // With ISIG off a typed Ctrl-C arrives as the byte 0x03 instead of raising SIGINT, which is what
  // the CtrlC cases below send. With ICANON off keys arrive without waiting for a line end.
  EXPECT_EQ(now.c_lflag & (ECHO | ICANON | ISIG), 0u);
  // ICRNL off lets Enter arrive as CR; IXON off lets Ctrl-S and Ctrl-Q through as bytes.
  EXPECT_EQ(now.c_iflag & (ICRNL | IXON), 0u);
  // Without output processing each CR LF on the screen was written by the program itself, so the
  // byte-for-byte comparisons test its own line ends.
  EXPECT_EQ(now.c_oflag & OPOST, 0u);
}

// No words and no early keys: the prompt is awaited before anything is sent, because input already
// waiting would suppress the notice.
TEST(TerminalSessionTest, NoticeShowsWhenNothingIsTyped) {
  TestSupport::PtySession session(TestSupport::ProgramPath(), {});
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.WaitFor(kPrompt)) << session.screen();
  ExpectRawModeWhileRunning(session);
  const std::string screen = session.screen();
  // Fatal checks, since the banner and prompt are cut off below by length alone. The prompt starts
  // with its own CR LF, which therefore does not count as the opening of a fifth paragraph.
  ASSERT_EQ(screen.substr(0, kBanner.size()), kBanner);
  ASSERT_EQ(screen.substr(screen.size() - kPrompt.size()), kPrompt);

  // Between banner and prompt: four paragraphs of 7, 3, 5 and 2 lines, each after an empty line.
  const std::vector<std::string> lines =
      SplitLines(screen.substr(kBanner.size(), screen.size() - kBanner.size() - kPrompt.size()));
  // One line count per paragraph; an empty line opens the next at 0. Two empty lines in a row
  // would leave a 0 in the list and fail the comparison.
  std::vector<std::size_t> paragraphs;
  for (const std::string& line : lines) {
    if (line.empty()) {
      paragraphs.push_back(0);
    } else {
      // back() on an empty vector is undefined, so text before any empty line has to end the test
      // here.
      ASSERT_FALSE(paragraphs.empty()) << "text before the first empty line: " << line;
      ++paragraphs.back();
    }
  }
  EXPECT_EQ(paragraphs, (std::vector<std::size_t>{7, 3, 5, 2}));

  session.Send("q\r");
  ASSERT_TRUE(session.WaitForExit());
  EXPECT_EQ(session.exitStatus(), 0);
  EXPECT_TRUE(TestSupport::SameSettings(session.Settings(), session.settingsBefore()));
}

// Words that answer everything leave the terminal as it is: its own output processing turns the
// LF of each of the program's CR LF into CR LF.
TEST(TerminalSessionTest, CommandLineWordsSkipTheNotice) {
  TestSupport::PtySession session(TestSupport::ProgramPath(), {"q"});
  ASSERT_TRUE(session.WaitForExit()) << session.screen();
  std::string expected = kBanner + kPrompt + "Q\r\n";
  for (std::size_t at = 0; (at = expected.find('\n', at)) != std::string::npos; at += 2) expected.insert(at, "\r");
  EXPECT_EQ(session.screen(), expected);
  EXPECT_EQ(session.exitStatus(), 0);
  EXPECT_TRUE(TestSupport::SameSettings(session.Settings(), session.settingsBefore()));
}

// The terminal is not touched: its own output processing turns each line end into CR LF.
TEST(TerminalSessionTest, HelpLeavesTheTerminalAlone) {
  TestSupport::PtySession session(TestSupport::ProgramPath(), {"--help"});
  ASSERT_TRUE(session.WaitForExit()) << session.screen();
  EXPECT_EQ(session.exitStatus(), 0);
  // rfind from position 0 can match only at the very start, so this is a prefix test.
  EXPECT_EQ(session.screen().rfind("Usage: quorvanel [ANSWER]...\r\n", 0), 0u) << session.screen();
  EXPECT_EQ(session.screen().find(kBanner), std::string::npos);
  EXPECT_TRUE(TestSupport::SameSettings(session.Settings(), session.settingsBefore()));
}

struct KeysCase {
  const char* name;
  std::vector<std::string> keys;  // sent one after the other, a moment apart
  std::string afterPrompt;        // the screen after the first prompt
  int status;
  friend void PrintTo(const KeysCase& c, std::ostream* os) { *os << c.name; }
};

class TypedKeysTest : public testing::TestWithParam<KeysCase> {};

// Besides screen and status, each case compares the terminal's settings after exit with those from
// before the start, so a stop by Ctrl-C must restore them just as Q does.
TEST_P(TypedKeysTest, ScreenStatusAndSettingsRestored) {
  const KeysCase& c = GetParam();
  TestSupport::PtySession session(TestSupport::ProgramPath(), {});
  ASSERT_TRUE(session.WaitFor(kPrompt)) << session.screen();
  // Taken before any key is sent, so the banner, notice and first prompt stay out of the
  // comparison.
  const std::size_t promptEnd = session.screen().size();
  for (std::size_t i = 0; i < c.keys.size(); ++i) {
    // The pause keeps a lone Escape apart from the next key; sent together, "\x1b" and "q\r" could
    // be taken for one key sequence.
    if (i > 0) usleep(150'000);
    session.Send(c.keys[i]);
  }
  ASSERT_TRUE(session.WaitForExit()) << session.screen();
  EXPECT_EQ(session.screen().substr(promptEnd), c.afterPrompt);
  EXPECT_EQ(session.exitStatus(), c.status);
  EXPECT_TRUE(TestSupport::SameSettings(session.Settings(), session.settingsBefore()));
}

// Starts at the line end of the refused answer, because these cases compare only what follows the
// first prompt.
const std::string kWhatThenQuit = "\r\nWhat?\r\n" + kPrompt + "Q\r\n";

INSTANTIATE_TEST_SUITE_P(
    Keys, TypedKeysTest,
    testing::Values(
        KeysCase{"QuitWithCr", {"q\r"}, "Q\r\n", 0},
        KeysCase{"QuitWithLf", {"q\n"}, "Q\r\n", 0},
        KeysCase{"CrLfIsOneEnter", {"x\r\nq\r"}, "X" + kWhatThenQuit, 0},
        KeysCase{"BackspaceKeyErasesOnScreenAndInAnswer", {"x\x7fq\r"}, "X\b \bQ\r\n", 0},
        KeysCase{"ArrowKeyEndsAnswerWithoutStrayCharacters", {"\x1b[Aq\r"}, kWhatThenQuit, 0},
        KeysCase{"ArrowKeyAfterLetter", {"q\x1b[D"}, "Q\r\n", 0},
        KeysCase{"FunctionKey", {"\x1bOPq\r"}, kWhatThenQuit, 0},
        KeysCase{"LoneEscapeEndsAnswer", {"\x1b", "q\r"}, kWhatThenQuit, 0},
        KeysCase{"CtrlC", {"\x03"}, "\r\nquorvanel: stopped by Ctrl-C\r\n" + kStop, 1},
        KeysCase{"CtrlCInAnAnswer", {"ab", "\x03"}, "AB\r\nquorvanel: stopped by Ctrl-C\r\n" + kStop, 1}),
    [](const testing::TestParamInfo<KeysCase>& info) { return info.param.name; });

struct SignalCase {
  const char* name;
  int signal;
  const char* reason;
  friend void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }
};

class StopSignalTest : public testing::TestWithParam<SignalCase> {};

TEST_P(StopSignalTest, StopsWithTheNoticeAndRestoresTheTerminal) {
  TestSupport::PtySession session(TestSupport::ProgramPath(), {});
  ASSERT_TRUE(session.WaitFor(kPrompt)) << session.screen();
  const std::size_t promptEnd = session.screen().size();
  kill(session.pid(), GetParam().signal);
  ASSERT_TRUE(session.WaitForExit()) << session.screen();
  EXPECT_EQ(session.screen().substr(promptEnd),
            "\r\nquorvanel: " + std::string(GetParam().reason) + "\r\n" + kStop);
  EXPECT_EQ(session.exitStatus(), 1);
  EXPECT_TRUE(TestSupport::SameSettings(session.Settings(), session.settingsBefore()));
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest,
                         testing::Values(SignalCase{"Terminate", SIGTERM, "stopped by SIGTERM"},
                                         SignalCase{"HangUp", SIGHUP, "stopped by SIGHUP"},
                                         SignalCase{"Interrupt", SIGINT, "stopped by SIGINT"}),
                         [](const testing::TestParamInfo<SignalCase>& info) {
                           return info.param.name;
                         });

// The same dialogue runs over either kind of console; enter is the line end that suits it, LF for
// a script and CR for the Enter key.
struct ChannelCase {
  const char* name;
  TestSupport::Console console;
  const char* enter;
  friend void PrintTo(const ChannelCase& c, std::ostream* os) { *os << c.name; }
};

class AnswerWhenAskedTest : public testing::TestWithParam<ChannelCase> {};

// A script that sends each answer only once its question has shown: a question still held back
// when the program waits for its answer would leave both waiting, until the timeout fails the test.
TEST_P(AnswerWhenAskedTest, KeysEncryptionAndDecryptionComplete) {
  TestSupport::TempDir dir;
  // The CR LF and the final 0x1A byte would expose any conversion of line ends or a stop at an
  // end-of-file mark on the way through encryption and decryption.
  const std::string text = "one line\r\nand another\x1a";
  TestSupport::WriteFile(dir / "A.TXT", text);
  TestSupport::PtySession session(TestSupport::ProgramPath(), {}, dir.path(), GetParam().console);
  ASSERT_TRUE(session.started());
  // The order matters: the first job makes K.KEY, the second uses it to turn A.TXT into A.ENC, and
  // the third reads A.ENC back into B.TXT.
  const std::vector<std::pair<std::string, std::string>> steps = {
      {"D)ecrypt? ", "G"},       {"(7 to 200) ", "7"},          {"name for this key? ", "K"},
      {"D)ecrypt? ", "E"},       {"for encryption? ", "K.KEY"}, {"want to encrypt? ", "A.TXT"},
      {"encrypt to? ", "A.ENC"}, {"D)ecrypt? ", "D"},           {"want to decrypt? ", "A.ENC"},
      {"decryption key? ", "Y"}, {"decrypted file? ", "N"},     {"decrypt to? ", "B.TXT"},
      {"D)ecrypt? ", "Q"}};
  // Where the search for the next question starts. "D)ecrypt? " occurs four times, and searching
  // from 0 would find the first one again and send an answer too early.
  std::size_t from = 0;
  for (const auto& [question, answer] : steps) {
    ASSERT_TRUE(session.WaitFor(question, 10000, from))
        << "no \"" << question << "\" after:\n" << session.screen().substr(from);
    // Moved just past the question before the answer goes out, so whatever the answer brings up is
    // still ahead of the search.
    from = session.screen().find(question, from) + question.size();
    session.Send(answer + GetParam().enter);
  }
  ASSERT_TRUE(session.WaitForExit()) << session.screen().substr(from);
  EXPECT_EQ(session.exitStatus(), 0);
  EXPECT_EQ(TestSupport::ReadFile(dir / "B.TXT"), text);
}

INSTANTIATE_TEST_SUITE_P(
    Channels, AnswerWhenAskedTest,
    testing::Values(ChannelCase{"Pipes", TestSupport::Console::kPipes, "\n"},
                    ChannelCase{"Terminal", TestSupport::Console::kTerminal, "\r"}),
    [](const testing::TestParamInfo<ChannelCase>& info) { return info.param.name; });

}  // namespace
