// The built program, run as from a script: standard input from a file or a pipe, the screen
// compared byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "program_screens.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using ProgramScreens::kBanner;
using ProgramScreens::kPrompt;
using ProgramScreens::kStop;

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

// The program in dir with the words and standard input (empty: closed at once); its standard
// error goes to error, apart from the screen.
TestSupport::RunResult RunApart(const TestSupport::TempDir& dir, const std::vector<std::string>& words,
                                const std::string& input, std::string& error) {
  TestSupport::RunOptions options;
  options.directory = dir.path();
  options.timeoutSeconds = 20;
  options.closeInput = input.empty();
  options.environment.push_back("QUORVANEL_ERROR=" + (dir / "error"));
  options.prefix = {"sh", "-c", "exec \"$0\" \"$@\" 2>\"$QUORVANEL_ERROR\""};
  TestSupport::RunResult run = TestSupport::RunProgram(TestSupport::ProgramPath(), words, input, options);
  error = TestSupport::ReadFile(dir / "error");
  return run;
}

// A script that runs out (or types a Ctrl-C byte) never leaves the program waiting. At the menu
// every job it asked for is done: the end is normal, as after Q. Inside a job the program stops
// with the notice, so the status tells whether every job finished.
TEST_P(EndOfInputTest, EndsNormallyAtTheMenuAndStopsInsideAJob) {
  const EndOfInputCase& c = GetParam();
  TestSupport::TempDir dir;
  TestSupport::WriteFile(dir / "a.txt", "some text\n");
  std::string error;
  const TestSupport::RunResult run = RunApart(dir, c.words, c.input, error);
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, c.status) << run.screen;
  ASSERT_GE(run.screen.size(), c.screenEnd.size()) << run.screen;
  EXPECT_EQ(run.screen.substr(run.screen.size() - c.screenEnd.size()), c.screenEnd) << run.screen;
  EXPECT_EQ(run.screen.substr(0, kBanner.size()), kBanner);
  EXPECT_EQ(error, c.error);
}

const std::string kKeys = "g\n7\nk\n";
const std::string kEncryption = "e\nk.key\na.txt\na.enc\n";

INSTANTIATE_TEST_SUITE_P(
    Inputs, EndOfInputTest,
    testing::Values(
        EndOfInputCase{"NoInputAtAll", {}, "", 0, kPrompt + "\r\n", ""},
        EndOfInputCase{"AfterOneAnswer", {}, "x\n", 0, kPrompt + "X\r\nWhat?\r\n" + kPrompt + "\r\n", ""},
        // The answer the input ends in the middle of counts, as if Enter had come.
        EndOfInputCase{"InTheMiddleOfAMenuAnswer", {}, "ab", 0, kPrompt + "AB\r\nWhat?\r\n" + kPrompt + "\r\n", ""},
        EndOfInputCase{"AfterOneJob", {}, kKeys, 0, "for this key? K\r\n" + kPrompt + "\r\n", ""},
        EndOfInputCase{"AfterTwoJobs", {}, kKeys + kEncryption, 0,
                       "Encrypt done\r\n" + kPrompt + "\r\n", ""},
        EndOfInputCase{"AfterJobsGivenByWords", {"g", "7", "k"}, "", 0,
                       "for this key? K\r\n" + kPrompt + "\r\n", ""},
        EndOfInputCase{"AfterWordsAndStandardInput", {"g", "7"}, "k\n", 0,
                       "for this key? K\r\n" + kPrompt + "\r\n", ""},
        EndOfInputCase{"InsideKeyGeneration", {}, "g\n7\n", 1, "for this key? ",
                       TestSupport::StoppedBecause("the input ended in the middle of G")},
        EndOfInputCase{"InsideEncryption", {}, kKeys + "e\nk.key\na.txt\n", 1, "encrypt to? ",
                       TestSupport::StoppedBecause("the input ended in the middle of E")},
        EndOfInputCase{"InsideDecryption", {}, kKeys + kEncryption + "d\na.enc\n", 1,
                       "for decryption key? ", TestSupport::StoppedBecause("the input ended in the middle of D")},
        EndOfInputCase{"InsideAJobGivenByWords", {"g", "7", "k", "e", "k.key"}, "", 1,
                       "want to encrypt? ", TestSupport::StoppedBecause("the input ended in the middle of E")},
        // The last answer counts without a line end, inside a job too.
        EndOfInputCase{"UnterminatedMenuAnswerStartsTheJob", {}, "g", 1, "(7 to 200) ",
                       TestSupport::StoppedBecause("the input ended in the middle of G")},
        EndOfInputCase{"UnterminatedKeyName", {}, "g\n7\nk", 0, "for this key? K\r\n" + kPrompt + "\r\n", ""},
        EndOfInputCase{"UnterminatedOutputName", {}, kKeys + "e\nk.key\na.txt\na.enc", 0,
                       "Encrypt done\r\n" + kPrompt + "\r\n", ""},
        EndOfInputCase{"UnterminatedReplaceAnswer", {}, kKeys + kEncryption + "d\na.enc\ny\ny\ny", 0,
                       "Decrypt done\r\n" + kPrompt + "\r\n", ""},
        EndOfInputCase{"CtrlCByte", {}, "a\x03q\n", 1, kPrompt + "A",
                       TestSupport::StoppedBecause("stopped by Ctrl-C")}),
    [](const testing::TestParamInfo<EndOfInputCase>& info) { return info.param.name; });

struct ClosedCase {
  const char* name;
  int fd;
  std::vector<std::string> words;
  int status;
  std::vector<std::string> files;  // every file afterwards
  friend void PrintTo(const ClosedCase& c, std::ostream* os) { *os << c.name; }
};

class ClosedDescriptorTest : public testing::TestWithParam<ClosedCase> {};

// Started with a standard descriptor closed, the program never takes its number for anything of
// its own: a closed input is an input at its end (and never the program's own wake-up pipe, which
// it would wait on for ever), and neither the screen nor the notice lands in a file.
TEST_P(ClosedDescriptorTest, RunsAsWithDevNull) {
  const ClosedCase& c = GetParam();
  TestSupport::TempDir dir;
  TestSupport::WriteFile(dir / "a.txt", "some text\n");
  TestSupport::RunOptions options;
  options.directory = dir.path();
  options.timeoutSeconds = 20;
  options.prefix = {"sh", "-c", "exec \"$0\" \"$@\" " + std::to_string(c.fd) + ">&-"};
  const TestSupport::RunResult run = TestSupport::RunProgram(TestSupport::ProgramPath(), c.words, "", options);
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, c.status) << run.screen;
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    files.push_back(name);
    const std::string bytes = TestSupport::ReadFile(entry.path().string());
    EXPECT_EQ(bytes.find("Q)uit"), std::string::npos) << name;
    EXPECT_EQ(bytes.find("===>"), std::string::npos) << name;
  }
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, c.files);
  if (c.status == 0) {
    EXPECT_EQ(TestSupport::ReadFile(dir / "a.txt"), "some text\n");
  }
}

const std::vector<std::string> kKeysAndEncryption = {"g", "7", "k", "e", "k.key", "a.txt", "a.enc"};

std::vector<std::string> Then(std::vector<std::string> words, const std::string& last) {
  words.push_back(last);
  return words;
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, ClosedDescriptorTest,
    testing::Values(ClosedCase{"Input", 0, kKeysAndEncryption, 0, {"A.ENC", "K.KDY", "K.KEY", "a.txt"}},
                    ClosedCase{"Output", 1, Then(kKeysAndEncryption, "q"), 0,
                               {"A.ENC", "K.KDY", "K.KEY", "a.txt"}},
                    ClosedCase{"Error", 2, {"g", "7", "k", "e", "k.key", "a.txt"}, 1,
                               {"K.KDY", "K.KEY", "a.txt"}}),
    [](const testing::TestParamInfo<ClosedCase>& info) { return info.param.name; });

// As the only word, --help and --version answer on standard output and end at once; the version
// is the banner's.
TEST(OptionsTest, HelpAndVersionAsTheOnlyWord) {
  TestSupport::TempDir dir;
  std::string error;
  const TestSupport::RunResult version = RunApart(dir, {"--version"}, "q\n", error);
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(error, "");
  const std::string banner = kBanner.substr(0, kBanner.find("\r\n"));
  const std::string number = banner.substr(banner.rfind(' ') + 1);
  EXPECT_EQ(version.screen, "quorvanel " + number + "\n");

  const TestSupport::RunResult help = RunApart(dir, {"--help"}, "", error);
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_EQ(error, "");
  EXPECT_EQ(help.screen.rfind("Usage: quorvanel [ANSWER]...\n", 0), 0u) << help.screen;
  for (const char* part : {"Q)uit, G)enkey, E)ncrypt, or D)ecrypt?", "quorvanel e mykey.key \"My Notes.txt\"",
                           "| quorvanel\n", "man quorvanel\n"}) {
    EXPECT_NE(help.screen.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(help.screen.find('\r'), std::string::npos);
}

// A write that fails is reported, as the GNU tools do: status 1 and a line on standard error.
TEST(OptionsTest, AFailedWriteIsReported) {
  if (!TestSupport::FileExists("/dev/full")) GTEST_SKIP() << "needs /dev/full";
  for (const std::string option : {"--help", "--version"}) {
    TestSupport::TempDir dir;
    TestSupport::RunOptions options;
    options.timeoutSeconds = 20;
    options.closeInput = true;
    options.environment.push_back("QUORVANEL_ERROR=" + (dir / "error"));
    options.prefix = {"sh", "-c", "exec \"$0\" \"$@\" >/dev/full 2>\"$QUORVANEL_ERROR\""};
    const TestSupport::RunResult run = TestSupport::RunProgram(TestSupport::ProgramPath(), {option}, "", options);
    EXPECT_EQ(run.exitStatus, 1) << option;
    EXPECT_EQ(TestSupport::ReadFile(dir / "error"), "quorvanel: write error: No space left on device\n") << option;
  }
}

// Anywhere else they are typed input like any other word.
TEST(OptionsTest, OtherwiseAnAnswerLikeAnyOther) {
  TestSupport::TempDir dir;
  std::string error;
  const TestSupport::RunResult run = RunApart(dir, {"--help", "q"}, "", error);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.screen, kBanner + kPrompt + "--HELP\r\nWhat?\r\n" + kPrompt + "Q\r\n");
}

}  // namespace
