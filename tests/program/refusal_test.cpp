// Refused answers, from each source: a command-line word, a piped script and a person at a
// terminal. Only the person is asked again; a script that meets a refusal stops right after the
// message (status 1, the reason on standard error), before anything more is opened or created,
// since every answer after it was written for a later question. An N the script gives itself is
// no refusal.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "program_screens.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

// A key of four digits: blocks of one byte, quick to run.
const std::string kKey = "n = 3233\r\ne = 17\r\n\x1A";
const std::string kKdy = "n = 3233\r\nd = 2753\r\n\x1A";

enum class Source { kWords, kPipe, kTerminal };
const char* const kSourceNames[] = {"Words", "Pipe", "Terminal"};

struct RefusalCase {
  const char* name;
  std::vector<std::string> prepared;  // files made before the run ("old" in them), besides the keys
  std::vector<std::string> script;    // the answers of a script with the fault in it
  std::string message;                // the line the refusal gives on the screen
  std::string reason;                 // the reason on standard error when a script stops
  std::vector<std::string> typed;     // what a person types, seeing the question again
  std::string typedScreen;            // a part of the screen of that run
  std::vector<std::string> made;      // the files the person's run makes
};

using Case = std::tuple<RefusalCase, Source>;

std::set<std::string> Files(const TestSupport::TempDir& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    names.insert(std::filesystem::relative(entry.path(), dir.path()).string());
  }
  return names;
}

std::string Lines(const std::vector<std::string>& answers) {
  std::string text;
  for (const std::string& answer : answers) text += answer + "\n";
  return text;
}

void Prepare(const TestSupport::TempDir& dir, const RefusalCase& c) {
  TestSupport::WriteFile(dir / "K.KEY", kKey);
  TestSupport::WriteFile(dir / "K.KDY", kKdy);
  TestSupport::WriteFile(dir / "in.txt", "the text\n");
  for (const std::string& name : c.prepared) {
    if (name == "BIG.BIN") {
      TestSupport::WriteFile(dir / name, "");
      std::filesystem::resize_file(dir / name, std::uintmax_t{1} << 32);
    } else if (name == "A.ENC") {
      // Encrypted from a.txt, whose name a folder holds since: the stored name cannot be created.
      TestSupport::WriteFile(dir / "a.txt", "the text\n");
      TestSupport::RunOptions options;
      options.directory = dir.path();
      options.closeInput = true;
      const auto made = TestSupport::RunProgram(TestSupport::ProgramPath(),
                                                {"e", "k.key", "a.txt", "a.enc", "q"}, "", options);
      ASSERT_EQ(made.exitStatus, 0) << made.screen;
      std::filesystem::remove(dir / "a.txt");
      std::filesystem::create_directory(dir / "a.txt");
    } else {
      TestSupport::WriteFile(dir / name, "old");
    }
  }
}

class Refusal : public testing::TestWithParam<Case> {};

TEST_P(Refusal, StopsAScriptAndAsksAPersonAgain) {
  const auto& [c, source] = GetParam();
  TestSupport::TempDir dir;
  Prepare(dir, c);
  if (HasFatalFailure()) return;
  const std::set<std::string> before = Files(dir);

  TestSupport::RunOptions options;
  options.directory = dir.path();
  options.timeoutSeconds = 30;
  if (source == Source::kTerminal) {
    const auto run = TestSupport::RunTyped(TestSupport::ProgramPath(), {}, Lines(c.typed), options);
    ASSERT_FALSE(run.timedOut) << run.screen;
    EXPECT_EQ(run.exitStatus, 0) << run.screen;
    EXPECT_NE(run.screen.find(c.message + "\r\n" + c.typedScreen), std::string::npos) << run.screen;
    // Only a name that cannot be created tells a person the reason too.
    if (c.typedScreen.find("quorvanel: ") == std::string::npos) {
      EXPECT_EQ(run.screen.find("quorvanel:"), std::string::npos) << run.screen;
    }
    std::set<std::string> expected = before;
    expected.insert(c.made.begin(), c.made.end());
    EXPECT_EQ(Files(dir), expected);
    return;
  }
  // Standard error apart from the screen, in a file beside the folder.
  TestSupport::TempDir errorDir;
  options.environment.push_back("QUORVANEL_ERROR=" + (errorDir / "error"));
  options.prefix = {"sh", "-c", "exec \"$0\" \"$@\" 2>\"$QUORVANEL_ERROR\""};
  options.closeInput = source == Source::kWords;
  const auto run = TestSupport::RunProgram(TestSupport::ProgramPath(),
                                           source == Source::kWords ? c.script : std::vector<std::string>{},
                                           source == Source::kPipe ? Lines(c.script) : "", options);
  ASSERT_FALSE(run.timedOut) << run.screen;
  EXPECT_EQ(run.exitStatus, 1) << run.screen;
  const std::string tail = c.message + "\r\n";
  EXPECT_TRUE(run.screen.size() >= tail.size() && run.screen.compare(run.screen.size() - tail.size(), tail.size(), tail) == 0)
      << run.screen;
  EXPECT_EQ(TestSupport::ReadFile(errorDir / "error"), TestSupport::StoppedBecause(c.reason));
  EXPECT_EQ(Files(dir), before);
  for (const std::string& name : c.prepared) {
    if (name != "BIG.BIN" && name != "A.ENC") {
      EXPECT_EQ(TestSupport::ReadFile(dir / name), "old") << name;
    }
  }
}

const std::string kLong(66, 'A');

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, Refusal,
    testing::Combine(testing::Values(
        RefusalCase{"KeyFileMissing", {}, {"e", "nokey.key", "in.txt", "out.enc", "q"},
                    "Can't open file NOKEY.KEY", "NOKEY.KEY: No such file or directory",
                    {"e", "nokey.key", "k.key", "in.txt", "out.enc", "q"},
                    "What key file do you want to use for encryption? K.KEY\r\n", {"OUT.ENC"}},
        // A typo in the input's name: the script's later answers would have encrypted out.enc into
        // a new file Q.
        RefusalCase{"InputMissing", {"out.enc"}, {"e", "k.key", "missing.txt", "out.enc", "q"},
                    "Can't open file MISSING.TXT", "MISSING.TXT: No such file or directory",
                    {"e", "k.key", "missing.txt", "in.txt", "new.enc", "q"},
                    "What file do you want to encrypt? IN.TXT\r\n", {"NEW.ENC"}},
        RefusalCase{"InputTooLarge", {"BIG.BIN"}, {"e", "k.key", "big.bin", "out.enc", "q"},
                    "File too large: BIG.BIN", "BIG.BIN: File too large",
                    {"e", "k.key", "big.bin", "in.txt", "out.enc", "q"},
                    "What file do you want to encrypt? IN.TXT\r\n", {"OUT.ENC"}},
        RefusalCase{"NameTooLong", {}, {"e", kLong, "k.key", "in.txt", "out.enc", "q"},
                    "Name too long (at most 65 bytes; a letter beyond ASCII takes two or more)",
                    "name too long (at most 65 bytes; a letter beyond ASCII takes two or more)",
                    {"e", kLong, "k.key", "in.txt", "out.enc", "q"},
                    "What key file do you want to use for encryption? K.KEY\r\n", {"OUT.ENC"}},
        RefusalCase{"NeitherYesNorNo", {"out.enc"}, {"e", "k.key", "in.txt", "out.enc", "x", "y", "q"},
                    "OUT.ENC exists, delete? (Y/N) X", "the answer X is neither Y nor N",
                    {"e", "k.key", "in.txt", "out.enc", "x", "n", "new.enc", "q"},
                    "OUT.ENC exists, delete? (Y/N) N\r\n", {"NEW.ENC"}},
        RefusalCase{"DigitsOutOfRange", {}, {"g", "300", "7", "new", "q"},
                    "Number out of range.", "300 digits for keys: out of range (7 to 200)",
                    {"g", "300", "7", "new", "q"},
                    "How many digits for keys? (7 to 200) 7\r\n", {"NEW.KEY", "NEW.KDY"}},
        // A script stops before the .KDY file is tried, so nothing is made; at a terminal it is
        // made, and stays empty.
        RefusalCase{"KeyFileExists", {"OLD.KEY"}, {"g", "7", "old", "new", "q"},
                    "Error: OLD.KEY exists.", "OLD.KEY: File exists",
                    {"g", "7", "old", "new", "q"},
                    "Do not enter file extension here.\r\n", {"OLD.KDY", "NEW.KEY", "NEW.KDY"}},
        // The .KEY file made in the attempt is taken away again.
        RefusalCase{"PrivateKeyFileExists", {"OLD.KDY"}, {"g", "7", "old", "new", "q"},
                    "Error: OLD.KDY exists.", "OLD.KDY: File exists",
                    {"g", "7", "old", "new", "q"},
                    "Do not enter file extension here.\r\n", {"OLD.KEY", "NEW.KEY", "NEW.KDY"}},
        // The stored name cannot be created: the script's Q would have become the file's name.
        RefusalCase{"DecryptedFileCannotBeCreated", {"A.ENC"}, {"d", "a.enc", "y", "y", "q"},
                    "Can't create file a.txt", "a.txt: Is a directory",
                    {"d", "a.enc", "y", "y", "b.txt", "q"},
                    "quorvanel: a.txt: Is a directory\r\n"
                    "What file do you want to decrypt to? B.TXT\r\n", {"B.TXT"}}),
        testing::Values(Source::kWords, Source::kPipe, Source::kTerminal)),
    [](const testing::TestParamInfo<Case>& info) {
      return std::string(std::get<0>(info.param).name) + "_" + kSourceNames[static_cast<int>(std::get<1>(info.param))];
    });
// clang-format on

class Declined : public testing::TestWithParam<Source> {};

// A question that follows an N the input gave is no refusal: the next answer is meant for it.
TEST_P(Declined, TheAnswerAfterAnNIsTaken) {
  TestSupport::TempDir dir;
  Prepare(dir, RefusalCase{"", {"out.enc"}, {}, "", "", {}, "", {}});
  const std::vector<std::string> answers = {"e", "k.key", "in.txt", "out.enc", "n", "other.enc", "q"};
  TestSupport::RunOptions options;
  options.directory = dir.path();
  options.closeInput = GetParam() == Source::kWords;
  const auto run =
      GetParam() == Source::kTerminal
          ? TestSupport::RunTyped(TestSupport::ProgramPath(), {}, Lines(answers), options)
          : TestSupport::RunProgram(TestSupport::ProgramPath(), GetParam() == Source::kWords ? answers : std::vector<std::string>{},
                                    GetParam() == Source::kPipe ? Lines(answers) : "", options);
  EXPECT_EQ(run.exitStatus, 0) << run.screen;
  EXPECT_NE(run.screen.find("OUT.ENC exists, delete? (Y/N) N\r\nWhat file do you want to encrypt to? OTHER.ENC\r\n"),
            std::string::npos)
      << run.screen;
  EXPECT_EQ(TestSupport::ReadFile(dir / "out.enc"), "old");
  EXPECT_EQ(Files(dir), (std::set<std::string>{"K.KDY", "K.KEY", "OTHER.ENC", "in.txt", "out.enc"}));
}

INSTANTIATE_TEST_SUITE_P(Sources, Declined, testing::Values(Source::kWords, Source::kPipe, Source::kTerminal),
                         [](const testing::TestParamInfo<Source>& info) {
                           return std::string(kSourceNames[static_cast<int>(info.param)]);
                         });

}  // namespace
