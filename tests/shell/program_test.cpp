// The built program, run as from a script: standard input from a file or a pipe, the screen
// compared byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

const std::string kBanner =
    "Quorvanel: Version 0.02a\r\n"
    "Copyright (c) 2026 the Quorvanel developers\r\n";
const std::string kPrompt = "\r\nQ)uit, G)enkey, E)ncrypt, or D)ecrypt? ";
const std::string kStop = "\r\n===>  warning\r\n";

// Standard input from a file: it is waiting input from the start, so the notice is skipped.
TestSupport::RunResult RunWithScript(const std::vector<std::string>& args, const std::string& script) {
  TestSupport::TempDir dir;
  TestSupport::WriteFile(dir / "script", script);
  TestSupport::RunOptions options;
  options.timeoutSeconds = 20;
  options.environment.push_back("QUORVANEL_SCRIPT=" + (dir / "script"));
  options.prefix = {"sh", "-c", "exec \"$0\" \"$@\" < \"$QUORVANEL_SCRIPT\""};
  return TestSupport::RunProgram(TestSupport::ProgramPath(), args, "", options);
}

struct ScriptCase {
  const char* name;
  std::string script;
  std::string afterBanner;  // everything on the screen after the banner
  friend void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }
};

class ScriptTest : public testing::TestWithParam<ScriptCase> {};

TEST_P(ScriptTest, ScreenAndStatus) {
  const TestSupport::RunResult run = RunWithScript({}, GetParam().script);
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.screen, kBanner + GetParam().afterBanner);
  EXPECT_EQ(run.exitStatus, 0);
}

const std::string kWhatThenQuit = kPrompt + "X\r\nWhat?\r\n" + kPrompt + "Q\r\n";

INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptTest,
    testing::Values(ScriptCase{"Quit", "q\n", kPrompt + "Q\r\n"},
                    ScriptCase{"QuitWord", "Quit\n", kPrompt + "QUIT\r\n"},
                    ScriptCase{"UnknownThenQuitLf", "x\nq\n", kWhatThenQuit},
                    ScriptCase{"UnknownThenQuitCr", "x\rq\r", kWhatThenQuit},
                    ScriptCase{"UnknownThenQuitCrLf", "x\r\nq\r\n", kWhatThenQuit},
                    ScriptCase{"EmptyAnswer", "\nq\n", kPrompt + "\r\nWhat?\r\n" + kPrompt + "Q\r\n"},
                    ScriptCase{"LeadingSpaceEndsAnswer", " q\n",
                               kPrompt + "\r\nWhat?\r\n" + kPrompt + "Q\r\n"},
                    ScriptCase{"EightCharactersEndWithoutEnter", "xxxxxxxxq\n",
                               kPrompt + "XXXXXXXX\r\nWhat?\r\n" + kPrompt + "Q\r\n"},
                    ScriptCase{"BackspaceErases", "x\bq\n", kPrompt + "X\b \bQ\r\n"}),
    [](const testing::TestParamInfo<ScriptCase>& info) { return info.param.name; });

struct CommandLineCase {
  const char* name;
  std::vector<std::string> args;
  std::string input;  // standard input after the command-line text; empty: none at all
  std::string afterBanner;
  friend void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }
};

class CommandLineTest : public testing::TestWithParam<CommandLineCase> {};

// Queued command-line text is waiting input whatever standard input is: the notice never shows.
TEST_P(CommandLineTest, WordsAnswerInTurn) {
  const CommandLineCase& c = GetParam();
  TestSupport::RunOptions options;
  options.timeoutSeconds = 20;
  options.closeInput = c.input.empty();
  const TestSupport::RunResult run =
      TestSupport::RunProgram(TestSupport::ProgramPath(), c.args, c.input, options);
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.screen, kBanner + c.afterBanner);
  EXPECT_EQ(run.exitStatus, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Words, CommandLineTest,
    testing::Values(CommandLineCase{"Quit", {"q"}, "", kPrompt + "Q\r\n"},
                    CommandLineCase{"UnknownThenQuit", {"x", "q"}, "", kWhatThenQuit},
                    CommandLineCase{"StandardInputAfterTheWords", {"x"}, "q\n", kWhatThenQuit}),
    [](const testing::TestParamInfo<CommandLineCase>& info) { return info.param.name; });

struct ExhaustedCase {
  const char* name;
  std::string input;
  std::string screenEnd;
  friend void PrintTo(const ExhaustedCase& c, std::ostream* os) { *os << c.name; }
};

class ExhaustedInputTest : public testing::TestWithParam<ExhaustedCase> {};

// Through a pipe, as a script that runs out (or types a Ctrl-C byte): the program stops with the
// notice and status 1 instead of waiting.
TEST_P(ExhaustedInputTest, StopsWithTheNotice) {
  TestSupport::RunOptions options;
  options.timeoutSeconds = 20;
  options.closeInput = GetParam().input.empty();
  const TestSupport::RunResult run =
      TestSupport::RunProgram(TestSupport::ProgramPath(), {}, GetParam().input, options);
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 1);
  const std::string& end = GetParam().screenEnd;
  ASSERT_GE(run.screen.size(), end.size()) << run.screen;
  EXPECT_EQ(run.screen.substr(run.screen.size() - end.size()), end);
  EXPECT_EQ(run.screen.substr(0, kBanner.size()), kBanner);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ExhaustedInputTest,
    testing::Values(ExhaustedCase{"NoInputAtAll", "", kPrompt + kStop},
                    ExhaustedCase{"AfterOneAnswer", "x\n", kPrompt + "X\r\nWhat?\r\n" + kPrompt + kStop},
                    ExhaustedCase{"InTheMiddleOfAnAnswer", "ab", kPrompt + "AB" + kStop},
                    ExhaustedCase{"CtrlCByte", "a\x03q\n", kPrompt + "A" + kStop}),
    [](const testing::TestParamInfo<ExhaustedCase>& info) { return info.param.name; });

}  // namespace
