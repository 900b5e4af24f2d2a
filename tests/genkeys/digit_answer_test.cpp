// The digit count as scripts and people give it. A script's answer, a command-line word or a piped
// line, is taken whole and must be digits alone: anything else stops the run before a prime is
// drawn or a file made, naming the answer. At a terminal the editor refuses such keys as they are
// typed, with a bell, and the digits typed make the count.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

const std::string kDigitsPrompt = "How many digits for keys? (7 to 200) ";
const std::string kNamePrompt = "What is the name for this key? ";

enum class Source { kWords, kPipe, kTerminal };
const char* const kSourceNames[] = {"Words", "Pipe", "Terminal"};

struct DigitCase {
  const char* name;
  std::string answer;   // what a script gives
  std::string shown;    // the script's answer on the screen
  std::string message;  // the screen's line after the script's answer
  std::string reason;   // why a script stops; empty when the answer is taken
  std::string typed;    // what a person types at the count (and on after it, up to the key's name)
  std::string echo;     // what the terminal shows of it, bells included
  unsigned digits;      // the key's digit count the person's run makes (and a taken answer's)
};

using Case = std::tuple<DigitCase, Source>;

class DigitAnswer : public testing::TestWithParam<Case> {};

// The modulus has the count's digits, or one fewer.
void ExpectKeyOf(const TestSupport::TempDir& dir, unsigned digits) {
  const std::string key = TestSupport::ReadFile(dir / "K.KEY");
  const std::size_t n = key.find("\r\n") - 4;
  EXPECT_TRUE(key.starts_with("n = ") && (n == digits || n + 1 == digits)) << key;
}

TEST_P(DigitAnswer, IsDigitsAloneFromAScript) {
  const auto& [c, source] = GetParam();
  TestSupport::TempDir dir;
  TestSupport::RunOptions options;
  options.directory = dir.path();
  if (source == Source::kTerminal) {
    const auto run = TestSupport::RunTyped(TestSupport::ProgramPath(), {},
                                           "g\n" + c.typed + "\nk\nq\n", options);
    ASSERT_FALSE(run.timedOut) << run.screen;
    EXPECT_EQ(run.exitStatus, 0) << run.screen;
    EXPECT_NE(run.screen.find(kDigitsPrompt + c.echo + "\r\n"), std::string::npos) << run.screen;
    EXPECT_EQ(run.screen.find("quorvanel:"), std::string::npos) << run.screen;
    ExpectKeyOf(dir, c.digits);
    return;
  }
  // Standard output and error on one pipe, as in a log of the run.
  options.closeInput = source == Source::kWords;
  const auto run = source == Source::kWords
                       ? TestSupport::RunProgram(TestSupport::ProgramPath(),
                                                 {"g", c.answer, "k", "q"}, "", options)
                       : TestSupport::RunProgram(TestSupport::ProgramPath(), {},
                                                 "g\n" + c.answer + "\nk\nq\n", options);
  ASSERT_FALSE(run.timedOut) << run.screen;
  if (c.reason.empty()) {
    EXPECT_EQ(run.exitStatus, 0) << run.screen;
    EXPECT_NE(run.screen.find(kDigitsPrompt + c.shown + "\r\n"), std::string::npos) << run.screen;
    ExpectKeyOf(dir, c.digits);
    return;
  }
  EXPECT_EQ(run.exitStatus, 1) << run.screen;
  EXPECT_TRUE(run.screen.ends_with(kDigitsPrompt + c.shown + "\r\n" + c.message +
                                   TestSupport::StoppedBecause(c.reason)))
      << run.screen;
  EXPECT_EQ(run.screen.find(kNamePrompt), std::string::npos) << run.screen;
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Answers, DigitAnswer,
    testing::Combine(testing::Values(
        DigitCase{"LetterOForAZero", "2O0", "2O0", "", "2O0: not a number of digits", "2O0", "2\a0", 20},
        DigitCase{"Sign", "-7", "-7", "", "-7: not a number of digits", "-7", "\a7", 7},
        // Made capitals as the editor makes them; at a terminal, the Enter before any digit is
        // refused too.
        DigitCase{"Letters", "abc", "ABC", "", "ABC: not a number of digits", "abc\n7", "\a\a\a\a7", 7},
        // At a terminal a blank ends the count, and the key name comes after it.
        DigitCase{"Blank", "20 0", "20 0", "", "20 0: not a number of digits", "20 k", "20", 20},
        DigitCase{"ArabicIndicDigits", "\u0662\u0660", "\u0662\u0660", "", "\u0662\u0660: not a number of digits",
                  "\u0662\u06607", "\a\a\a\a7", 7},
        DigitCase{"Empty", "", "", "", "an empty answer is not a number of digits", "\n7", "\a7", 7},
        // A control code in the answer is not written as it is; at a terminal it is refused.
        DigitCase{"ControlCode", "7\x1b[2J", "7_[2J", "", "7_[2J: not a number of digits", "\x01" "7", "\a7", 7},
        DigitCase{"PastTheLargestNumber", "70000", "70000", "Number out of range.\r\n", "70000 digits for keys: out of range (7 to 200)",
                  "70000\b\b\b", "7000\a\b \b\b \b\b \b", 7},
        // Named in part, however long.
        DigitCase{"Long", std::string(40, '1') + "x", std::string(36, '1') + "...", "",
                  std::string(36, '1') + "...: not a number of digits", "7", "7", 7},
        DigitCase{"LeadingZero", "07", "07", "", "", "07", "07", 7},
        DigitCase{"Valid", "20", "20", "", "", "20", "20", 20}),
        testing::Values(Source::kWords, Source::kPipe, Source::kTerminal)),
    [](const testing::TestParamInfo<Case>& info) {
      return std::string(std::get<0>(info.param).name) + "_" + kSourceNames[static_cast<int>(std::get<1>(info.param))];
    });
// clang-format on

}  // namespace
