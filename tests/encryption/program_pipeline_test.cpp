// The whole program with its blocks on every processor it may use, against the same program held
// to one processor by `taskset`: the same screen, status and files for whole sessions, and a stop
// in the middle of the workers' blocks that ends at once with the terminal given back.
#include <sched.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "session.h"
#include "support/pty_session.h"
#include "support/syscall_trace.h"
#include "shell/processors.h"

namespace {

using Session::kStopped;

const std::string kStoredName = "STORED.BIN";

std::string Encrypted(const GmpFormat::Key& key, const std::string& data) {
  std::mt19937 random(5);
  return GmpFormat::Encode(key, "K.KEY", GmpFormat::StreamHead(kStoredName, data),
                           [&] { return static_cast<std::uint8_t>(random()); });
}

std::map<std::string, std::string> Files(const TestSupport::TempDir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    files[name] = TestSupport::ReadFile(dir / name);
  }
  return files;
}

// The lowest processor the tests may run on, as taskset names it; empty when there is only one.
std::string OneProcessor() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (Shell::ProcessorCount() < 2 || sched_getaffinity(0, sizeof set, &set) != 0) return "";
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) return std::to_string(cpu);
  }
  return "";
}

struct SessionCase {
  const char* name;
  std::string answers;
  int status;
  std::string screenPart;  // a piece of the screen that shows how the session went
  friend void PrintTo(const SessionCase& c, std::ostream* os) { *os << c.name; }
};

class ProgramPipeline : public testing::TestWithParam<SessionCase> {
 protected:
  // A 100-digit key K, another key W, the data, its encryption, a copy cut inside its blocks and
  // one with bytes after its last block.
  void Prepare(const TestSupport::TempDir& dir) const {
    Session::WriteKeyFiles(dir, key_);
    Session::WriteKeyFiles(dir, Session::KeyOf(100, 2), "W");
    TestSupport::WriteFile(dir / "DATA.BIN", data_);
    const std::string file = Encrypted(key_, data_);
    TestSupport::WriteFile(dir / "GOOD.ENC", file);
    TestSupport::WriteFile(dir / "CUT.ENC", file.substr(0, file.size() / 2));
    TestSupport::WriteFile(dir / "LONG.ENC", file + Session::AwkwardBytes(1000, 2));
  }

  const GmpFormat::Key& key_ = Session::KeyOf(100);
  const std::string data_ = Session::AwkwardBytes(40 * 1024, 1);
};

TEST_P(ProgramPipeline, SameAsOnOneProcessor) {
  const std::string cpu = OneProcessor();
  if (cpu.empty() || !TestSupport::FileExists("/usr/bin/taskset")) {
    GTEST_SKIP() << "needs two processors and taskset";
  }
  const SessionCase& c = GetParam();
  TestSupport::TempDir one;
  TestSupport::TempDir all;
  Prepare(one);
  Prepare(all);
  TestSupport::RunOptions held = TestSupport::Seeded(Session::kSeed, one.path());
  held.prefix = {"/usr/bin/taskset", "-c", cpu};
  const auto onOne = TestSupport::RunProgram(TestSupport::SeededProgramPath(), {}, c.answers, held);
  const auto onAll = Session::Run(all, c.answers);

  EXPECT_EQ(onOne.exitStatus, c.status) << onOne.screen;
  EXPECT_NE(onOne.screen.find(c.screenPart), std::string::npos) << onOne.screen;
  EXPECT_EQ(onAll.screen, onOne.screen);
  EXPECT_EQ(onAll.exitStatus, onOne.exitStatus);
  EXPECT_TRUE(Files(all) == Files(one));
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, ProgramPipeline,
    testing::Values(
        // The stored name exists: N keeps it, and another name is asked for.
        SessionCase{"EncryptThenDecryptToAnotherName",
                    "E\nK.KEY\nDATA.BIN\nDATA.ENC\nD\nDATA.ENC\nY\nY\nN\nOUT.BIN\nQ\n", 0,
                    "OUT.BIN\r\nPlease wait...+"},
        SessionCase{"DecryptWithWrongKey", "D\nGOOD.ENC\nN\nW.KDY\nQ\n", 1,
                    "Error: Probable wrong key\r\n" +
                        TestSupport::StoppedBecause("probable wrong key: the decrypted stream holds no file name")},
        SessionCase{"DecryptCutFile", "D\nCUT.ENC\nY\nY\nQ\n", 1,
                    "+file error: aborting\r\n" +
                        TestSupport::StoppedBecause("CUT.ENC: ends in the middle of the encrypted data")},
        SessionCase{"DecryptWithBytesAfterLastBlock", "D\nLONG.ENC\nY\nY\nQ\n", 0,
                    "+\r\nDecrypt done\r\n"}),
    [](const testing::TestParamInfo<SessionCase>& info) { return info.param.name; });

struct StopCase {
  const char* name;
  int signal;  // 0: Ctrl-C typed at the keyboard
  const char* reason;
  friend void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }
};

class StopWhileWorking : public testing::TestWithParam<StopCase> {};

// A stop arrives while workers are raising blocks: the program ends at the next +, with its reason
// on a line of its own and the notice, the terminal's settings back, and no output left. The job
// is held (strace stops it at each read of its input from the third on), so it is known to be
// running when the stop comes, and it goes on one read at a time until it stops: it cannot end
// first on any processor.
TEST_P(StopWhileWorking, EndsAtOnceWithTheTerminalRestored) {
  if (!TestSupport::HaveStrace()) GTEST_SKIP() << "strace is needed to hold the job";
  const GmpFormat::Key& key = Session::KeyOf(200);
  static const std::string data = Session::AwkwardBytes(2 << 20, 6);
  static const std::string file = Encrypted(key, data);
  TestSupport::TempDir dir;
  TestSupport::TempDir logs;
  Session::WriteKeyFiles(dir, key);
  TestSupport::WriteFile(dir / "BIG.ENC", file);

  const auto args = TestSupport::HeldAtReads(TestSupport::ProgramPath(), dir / "BIG.ENC", 3, logs / "trace");
  TestSupport::RunOptions environment;
  TestSupport::NoLeakCheck(environment);
  TestSupport::PtySession session("/usr/bin/strace", args, dir.path(), TestSupport::Console::kTerminal,
                                  environment.environment);
  ASSERT_TRUE(session.started());
  session.Send("D\rBIG.ENC\rY\rY\r");
  std::size_t held = 0;
  const pid_t program =
      TestSupport::HoldWhenShown(session, logs / "trace", "for decrypted file? Y\r\nPlease wait...+", held);
  ASSERT_GT(program, 0) << "the job ended before the stop could come" << session.screen();
  if (GetParam().signal == 0) {
    session.Send("\x03");
  } else {
    kill(program, GetParam().signal);
  }
  TestSupport::LetGo(session, logs / "trace", program, held);
  ASSERT_TRUE(session.WaitForExit()) << session.screen();
  EXPECT_EQ(session.exitStatus(), 1);
  EXPECT_TRUE(Session::EndsWith(session.screen(),
                                "+\r\nquorvanel: " + std::string(GetParam().reason) + "\r\n" + kStopped))
      << session.screen();
  EXPECT_TRUE(TestSupport::SameSettings(session.Settings(), session.settingsBefore()));
  EXPECT_FALSE(TestSupport::FileExists(dir / kStoredName));
  // Each hold was a stop and a continue in the middle of the blocks' line, which is not shown again.
  const std::string& screen = session.screen();
  const std::size_t blocks = screen.find("for decrypted file? Y\r\nPlease wait...");
  EXPECT_EQ(screen.find("Please wait...", blocks), screen.rfind("Please wait...")) << screen;
}

INSTANTIATE_TEST_SUITE_P(Stops, StopWhileWorking,
                         testing::Values(StopCase{"CtrlC", 0, "stopped by Ctrl-C"},
                                         StopCase{"Terminate", SIGTERM, "stopped by SIGTERM"},
                                         StopCase{"Interrupt", SIGINT, "stopped by SIGINT"}),
                         [](const testing::TestParamInfo<StopCase>& info) {
                           return info.param.name;
                         });

}  // namespace
