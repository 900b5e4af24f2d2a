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
                    ScriptCase{"CharactersAfterTheEighthRefused", "xxxxxxxxq\nq\n",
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
                    CommandLineCase{"StandardInputAfterTheWords", {"x"}, "q\n", kWhatThenQuit},
                    CommandLineCase{"EmptyWordIsAnEmptyAnswer", {"", "q"}, "",
                                    kPrompt + "\r\nWhat?\r\n" + kPrompt + "Q\r\n"},
                    CommandLineCase{"WordOfBlanksIsOneAnswer", {"  ", "q"}, "",
                                    kPrompt + "  \r\nWhat?\r\n" + kPrompt + "Q\r\n"},
                    CommandLineCase{"WordLongerThanTheMenuAnswer", {"quitquitgenkey"}, "",
                                    kPrompt + "QUITQUIT\r\n"}),
    [](const testing::TestParamInfo<CommandLineCase>& info) { return info.param.name; });

struct EndOfInputCase {
  const char* name;
  std::vector<std::string> words;
  std::string input;      // standard input after the words; empty: closed at once
  int status;
  std::string screenEnd;  // the end of standard output
  std::string error;      // the whole of standard error
  friend void PrintTo(const EndOfInputCase& c, std::ostream* os) { *os << c.name; }
};

class EndOfInputTest : public testing::TestWithParam<EndOfInputCase> {};

// A script that runs out (or types a Ctrl-C byte) never leaves the program waiting. At the menu
// every job it asked for is done: the end is normal, as after Q. Inside a job the program stops
// with the notice, so the status tells whether every job finished.
TEST_P(EndOfInputTest, EndsNormallyAtTheMenuAndStopsInsideAJob) {
  const EndOfInputCase& c = GetParam();
  TestSupport::TempDir dir;
  TestSupport::WriteFile(dir / "a.txt", "some text\n");
  TestSupport::RunOptions options;
  options.directory = dir.path();
  options.timeoutSeconds = 20;
  options.closeInput = c.input.empty();
  options.environment.push_back("QUORVANEL_ERROR=" + (dir / "error"));
  options.prefix = {"sh", "-c", "exec \"$0\" \"$@\" 2>\"$QUORVANEL_ERROR\""};
  const TestSupport::RunResult run =
      TestSupport::RunProgram(TestSupport::ProgramPath(), c.words, c.input, options);
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, c.status) << run.screen;
  ASSERT_GE(run.screen.size(), c.screenEnd.size()) << run.screen;
  EXPECT_EQ(run.screen.substr(run.screen.size() - c.screenEnd.size()), c.screenEnd) << run.screen;
  EXPECT_EQ(run.screen.substr(0, kBanner.size()), kBanner);
  EXPECT_EQ(TestSupport::ReadFile(dir / "error"), c.error);
}

const std::string kKeys = "g\n7\nk\n";
const std::string kEncryption = "e\nk.key\na.txt\na.enc\n";

INSTANTIATE_TEST_SUITE_P(
    Inputs, EndOfInputTest,
    testing::Values(
        EndOfInputCase{"NoInputAtAll", {}, "", 0, kPrompt + "\r\n", ""},
        EndOfInputCase{"AfterOneAnswer", {}, "x\n", 0, kPrompt + "X\r\nWhat?\r\n" + kPrompt + "\r\n", ""},
        EndOfInputCase{"InTheMiddleOfAMenuAnswer", {}, "ab", 0, kPrompt + "AB\r\n", ""},
        EndOfInputCase{"AfterOneJob", {}, kKeys, 0, "for this key? K\r\n" + kPrompt + "\r\n", ""},
        EndOfInputCase{"AfterTwoJobs", {}, kKeys + kEncryption, 0,
                       "Encrypt done\r\n" + kPrompt + "\r\n", ""},
        EndOfInputCase{"AfterJobsGivenByWords", {"g", "7", "k"}, "", 0,
                       "for this key? K\r\n" + kPrompt + "\r\n", ""},
        EndOfInputCase{"AfterWordsAndStandardInput", {"g", "7"}, "k\n", 0,
                       "for this key? K\r\n" + kPrompt + "\r\n", ""},
        EndOfInputCase{"InsideKeyGeneration", {}, "g\n7\n", 1, "for this key? ", kStop},
        EndOfInputCase{"InsideEncryption", {}, kKeys + "e\nk.key\na.txt\n", 1, "encrypt to? ", kStop},
        EndOfInputCase{"InsideDecryption", {}, kKeys + kEncryption + "d\na.enc\n", 1,
                       "for decryption key? ", kStop},
        EndOfInputCase{"InsideAJobGivenByWords", {"g", "7", "k", "e", "k.key"}, "", 1,
                       "want to encrypt? ", kStop},
        EndOfInputCase{"CtrlCByte", {}, "a\x03q\n", 1, kPrompt + "A", kStop}),
    [](const testing::TestParamInfo<EndOfInputCase>& info) { return info.param.name; });

}  // namespace
