// Outputs appear only when they are complete: a stop before the output exists leaves the folder as
// it was, a file can be encrypted or decrypted onto itself, runs that write the same output at
// once leave one whole output of one of them, and a link put at the output's name while it is
// written is replaced, never followed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fault_run.h"
#include "support/pty_session.h"

namespace {

using TestSupport::RunProgram;
using TestSupport::TempDir;

const std::string kData = Faults::SomeBytes(20 * 1024, 7);

TestSupport::RunResult RunIn(const TempDir& dir, const std::string& answers) {
  TestSupport::RunOptions options;
  options.directory = dir.path();
  return RunProgram(TestSupport::ProgramPath(), {}, answers, options);
}

struct EarlyStopCase {
  const char* name;
  bool existing;  // OUT.QV and STORED.BIN hold a file before the run
  std::string answers;
  std::string ending;  // the screen's last text before the stop's reason
  std::string reason;
  friend void PrintTo(const EarlyStopCase& c, std::ostream* os) { *os << c.name; }
};

class StopBeforeTheOutput : public testing::TestWithParam<EarlyStopCase> {};

// The input ends at a question about the output, or the key is wrong: the folder afterwards holds
// exactly what it held before.
TEST_P(StopBeforeTheOutput, LeavesTheFolderAsItWas) {
  const EarlyStopCase& c = GetParam();
  TempDir dir;
  Faults::WriteKeyFiles(dir);
  const GmpFormat::Key wrong = GmpFormat::MakeKey(20, 8);
  TestSupport::WriteFile(dir / "W.KDY", GmpFormat::KeyFileText(wrong.n, 'd', wrong.d));
  TestSupport::WriteFile(dir / "IN.BIN", kData);
  TestSupport::WriteFile(dir / "IN.QV", Faults::EncryptedFile("STORED.BIN", kData));
  if (c.existing) {
    TestSupport::WriteFile(dir / "OUT.QV", "old output");
    TestSupport::WriteFile(dir / "STORED.BIN", "old stored");
  }
  const auto before = Faults::Contents(dir.path());
  const auto run = RunIn(dir, c.answers);
  EXPECT_EQ(run.exitStatus, 1) << run.screen;
  EXPECT_TRUE(Faults::EndsWith(run.screen, c.ending + TestSupport::StoppedBecause(c.reason))) << run.screen;
  EXPECT_EQ(Faults::Contents(dir.path()), before);
}

const std::string kWrongKey = "Error: Probable wrong key\r\n";
const std::string kWrongKeyReason = "probable wrong key: the decrypted stream holds no file name";

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Faults, StopBeforeTheOutput,
    testing::Values(
        EarlyStopCase{"EncryptInputEndsAtTheReplaceQuestion", true, "E\nK.KEY\nIN.BIN\nOUT.QV\n",
                      "OUT.QV exists, delete? (Y/N) \r\n", "the input ended in the middle of E"},
        EarlyStopCase{"DecryptInputEndsAtTheNameQuestion", false, "D\nIN.QV\nY\n",
                      "Use STORED.BIN for decrypted file? \r\n", "the input ended in the middle of D"},
        EarlyStopCase{"DecryptInputEndsAtTheReplaceQuestion", true, "D\nIN.QV\nY\nY\n",
                      "STORED.BIN exists, delete? (Y/N) \r\n", "the input ended in the middle of D"},
        EarlyStopCase{"DecryptWrongKey", false, "D\nIN.QV\nN\nW.KDY\nY\nQ\n", kWrongKey, kWrongKeyReason},
        EarlyStopCase{"DecryptWrongKeyWhereTheStoredNameExists", true, "D\nIN.QV\nN\nW.KDY\nY\nQ\n",
                      kWrongKey, kWrongKeyReason}),
    [](const testing::TestParamInfo<EarlyStopCase>& info) { return std::string(info.param.name); });
// clang-format on

class OntoItsInput : public testing::TestWithParam<char> {};

// E and D write onto the file they read: the result is whole, and nothing else is left.
TEST_P(OntoItsInput, GivesTheWholeResult) {
  TempDir dir;
  Faults::WriteKeyFiles(dir);
  const bool encrypt = GetParam() == 'E';
  TestSupport::WriteFile(dir / "A.BIN", encrypt ? kData : Faults::EncryptedFile("A.BIN", kData));
  const auto run = RunIn(dir, encrypt ? "E\nK.KEY\nA.BIN\nA.BIN\nY\nQ\n" : "D\nA.BIN\nY\nY\nY\nQ\n");
  ASSERT_EQ(run.exitStatus, 0) << run.screen;
  EXPECT_NE(run.screen.find("A.BIN exists, delete? (Y/N) Y\r\nPlease wait..."), std::string::npos) << run.screen;
  const auto after = Faults::Contents(dir.path());
  EXPECT_EQ(after.size(), 3u) << "the keys and A.BIN only";
  const std::string result = after.count("A.BIN") != 0 ? after.at("A.BIN") : "";
  if (encrypt) {
    const GmpFormat::Decoded decoded = GmpFormat::Decode(Faults::TestKey(), result);
    EXPECT_EQ(decoded.name, "A.BIN");
    EXPECT_TRUE(decoded.data == kData && decoded.closingZero);
  } else {
    EXPECT_TRUE(result == kData);
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, OntoItsInput, testing::Values('E', 'D'),
                         [](const testing::TestParamInfo<char>& info) {
                           return info.param == 'E' ? std::string("Encrypt") : std::string("Decrypt");
                         });

class SameOutputAtOnce : public testing::TestWithParam<char> {};

// Four runs write OUT at once, each from its own input, round after round: every run reports
// success, and OUT is always the whole output of one of them, with no temporary file left.
TEST_P(SameOutputAtOnce, LeavesOneWholeOutput) {
  constexpr int kRuns = 4;
  constexpr int kRounds = 20;
  const bool encrypt = GetParam() == 'E';
  TempDir dir;
  Faults::WriteKeyFiles(dir);
  std::vector<std::string> data;
  for (int i = 0; i < kRuns; ++i) {
    data.push_back(Faults::SomeBytes(256 * 1024 + static_cast<std::size_t>(i), 20 + static_cast<unsigned>(i)));
    const std::string name = "A" + std::to_string(i) + ".BIN";
    TestSupport::WriteFile(dir / name, data.back());
    TestSupport::WriteFile(dir / ("A" + std::to_string(i) + ".QV"), Faults::EncryptedFile(name, data.back()));
  }
  TestSupport::WriteFile(dir / "OUT", "there before");
  const std::size_t files = Faults::Contents(dir.path()).size();

  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<TestSupport::RunResult> runs(kRuns);
    std::vector<std::thread> threads;
    for (int i = 0; i < kRuns; ++i) {
      const std::string n = std::to_string(i);
      const std::vector<std::string> words =
          encrypt ? std::vector<std::string>{"e", "K.KEY", "A" + n + ".BIN", "OUT", "y", "q"}
                  : std::vector<std::string>{"d", "A" + n + ".QV", "y", "n", "OUT", "y", "q"};
      threads.emplace_back([&, i, words] {
        TestSupport::RunOptions options;
        options.directory = dir.path();
        options.closeInput = true;
        runs[static_cast<std::size_t>(i)] = RunProgram(TestSupport::ProgramPath(), words, "", options);
      });
    }
    for (std::thread& t : threads) t.join();
    for (const TestSupport::RunResult& run : runs) {
      EXPECT_EQ(run.exitStatus, 0) << run.screen;
      EXPECT_NE(run.screen.find(encrypt ? "Encrypt done" : "Decrypt done"), std::string::npos) << run.screen;
    }
    const auto after = Faults::Contents(dir.path());
    EXPECT_EQ(after.size(), files) << "a temporary file or another output remains";
    const std::string out = after.count("OUT") != 0 ? after.at("OUT") : "";
    int whole = 0;
    if (encrypt) {
      const GmpFormat::Decoded decoded = GmpFormat::Decode(Faults::TestKey(), out);
      for (int i = 0; i < kRuns; ++i) {
        whole += decoded.name == "A" + std::to_string(i) + ".BIN" && decoded.closingZero &&
                 decoded.data == data[static_cast<std::size_t>(i)];
      }
    } else {
      for (int i = 0; i < kRuns; ++i) whole += out == data[static_cast<std::size_t>(i)];
    }
    ASSERT_EQ(whole, 1) << "OUT is no run's whole output (" << out.size() << " bytes)";
  }
}

// Two runs write the same new output at once, round after round: one of them puts its whole
// output there and succeeds; the other never replaces it (it finds the name taken at the end, or
// at the start, where the question takes a word that is no answer) and stops with status 1.
TEST(SameNewOutputAtOnce, OneRunWinsAndTheOtherStops) {
  constexpr int kRuns = 2;
  constexpr int kRounds = 20;
  TempDir dir;
  Faults::WriteKeyFiles(dir);
  std::vector<std::string> data;
  for (int i = 0; i < kRuns; ++i) {
    data.push_back(Faults::SomeBytes(512 * 1024 + static_cast<std::size_t>(i), 40 + static_cast<unsigned>(i)));
    TestSupport::WriteFile(dir / ("A" + std::to_string(i) + ".BIN"), data.back());
  }
  const std::size_t files = Faults::Contents(dir.path()).size();
  int appeared = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::remove((dir / "OUT").c_str());
    std::vector<TestSupport::RunResult> runs(kRuns);
    std::vector<std::thread> threads;
    for (int i = 0; i < kRuns; ++i) {
      threads.emplace_back([&, i] {
        TestSupport::RunOptions options;
        options.directory = dir.path();
        options.closeInput = true;
        runs[static_cast<std::size_t>(i)] =
            RunProgram(TestSupport::ProgramPath(), {"e", "K.KEY", "A" + std::to_string(i) + ".BIN", "OUT", "q"}, "", options);
      });
    }
    for (std::thread& t : threads) t.join();
    int winner = -1;
    for (int i = 0; i < kRuns; ++i) {
      if (runs[static_cast<std::size_t>(i)].exitStatus == 0) {
        EXPECT_EQ(winner, -1) << "two runs succeeded";
        winner = i;
      } else {
        EXPECT_EQ(runs[static_cast<std::size_t>(i)].exitStatus, 1) << runs[static_cast<std::size_t>(i)].screen;
        appeared += runs[static_cast<std::size_t>(i)].screen.find("a file appeared at this name") != std::string::npos;
      }
    }
    ASSERT_NE(winner, -1) << runs[0].screen << runs[1].screen;
    const auto after = Faults::Contents(dir.path());
    EXPECT_EQ(after.size(), files + 1) << "a temporary file remains";
    const GmpFormat::Decoded decoded = GmpFormat::Decode(Faults::TestKey(), after.count("OUT") ? after.at("OUT") : "");
    EXPECT_EQ(decoded.name, "A" + std::to_string(winner) + ".BIN");
    EXPECT_TRUE(decoded.data == data[static_cast<std::size_t>(winner)]);
  }
  RecordProperty("rounds where the loser found the name taken at its end", appeared);
}

INSTANTIATE_TEST_SUITE_P(Faults, SameOutputAtOnce, testing::Values('E', 'D'),
                         [](const testing::TestParamInfo<char>& info) {
                           return info.param == 'E' ? std::string("Encrypt") : std::string("Decrypt");
                         });

const GmpFormat::Key& SlowKey() {
  static const GmpFormat::Key key = GmpFormat::MakeKey(100, 4);
  return key;
}

class LinkPutAtTheName : public testing::TestWithParam<bool> {};

// The program is held (at a read of its input) while it writes OUT.QV, new or replacing a file, and
// a link to TARGET is put at that name. Replacing (after a Y), the link is replaced by the output
// once it goes on. New, the link is something that appeared at a name that was free: it stays, and
// the program stops with its reason. TARGET keeps its bytes either way, and no temporary file
// stays.
TEST_P(LinkPutAtTheName, IsNeverFollowed) {
  const bool replacing = GetParam();
  TempDir dir;
  TestSupport::WriteFile(dir / "S.KEY", GmpFormat::KeyFileText(SlowKey().n, 'e', SlowKey().e));
  TestSupport::WriteFile(dir / "BIG.BIN", "");
  std::filesystem::resize_file(dir / "BIG.BIN", 4 << 20);
  TestSupport::WriteFile(dir / "TARGET", "the link's target");
  if (replacing) TestSupport::WriteFile(dir / "OUT.QV", "the old output");

  if (!TestSupport::HaveStrace()) GTEST_SKIP() << "strace is needed to hold the job";
  TempDir logs;
  TestSupport::RunOptions environment;
  TestSupport::NoLeakCheck(environment);
  TestSupport::PtySession session("/usr/bin/strace",
                                  TestSupport::HeldAtReads(TestSupport::ProgramPath(), dir / "BIG.BIN", 2, logs / "trace"),
                                  dir.path(), TestSupport::Console::kTerminal, environment.environment);
  ASSERT_TRUE(session.started());
  session.Send(std::string("E\rS.KEY\rBIG.BIN\rOUT.QV\r") + (replacing ? "Y\r" : "") + "Q\r");
  // Held before its first block: the workers may read the whole input ahead of the first +.
  std::size_t held = 0;
  const pid_t program = TestSupport::HoldWhenShown(session, logs / "trace", "Please wait...", held);
  ASSERT_GT(program, 0) << "the job ended before it could be held" << session.screen();
  const bool writing = !Faults::OutputBeingWritten(dir, "OUT.QV", program).empty();
  const bool linked = symlink("TARGET", (dir / "LINK").c_str()) == 0 &&
                      rename((dir / "LINK").c_str(), (dir / "OUT.QV").c_str()) == 0;
  TestSupport::LetGo(session, logs / "trace", program, held);
  ASSERT_TRUE(writing) << "the output was no longer being written when the program was held";
  ASSERT_TRUE(linked);
  ASSERT_TRUE(session.WaitForExit(120000)) << "still running";

  EXPECT_EQ(TestSupport::ReadFile(dir / "TARGET"), "the link's target");
  struct stat info {};
  ASSERT_EQ(lstat((dir / "OUT.QV").c_str(), &info), 0);
  EXPECT_EQ(Faults::Digests(dir.path()).size(), 4u) << "a temporary file remains";
  if (!replacing) {
    EXPECT_EQ(session.exitStatus(), 1) << session.screen();
    EXPECT_TRUE(Faults::EndsWith(session.screen(),
                                 "+\r\nfile error: aborting\r\nquorvanel: OUT.QV: a file appeared at this name while "
                                 "the output was written; it is left as it is\r\n" + Faults::kStopped))
        << session.screen();
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link that appeared was replaced";
    return;
  }
  EXPECT_EQ(session.exitStatus(), 0) << session.screen();
  EXPECT_NE(session.screen().find("Encrypt done"), std::string::npos) << session.screen();
  EXPECT_TRUE(S_ISREG(info.st_mode)) << "OUT.QV is still a link";
  const std::size_t blocks = GmpFormat::BlockCount(SlowKey(), 7 + 6 + (4u << 20));
  EXPECT_EQ(static_cast<std::size_t>(info.st_size), GmpFormat::kHeaderStart.size() + 6 + blocks * SlowKey().CipherBlockSize());
}

INSTANTIATE_TEST_SUITE_P(Faults, LinkPutAtTheName, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Replacing") : std::string("New");
                         });

struct MovedFolderCase {
  const char* name;
  bool encrypt;
  bool stop;  // a SIGTERM once the folder has moved, while the output is still written
  friend void PrintTo(const MovedFolderCase& c, std::ostream* os) { *os << c.name; }
};

class FolderMovedMeanwhile : public testing::TestWithParam<MovedFolderCase> {};

// The program is held (at a read of its input) while it writes SUB/OUT, and SUB is renamed to
// MOVED. Once it goes on, the output takes its name in the folder it was made in, now MOVED;
// stopped instead, it leaves nothing. Either way no temporary file stays anywhere.
TEST_P(FolderMovedMeanwhile, TheOutputGoesWithItsFolder) {
  const MovedFolderCase& c = GetParam();
  TempDir dir;
  TestSupport::WriteFile(dir / "S.KEY", GmpFormat::KeyFileText(SlowKey().n, 'e', SlowKey().e));
  TestSupport::WriteFile(dir / "S.KDY", GmpFormat::KeyFileText(SlowKey().n, 'd', SlowKey().d));
  // 4 MiB of zeros, as a sparse input and as its encryption: a cipher block of zeros decrypts to
  // zeros, so only the first block, which holds the name and the length, needs a power.
  const std::size_t plain = SlowKey().PlainBlockSize();
  const std::size_t blocks = (std::size_t{4} << 20) / plain + 1;
  const std::string data(blocks * plain - std::string("IN.BIN").size() - 6, '\0');
  TestSupport::WriteFile(dir / "IN.BIN", "");
  std::filesystem::resize_file(dir / "IN.BIN", data.size());
  std::string head = std::string("IN.BIN") + '\0';
  for (int shift = 0; shift < 32; shift += 8) head += static_cast<char>(data.size() >> shift);
  head.resize(plain, '\0');
  TestSupport::WriteFile(dir / "IN.QV", GmpFormat::Encode(SlowKey(), "S.KEY", head, [] { return 0; }));
  std::filesystem::resize_file(dir / "IN.QV", std::filesystem::file_size(dir / "IN.QV") +
                                                  (blocks - 1) * SlowKey().CipherBlockSize());
  ASSERT_EQ(mkdir((dir / "SUB").c_str(), 0777), 0);
  const auto before = Faults::Contents(dir.path());

  if (!TestSupport::HaveStrace()) GTEST_SKIP() << "strace is needed to hold the job";
  TempDir logs;
  TestSupport::RunOptions environment;
  TestSupport::NoLeakCheck(environment);
  const std::string input = dir / (c.encrypt ? "IN.BIN" : "IN.QV");
  TestSupport::PtySession session("/usr/bin/strace",
                                  TestSupport::HeldAtReads(TestSupport::ProgramPath(), input, 2, logs / "trace"),
                                  dir.path(), TestSupport::Console::kTerminal, environment.environment);
  ASSERT_TRUE(session.started());
  session.Send(c.encrypt ? "E\rS.KEY\rIN.BIN\rSUB/OUT\rQ\r" : "D\rIN.QV\rY\rN\rSUB/OUT\rQ\r");
  // Held once the output is open, before its first block.
  std::size_t held = 0;
  const pid_t program = TestSupport::HoldWhenShown(session, logs / "trace", "SUB/OUT\r\nPlease wait...", held);
  ASSERT_GT(program, 0) << "the job ended before it could be held" << session.screen();
  const bool writing = !Faults::OutputBeingWritten(dir, "SUB/OUT", program).empty();
  const bool moved = rename((dir / "SUB").c_str(), (dir / "MOVED").c_str()) == 0;
  if (c.stop) kill(program, SIGTERM);
  TestSupport::LetGo(session, logs / "trace", program, held);
  ASSERT_TRUE(writing) << "the output was no longer being written when the program was held";
  ASSERT_TRUE(moved);
  ASSERT_TRUE(session.WaitForExit(120000)) << "still running";

  auto after = Faults::Contents(dir.path());
  if (c.stop) {
    EXPECT_EQ(session.exitStatus(), 1) << session.screen();
    EXPECT_EQ(after, before) << "something stayed";
    return;
  }
  EXPECT_EQ(session.exitStatus(), 0) << session.screen();
  ASSERT_EQ(after.count("MOVED/OUT"), 1u) << session.screen();
  const std::string out = after["MOVED/OUT"];
  if (c.encrypt) {
    EXPECT_TRUE(GmpFormat::Decode(SlowKey(), out).data == data);
  } else {
    EXPECT_TRUE(out == data);
  }
  after.erase("MOVED/OUT");
  EXPECT_EQ(after, before) << "a temporary file stayed";
}

INSTANTIATE_TEST_SUITE_P(Faults, FolderMovedMeanwhile,
                         testing::Values(MovedFolderCase{"Encrypt", true, false},
                                         MovedFolderCase{"Decrypt", false, false},
                                         MovedFolderCase{"EncryptStopped", true, true},
                                         MovedFolderCase{"DecryptStopped", false, true}),
                         [](const testing::TestParamInfo<MovedFolderCase>& info) { return std::string(info.param.name); });

}  // namespace
