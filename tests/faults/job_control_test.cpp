// Job control as on every Linux program, on a real pseudo-terminal: the suspend key (Ctrl-Z) at a
// question and during a long encryption, a run answered by words in the background, a run that
// wants the keyboard from the background, and signals the caller ignores (nohup, a background job
// of a non-interactive shell), which stay ignored.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "fault_run.h"
#include "support/pty_session.h"
#include "support/syscall_trace.h"

namespace {

const std::string kMenu = "Q)uit, G)enkey, E)ncrypt, or D)ecrypt? ";
const std::string kKeyQuestion = "What key file do you want to use for encryption? ";

bool Raw(const termios& settings) { return (settings.c_lflag & (ECHO | ICANON)) == 0; }

template <typename Condition>
bool Eventually(Condition condition, int seconds = 10) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The first processor this process may run on: one processor keeps a long job long, whatever
// the machine.
std::string FirstProcessor() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return "";
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) return std::to_string(cpu);
  }
  return "";
}

bool Stopped(const TestSupport::PtySession& session) {
  return Eventually([&] { return Faults::ProcessState(session.pid()) == 'T'; });
}

// The folder of a test: the key pair K, and IN.BIN.
class JobControl : public testing::Test {
 protected:
  void SetUp() override {
    Faults::WriteKeyFiles(dir);
    TestSupport::WriteFile(dir / "IN.BIN", kData);
  }

  // OUT.QV decrypted by the program into BACK.BIN holds IN.BIN's bytes.
  void ExpectDecryptsBack(const std::string& output, const std::string& data) {
    TestSupport::RunOptions options;
    options.directory = dir.path();
    options.closeInput = true;
    options.timeoutSeconds = 120;
    const auto run = TestSupport::RunProgram(TestSupport::ProgramPath(), {"d", output, "y", "n", "back.bin", "q"}, "",
                                             options);
    ASSERT_EQ(run.exitStatus, 0) << run.screen.substr(0, 2000);
    EXPECT_TRUE(TestSupport::ReadFile(dir / "BACK.BIN") == data);
  }

  const std::string kData = Faults::SomeBytes(20000, 4);
  TestSupport::TempDir dir;
};

struct SuspendCase {
  const char* name;
  bool byKey;  // Ctrl-Z typed; otherwise SIGTSTP sent, as kill -TSTP does
  friend void PrintTo(const SuspendCase& c, std::ostream* os) { *os << c.name; }
};

class SuspendAtAQuestion : public JobControl, public testing::WithParamInterface<SuspendCase> {};

// Stopped in the middle of an answer: the user's settings while stopped, raw mode after, the
// question and the answer so far written again on a new line, and the answer goes on from there.
TEST_P(SuspendAtAQuestion, ShowsTheQuestionAndTheTypedPartAgain) {
  TestSupport::PtySession session(TestSupport::ProgramPath(), {}, dir.path(), TestSupport::Console::kTerminalJob);
  ASSERT_TRUE(session.WaitFor(kMenu)) << session.screen();
  session.Send("e\r");
  ASSERT_TRUE(session.WaitFor(kKeyQuestion)) << session.screen();
  session.Send("k.k");
  ASSERT_TRUE(session.WaitFor(kKeyQuestion + "K.K")) << session.screen();
  if (GetParam().byKey) {
    session.Send("\x1a");
  } else {
    kill(session.pid(), SIGTSTP);
  }
  ASSERT_TRUE(Stopped(session)) << "not stopped";
  EXPECT_TRUE(TestSupport::SameSettings(session.Settings(), session.settingsBefore()));
  const std::size_t stoppedAt = session.screen().size();

  kill(session.pid(), SIGCONT);
  ASSERT_TRUE(session.WaitFor("\r\n" + kKeyQuestion + "K.K", 5000, stoppedAt))
      << session.screen().substr(stoppedAt);
  ASSERT_TRUE(Eventually([&] { return Raw(session.Settings()); }));
  session.Send("ey\rin.bin\rout.qv\rq\r");
  ASSERT_TRUE(session.WaitForExit(20000)) << session.screen();
  EXPECT_EQ(session.exitStatus(), 0) << session.screen();
  EXPECT_NE(session.screen().find(kKeyQuestion + "K.KEY\r\nWhat file do you want to encrypt? IN.BIN\r\n", stoppedAt),
            std::string::npos)
      << session.screen();
  EXPECT_TRUE(TestSupport::SameSettings(session.Settings(), session.settingsBefore()));
  ExpectDecryptsBack("OUT.QV", kData);
}

INSTANTIATE_TEST_SUITE_P(Ways, SuspendAtAQuestion,
                         testing::Values(SuspendCase{"SuspendKey", true}, SuspendCase{"SigTstp", false}),
                         [](const testing::TestParamInfo<SuspendCase>& info) { return info.param.name; });

// Keys that come in the same read as Ctrl-Z wait for their turn: the program stops at once, and
// once continued shows the question again before it echoes them, never on the shell's line.
TEST_F(JobControl, KeysTypedWithTheSuspendKeyComeAfterTheQuestionAgain) {
  TestSupport::PtySession session(TestSupport::ProgramPath(), {}, dir.path(), TestSupport::Console::kTerminalJob);
  ASSERT_TRUE(session.WaitFor(kMenu)) << session.screen();
  session.Send("e\r");
  ASSERT_TRUE(session.WaitFor(kKeyQuestion)) << session.screen();
  session.Send("k.\x1ak");
  ASSERT_TRUE(Stopped(session)) << "not stopped";
  const std::size_t stoppedAt = session.screen().size();
  kill(session.pid(), SIGCONT);
  ASSERT_TRUE(session.WaitFor(kKeyQuestion + "K.K", 5000, stoppedAt)) << session.screen().substr(stoppedAt);
  EXPECT_EQ(session.screen().substr(stoppedAt), "\r\n" + kKeyQuestion + "K.K");
  session.Send("ey\rin.bin\rout.qv\rq\r");
  ASSERT_TRUE(session.WaitForExit(20000)) << session.screen();
  EXPECT_EQ(session.exitStatus(), 0) << session.screen();
}

// Every answer a word: a line typed meanwhile is for whatever reads the terminal next (the shell),
// and is still there when the program ends, though the job looked at the keyboard for a Ctrl-C
// after each of many continues (strace holds it at each read of its input).
TEST_F(JobControl, RunAnsweredByWordsLeavesATypedLineUnread) {
  if (!TestSupport::HaveStrace()) GTEST_SKIP() << "strace is needed to hold the job";
  TestSupport::WriteFile(dir / "BIG.BIN", Faults::SomeBytes(1 << 20, 5));
  TestSupport::TempDir logs;
  std::vector<std::string> args = TestSupport::HeldAtReads(TestSupport::ProgramPath(), dir / "BIG.BIN", 2, logs / "trace");
  for (const char* word : {"e", "k.key", "big.bin", "big.qv", "q"}) args.push_back(word);
  TestSupport::RunOptions environment;
  TestSupport::NoLeakCheck(environment);
  TestSupport::PtySession session("/usr/bin/strace", args, dir.path(), TestSupport::Console::kTerminal,
                                  environment.environment);
  // Held at its second read of the input, which only the job reads: every answer has been taken.
  // Not held until its text is shown: that comes from the screen's own thread, which may not run
  // between one held read and the next.
  std::size_t held = 1;
  const pid_t program = TestSupport::WaitUntilStopped(logs / "trace", held, 10000, &session);
  ASSERT_GT(program, 0) << "the job ended before it could be held" << session.screen()
                        << TestSupport::ReadFile(logs / "trace");
  session.Send("ls\r");
  TestSupport::LetGo(session, logs / "trace", program, held);
  ASSERT_TRUE(session.WaitForExit(60000)) << session.screen();
  EXPECT_EQ(session.exitStatus(), 0) << session.screen();
  EXPECT_EQ(session.UnreadInput(), "ls\n");
}

// Ctrl-Z during a long encryption (on one processor, so that it stays long) stops it at once, not
// at the next question; continued, it finishes: the file whole, its progress line full, and the key
// never reaches the menu.
TEST_F(JobControl, SuspendKeyDuringALongEncryption) {
  const std::string cpu = FirstProcessor();
  if (cpu.empty() || !TestSupport::FileExists("/usr/bin/taskset")) GTEST_SKIP() << "needs taskset";
  const GmpFormat::Key key = GmpFormat::MakeKey(200, 5);
  TestSupport::WriteFile(dir / "B.KEY", GmpFormat::KeyFileText(key.n, 'e', key.e));
  TestSupport::WriteFile(dir / "B.KDY", GmpFormat::KeyFileText(key.n, 'd', key.d));
  const std::string data = Faults::SomeBytes(4 << 20, 9);
  TestSupport::WriteFile(dir / "BIG.BIN", data);
  TestSupport::PtySession session("/usr/bin/taskset", {"-c", cpu, TestSupport::ProgramPath()}, dir.path(),
                                  TestSupport::Console::kTerminalJob);
  ASSERT_TRUE(session.WaitFor(kMenu)) << session.screen();
  session.Send("E\rB.KEY\rBIG.BIN\rBIG.QV\r");
  ASSERT_TRUE(session.WaitFor("Please wait...+", 60000)) << session.screen();
  session.Send("\x1a");
  ASSERT_TRUE(Stopped(session)) << "not stopped";
  ASSERT_EQ(session.screen().find("Encrypt done"), std::string::npos) << "the encryption ended before the key";
  EXPECT_TRUE(TestSupport::SameSettings(session.Settings(), session.settingsBefore()));

  kill(session.pid(), SIGCONT);
  ASSERT_TRUE(session.WaitFor("Encrypt done\r\n\r\n" + kMenu, 300000)) << session.screen().substr(0, 2000);
  EXPECT_EQ(session.screen().find("What?"), std::string::npos);
  session.Send("q\r");
  ASSERT_TRUE(session.WaitForExit()) << session.screen().substr(0, 2000);
  EXPECT_EQ(session.exitStatus(), 0);
  const std::string& screen = session.screen();
  // Far more blocks than the terminal's 80 columns hold: the signs fill the line once.
  ASSERT_GT(GmpFormat::BlockCount(key, 7 + 6 + data.size()), 80u);
  EXPECT_EQ(static_cast<std::size_t>(std::count(screen.begin(), screen.end(), '+')),
            80 - std::string("Please wait...").size());
  ExpectDecryptsBack("BIG.QV", data);
}

// Every answer a word: the program never touches the terminal, so in the background it runs to
// its end as any program that only writes does.
TEST_F(JobControl, RunAnsweredByWordsFinishesInTheBackground) {
  TestSupport::PtySession session(TestSupport::ProgramPath(), {"e", "k.key", "in.bin", "out.qv", "q"}, dir.path(),
                                  TestSupport::Console::kBackgroundJob);
  ASSERT_TRUE(session.WaitForExit(20000)) << "state " << Faults::ProcessState(session.pid()) << "\n"
                                          << session.screen();
  EXPECT_EQ(session.exitStatus(), 0);
  EXPECT_NE(session.screen().find("Encrypt done"), std::string::npos) << session.screen();
  EXPECT_TRUE(TestSupport::SameSettings(session.Settings(), session.settingsBefore()));
  ExpectDecryptsBack("OUT.QV", kData);
}

// A question the words leave open stops the program in the background, as reading the terminal
// stops any program, with the question shown; brought to the foreground, it takes the answer.
TEST_F(JobControl, RunThatWantsTheKeyboardStopsInTheBackgroundUntilFg) {
  TestSupport::PtySession session(TestSupport::ProgramPath(), {"e", "k.key"}, dir.path(),
                                  TestSupport::Console::kBackgroundJob);
  ASSERT_TRUE(Stopped(session)) << session.screen();
  ASSERT_TRUE(session.WaitFor("What file do you want to encrypt? ", 5000)) << session.screen();
  EXPECT_TRUE(TestSupport::SameSettings(session.Settings(), session.settingsBefore()));
  session.Foreground();
  ASSERT_TRUE(Eventually([&] { return Raw(session.Settings()); })) << "raw mode not taken";
  session.Send("in.bin\rout.qv\rq\r");
  ASSERT_TRUE(session.WaitForExit(20000)) << session.screen();
  EXPECT_EQ(session.exitStatus(), 0);
  EXPECT_TRUE(TestSupport::SameSettings(session.Settings(), session.settingsBefore()));
  ExpectDecryptsBack("OUT.QV", kData);
}

struct IgnoredCase {
  const char* name;
  int signal;
  // The command the program runs under; "$0" is the program, then its words.
  std::vector<std::string> command;
  friend void PrintTo(const IgnoredCase& c, std::ostream* os) { *os << c.name; }
};

class IgnoredSignal : public JobControl, public testing::WithParamInterface<IgnoredCase> {};

// The signal comes during an encryption and again at the menu: the program finishes its job and
// ends when the input says so.
TEST_P(IgnoredSignal, StaysIgnored) {
  const IgnoredCase& c = GetParam();
  const GmpFormat::Key key = GmpFormat::MakeKey(200, 5);
  TestSupport::WriteFile(dir / "B.KEY", GmpFormat::KeyFileText(key.n, 'e', key.e));
  TestSupport::WriteFile(dir / "B.KDY", GmpFormat::KeyFileText(key.n, 'd', key.d));
  const std::string data = Faults::SomeBytes(4 << 20, 9);
  TestSupport::WriteFile(dir / "BIG.BIN", data);
  std::vector<std::string> args(c.command.begin() + 1, c.command.end());
  for (const char* word : {"e", "b.key", "big.bin", "big.qv"}) args.push_back(word);
  TestSupport::PtySession session(c.command[0], args, dir.path(), TestSupport::Console::kPipes);
  ASSERT_TRUE(session.WaitFor("Please wait...", 60000)) << session.screen();
  // The program's own pid: the shell tells it; nohup becomes the program.
  pid_t pid = session.pid();
  const std::size_t told = session.screen().find("job ");
  if (told != std::string::npos) pid = static_cast<pid_t>(std::stol(session.screen().substr(told + 4)));
  kill(pid, c.signal);
  ASSERT_TRUE(session.WaitFor("Encrypt done\r\n\r\n" + kMenu, 120000)) << session.screen().substr(0, 2000);
  kill(pid, c.signal);
  usleep(100'000);
  session.Send("q\n");
  ASSERT_TRUE(session.WaitForExit(20000)) << session.screen().substr(0, 2000);
  EXPECT_EQ(session.exitStatus(), 0) << session.screen().substr(0, 2000);
  EXPECT_EQ(session.screen().find("===>"), std::string::npos);
  ExpectDecryptsBack("BIG.QV", data);
}

INSTANTIATE_TEST_SUITE_P(
    Callers, IgnoredSignal,
    testing::Values(IgnoredCase{"HangUpUnderNohup", SIGHUP, {"/usr/bin/nohup", TestSupport::ProgramPath()}},
                    // A non-interactive shell starts a background job with SIGINT ignored; its
                    // standard input stays the test's pipe.
                    IgnoredCase{"InterruptInABackgroundJob",
                                SIGINT,
                                {"/bin/sh", "-c", "exec 3<&0; \"$0\" \"$@\" <&3 & echo \"job $!\"; wait $!",
                                 TestSupport::ProgramPath()}}),
    [](const testing::TestParamInfo<IgnoredCase>& info) { return info.param.name; });

}  // namespace
