#include "shell/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "console_capture.h"
#include "shell/system.h"

namespace {

using namespace std::string_view_literals;

struct CommandLineCase {
  const char* name;
  std::vector<std::string> words;
  std::string_view queued;
  friend void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }
};

class CommandLineTest : public testing::TestWithParam<CommandLineCase> {};

// The queued text is waiting input until its last character, the Enter, has been read.
TEST_P(CommandLineTest, QueuesTheWordsAndOneEnter) {
  const CommandLineCase& c = GetParam();
  TestSupport::ConsoleCapture console("", c.words, /*keepOpen=*/true);
  std::string delivered;
  while (Shell::ConsoleInputWaiting() && delivered.size() <= c.queued.size()) {
    delivered += Shell::ConsoleGetChar();
  }
  EXPECT_EQ(delivered, c.queued);
}

INSTANTIATE_TEST_SUITE_P(
    Words, CommandLineTest,
    testing::Values(CommandLineCase{"NoWordsNothingQueued", {}, ""},
                    CommandLineCase{"SingleLetter", {"d"}, "d\x1e"},
                    CommandLineCase{"WordsJoinedBySingleBlanks", {"x", "q"}, "x q\x1e"},
                    CommandLineCase{"LeadingBlanksKept", {"   a", "b"}, "   a b\x1e"},
                    CommandLineCase{"BlanksInsideAWordKept", {"a  b"}, "a  b\x1e"},
                    CommandLineCase{"EmptyWordIsAnEmptyAnswer", {"", "q"}, " q\x1e"},
                    CommandLineCase{"OnlyAnEmptyWord", {""}, "\x1e"}),
    [](const testing::TestParamInfo<CommandLineCase>& info) { return info.param.name; });

// A blank inside a word is part of its answer; the blank after a word only ends it. The number
// reader hands the key that ended a number back with its source.
TEST(CommandLineTest, TellsWordCharactersFromWordEndsAndTypedKeys) {
  using Shell::CharSource;
  TestSupport::ConsoleCapture console("z", {"a b", "c"});
  const std::vector<std::pair<char, CharSource>> expected = {
      {'a', CharSource::kWord},     {' ', CharSource::kWord},  {'b', CharSource::kWord},
      {' ', CharSource::kWordEnd},  {'c', CharSource::kWord},  {'\x1e', CharSource::kWordEnd},
      {'z', CharSource::kTyped}};
  for (const auto& [c, source] : expected) {
    EXPECT_EQ(Shell::ConsoleGetChar(), c);
    EXPECT_EQ(Shell::ConsoleCharSource(), source) << "at " << c;
    if (c == ' ') {
      Shell::ConsoleUngetChar(c);
      EXPECT_EQ(Shell::ConsoleGetChar(), ' ');
      EXPECT_EQ(Shell::ConsoleCharSource(), source) << "again at the blank";
    }
  }
}

TEST(CommandLineTest, QueuedTextComesBeforeStandardInput) {
  TestSupport::ConsoleCapture console("b\n", {"a"});
  std::string delivered;
  for (int i = 0; i < 4; ++i) delivered += Shell::ConsoleGetChar();
  EXPECT_EQ(delivered, "a\x1e" "b\x1e");
}

struct PipedInputCase {
  const char* name;
  std::string_view bytes;
  std::string_view delivered;
  friend void PrintTo(const PipedInputCase& c, std::ostream* os) { *os << c.name; }
};

class PipedInputTest : public testing::TestWithParam<PipedInputCase> {};

TEST_P(PipedInputTest, DeliversBytesWithEachLineEndAsOneEnter) {
  const PipedInputCase& c = GetParam();
  TestSupport::ConsoleCapture console(c.bytes);
  std::string delivered;
  for (std::size_t i = 0; i < c.delivered.size(); ++i) delivered += Shell::ConsoleGetChar();
  EXPECT_EQ(delivered, c.delivered);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, PipedInputTest,
    testing::Values(PipedInputCase{"CrLfIsOneEnter", "a\r\nb", "a\x1e" "b"},
                    PipedInputCase{"CrAlone", "a\rb", "a\x1e" "b"},
                    PipedInputCase{"LfAlone", "a\nb", "a\x1e" "b"},
                    PipedInputCase{"CrThenCrLf", "\r\r\n", "\x1e\x1e"},
                    PipedInputCase{"LfThenCrAreTwo", "\n\r", "\x1e\x1e"},
                    PipedInputCase{"NoEscapeTranslation", "\x1b[A", "\x1b[A"},
                    PipedInputCase{"NoEraseTranslation", "\x7f\b\0"sv, "\x7f\b\0"sv}),
    [](const testing::TestParamInfo<PipedInputCase>& info) { return info.param.name; });

// An LF that only completes an Enter already read is not waiting input.
TEST(InputWaitingTest, LooksWithoutConsuming) {
  TestSupport::ConsoleCapture console("x\r\n", {}, /*keepOpen=*/true);
  EXPECT_TRUE(Shell::ConsoleInputWaiting());
  EXPECT_TRUE(Shell::ConsoleInputWaiting());
  EXPECT_EQ(Shell::ConsoleGetChar(), 'x');
  EXPECT_EQ(Shell::ConsoleGetChar(), Shell::kEndOfLine);
  EXPECT_FALSE(Shell::ConsoleInputWaiting());
  Shell::ConsoleUngetChar('k');
  EXPECT_TRUE(Shell::ConsoleInputWaiting());
  EXPECT_EQ(Shell::ConsoleGetChar(), 'k');
}

// An answer that the input ends in the middle of ends as if Enter had come; a read after that
// stops, as a Ctrl-C does, each with its reason before the notice.
TEST(InputStopTest, EndOfInputAndCtrlCStopTheProgram) {
  EXPECT_EXIT(
      {
        TestSupport::ConsoleCapture console("a");
        if (Shell::ConsoleGetChar() != 'a' || Shell::ConsoleGetChar() != Shell::kEndOfLine) std::_Exit(2);
        Shell::ConsoleGetChar();
      },
      testing::ExitedWithCode(1), "^quorvanel: the input ended in the middle of a job\n\r\n===>  warning\r\n$");
  EXPECT_EXIT(
      {
        TestSupport::ConsoleCapture console("a\n");
        Shell::ConsoleEndOfInputStops("E");
        Shell::ConsoleGetChar();
        Shell::ConsoleGetChar();
        Shell::ConsoleGetChar();
      },
      testing::ExitedWithCode(1), "^quorvanel: the input ended in the middle of E\n\r\n===>  warning\r\n$");
  EXPECT_EXIT(
      {
        TestSupport::ConsoleCapture console("a\x03z");
        Shell::ConsoleGetChar();
        Shell::ConsoleGetChar();
      },
      testing::ExitedWithCode(1), "^quorvanel: stopped by Ctrl-C\n\r\n===>  warning\r\n$");
}

struct OutputCase {
  const char* name;
  char c;
  std::string_view screen;
  friend void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }
};

class PutCharTest : public testing::TestWithParam<OutputCase> {};

TEST_P(PutCharTest, WritesTheCharacter) {
  TestSupport::ConsoleCapture console("");
  Shell::ConsolePutChar(GetParam().c);
  EXPECT_EQ(console.Output(), GetParam().screen);
}

INSTANTIATE_TEST_SUITE_P(Characters, PutCharTest,
                         testing::Values(OutputCase{"EndOfLineIsCrLf", '\x1e', "\r\n"},
                                         OutputCase{"EraseIsBackBlankBack", '\x7f', "\b \b"},
                                         OutputCase{"BackspaceAsItIs", '\b', "\b"},
                                         OutputCase{"BellAsItIs", '\a', "\a"},
                                         OutputCase{"HighCodeAsItIs", '\xe9', "\xe9"}),
                         [](const testing::TestParamInfo<OutputCase>& info) {
                           return info.param.name;
                         });

TEST(PutTextTest, StopsAtTheFirstZeroOrTheEndOfTheArray) {
  TestSupport::ConsoleCapture console("");
  const char withZero[5] = {'a', 'b', 0, 'c', 'd'};
  const char full[3] = {'x', 'y', 'z'};
  Shell::ConsolePutText(withZero);
  Shell::ConsolePutText(full);
  Shell::ConsolePutLineEnd();
  EXPECT_EQ(console.Output(), "abxyz\r\n");
}

// Progress shows while the program computes on, without a further console call to carry it out.
TEST(HeldOutputTest, ReachesTheScreenWithoutAnotherConsoleCall) {
  TestSupport::ConsoleCapture console("");
  Shell::ConsolePutText("Please wait...");
  Shell::ConsolePutChar('+');
  std::string screen;
  for (int waited = 0; waited < 5000 && screen.size() < 15; ++waited) {
    usleep(1000);
    screen = console.Written();
  }
  EXPECT_EQ(screen, "Please wait...+");
}

// Far more than one buffer's worth, in pieces of every size, comes out whole and in order.
TEST(HeldOutputTest, LongOutputArrivesWholeAndInOrder) {
  TestSupport::ConsoleCapture console("");
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    const std::string piece =
        std::to_string(i) + std::string(static_cast<std::size_t>(i % 17), '.');
    Shell::ConsolePutText({piece.c_str(), piece.size()});
    Shell::ConsolePutChar('+');
    expected += piece + '+';
    if (i % 100 == 0) {
      Shell::ConsolePutLineEnd();
      expected += "\r\n";
    }
  }
  EXPECT_EQ(console.Output(), expected);
}

// Progress signs are counted apart from the held bytes, yet come out exactly where they were put:
// between texts, next to single characters, in counts above the flusher's chunk, and by themselves
// through the flusher.
TEST(ProgressSignsTest, KeepTheirPlaceAmongTheOutput) {
  TestSupport::ConsoleCapture console("");
  Shell::ConsolePutText("Please wait...");
  Shell::ConsoleProgress(1);
  std::string screen;
  for (int waited = 0; waited < 5000 && screen.size() < 15; ++waited) {
    usleep(1000);
    screen = console.Written();
  }
  EXPECT_EQ(screen, "Please wait...+") << "a sign alone reaches the screen";
  std::string expected = screen;
  for (int i = 0; i < 400; ++i) {
    const std::size_t signs = static_cast<std::size_t>(i % 7 == 0 ? 1500 + i : i % 4);
    Shell::ConsoleProgress(signs);
    expected += std::string(signs, '+');
    if (i % 3 == 0) {
      Shell::ConsolePutChar('+');
      expected += '+';
    }
    if (i % 5 == 0) {
      const std::string text = "<" + std::to_string(i) + ">";
      Shell::ConsolePutText({text.c_str(), text.size()});
      expected += text;
    }
  }
  Shell::ConsolePutLineEnd();
  expected += "\r\n";
  EXPECT_EQ(console.Output(), expected);
}

// A stop writes every sign counted before it ahead of its notice: a stop of the program's own, and
// a stop signal, which the next sign meets before it is counted.
TEST(ProgressSignsTest, AStopShowsEverySignCountedBeforeIt) {
  for (const bool bySignal : {false, true}) {
    SCOPED_TRACE(bySignal ? "signal" : "stop");
    TestSupport::ConsoleCapture console("");
    EXPECT_EXIT(
        {
          Shell::ConsolePutText("Please wait...");
          Shell::ConsoleProgress(5000);
          Shell::ConsoleProgress(1);
          if (bySignal) {
            raise(SIGINT);
            Shell::ConsoleProgress(1);
          }
          Shell::StopProgram(1);
        },
        testing::ExitedWithCode(1), "===>  warning");
    EXPECT_EQ(console.Written(), "Please wait..." + std::string(5001, '+'));
  }
}

// A screen that takes nothing holds up the flusher, never the thread that counts: a million signs
// are counted while nobody reads, and every one of them arrives once the screen is read.
TEST(ProgressSignsTest, NeverWaitForTheScreenAndNoneIsLost) {
  TestSupport::ConsoleCapture console("");
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  int screen[2];
  ASSERT_EQ(pipe(screen), 0);
  dup2(screen[1], STDOUT_FILENO);
  close(screen[1]);
  Shell::HoldOutput();
  Shell::ConsolePutText("Please wait...");
  constexpr std::size_t kSigns = 1'000'000;
  // Far more than the pipe holds: with a wait for the screen this would never end.
  std::atomic<bool> counted{false};
  std::thread counter([&] {
    for (std::size_t i = 0; i < kSigns; ++i) Shell::ConsoleProgress(1);
    counted = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!counted && std::chrono::steady_clock::now() < deadline) usleep(1000);
  const bool countedUnread = counted;
  std::string read;
  std::thread reader([&] {
    char chunk[65536];
    for (ssize_t got; (got = ::read(screen[0], chunk, sizeof chunk)) > 0;) {
      read.append(chunk, static_cast<std::size_t>(got));
    }
  });
  counter.join();
  Shell::ConsolePutLineEnd();
  Shell::FlushOutput();
  dup2(saved, STDOUT_FILENO);
  close(saved);
  reader.join();
  close(screen[0]);
  Shell::HoldOutput();
  EXPECT_TRUE(countedUnread) << "counting waited for the screen";
  EXPECT_EQ(read, "Please wait..." + std::string(kSigns, '+') + "\r\n");
}

// The console on a real terminal, inside the test: keys are typed into the terminal's other end.
class KeyboardTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&keyboard_, &terminal_, nullptr, nullptr, nullptr), 0);
    savedIn_ = dup(STDIN_FILENO);
    savedOut_ = dup(STDOUT_FILENO);
    dup2(terminal_, STDIN_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
    char name[] = "quorvanel";
    char* argv[] = {name, nullptr};
    Shell::ConsoleInit(1, argv);
  }

  void TearDown() override {
    Shell::ConsoleRestore();
    dup2(savedIn_, STDIN_FILENO);
    dup2(savedOut_, STDOUT_FILENO);
    for (const int fd : {savedIn_, savedOut_, keyboard_, terminal_}) close(fd);
  }

  // Types the keys and waits until the terminal has them ready to read.
  void Type(std::string_view keys) {
    ASSERT_EQ(write(keyboard_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    pollfd ready{terminal_, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 5000), 1);
  }

  int keyboard_ = -1;
  int terminal_ = -1;
  int savedIn_ = -1;
  int savedOut_ = -1;
};

// A long computation reads no keys, but writes progress: that output notices a typed Ctrl-C.
TEST_F(KeyboardTest, CtrlCTypedAheadStopsAtTheNextOutput) {
  EXPECT_EXIT(
      {
        Type("\x03");
        Shell::ConsolePutChar('+');
        std::_Exit(0);
      },
      testing::ExitedWithCode(1), "===>  warning");
}

// The keyboard is looked at now and then, not at every output: a Ctrl-C typed while progress goes
// on is still seen, soon.
TEST_F(KeyboardTest, CtrlCTypedWhileProgressGoesOnStopsIt) {
  EXPECT_EXIT(
      {
        Shell::ConsolePutChar('+');
        Type("\x03");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) Shell::ConsolePutChar('+');
        std::_Exit(0);
      },
      testing::ExitedWithCode(1), "===>  warning");
}

TEST_F(KeyboardTest, KeysTypedDuringOutputAreKept) {
  Type("ab");
  Shell::ConsolePutChar('+');
  EXPECT_TRUE(Shell::ConsoleInputWaiting());
  EXPECT_EQ(Shell::ConsoleGetChar(), 'a');
  EXPECT_EQ(Shell::ConsoleGetChar(), 'b');
}

struct KeyCase {
  const char* name;
  std::string_view typed;
  std::string_view delivered;
  friend void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }
};

class KeyTranslationTest : public KeyboardTest, public testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTranslationTest, DeliversKeyCodes) {
  Type(GetParam().typed);
  std::string delivered;
  for (std::size_t i = 0; i < GetParam().delivered.size(); ++i) {
    delivered += Shell::ConsoleGetChar();
  }
  EXPECT_EQ(delivered, GetParam().delivered);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTranslationTest,
    testing::Values(KeyCase{"EnterAsCr", "a\r", "a\x1e"},
                    KeyCase{"EnterAsLf", "a\n", "a\x1e"},
                    KeyCase{"CrLfIsOneEnter", "\r\nb", "\x1e" "b"},
                    KeyCase{"EraseKeyIsBackspace", "\x7f", "\b"},
                    KeyCase{"BackspaceStaysBackspace", "\b", "\b"},
                    KeyCase{"CursorKeyIsOneZero", "\x1b[Ax", "\0x"sv},
                    KeyCase{"ParameterisedKeyIsOneZero", "\x1b[1;5Cx", "\0x"sv},
                    KeyCase{"FunctionKeyIsOneZero", "\x1bOPx", "\0x"sv},
                    KeyCase{"ConsoleFunctionKeyIsOneZero", "\x1b[[Ax", "\0x"sv},
                    KeyCase{"EscapeThenKeyLeavesTheKey", "\x1bx", "\x1bx"},
                    KeyCase{"TwoEscapes", "\x1b\x1b[B", "\x1b\0"sv}),
    [](const testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

TEST_F(KeyboardTest, LoneEscapeArrivesAfterAShortWait) {
  Type("\x1b");
  EXPECT_EQ(Shell::ConsoleGetChar(), Shell::kEscape);
}

}  // namespace
