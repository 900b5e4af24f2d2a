// Stops that come while the screen takes nothing, once the job has written its blocks and waits
// for the screen before its output takes its name (a pipe that nobody reads, a terminal held with
// Ctrl-S); and the signals that would end the program by default, which stop it as SIGTERM does,
// their reason on a line of its own where standard output and error are one pipe.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fault_run.h"
#include "support/pty_session.h"

namespace {

using TestSupport::TempDir;

void MakeSparse(const std::string& path, off_t size) {
  TestSupport::WriteFile(path, "");
  ASSERT_EQ(truncate(path.c_str(), size), 0);
}

// Waits up to twenty seconds for the process to end (a zombie), and says how long it took.
std::chrono::milliseconds TimeToEnd(pid_t pid) {
  const auto sent = std::chrono::steady_clock::now();
  while (Faults::ProcessState(pid) != 'Z' && std::chrono::steady_clock::now() - sent < std::chrono::seconds(20)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
}

std::string ReadToEnd(int fd) {
  std::string text;
  char chunk[65536];
  for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(got));
  return text;
}

int Reap(pid_t pid) {
  int raw = 0;
  if (waitpid(pid, &raw, 0) != pid) return -1;
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

enum class Screen { kUnreadPipe, kTerminalOnHold };

struct StuckCase {
  Screen screen;
  int signal;  // 0: Ctrl-C typed, which also lets the terminal's output go on
  bool replacing;
};

std::vector<StuckCase> StuckCases() {
  std::vector<StuckCase> cases;
  for (const Screen screen : {Screen::kUnreadPipe, Screen::kTerminalOnHold}) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, 0}) {
      if (signal == 0 && screen == Screen::kUnreadPipe) continue;
      for (const bool replacing : {false, true}) cases.push_back({screen, signal, replacing});
    }
  }
  return cases;
}

// A + per 8-byte block under the 20-digit key: far more signs than a pipe holds, and more blocks
// than the widest terminal has columns.
constexpr off_t kInputSize = 2 << 20;
constexpr unsigned short kWidest = 65535;

class StopAtAStuckScreen : public testing::TestWithParam<StuckCase> {};

// The job waits for a screen that takes nothing, its output not yet under its name. A stop there
// drops the output: no file at its name, an old one
// as it was, no temporary, status 1, no "Encrypt done", within a second or two.
TEST_P(StopAtAStuckScreen, DropsTheFinishedOutput) {
  const StuckCase& c = GetParam();
  TempDir dir;
  Faults::WriteKeyFiles(dir);
  MakeSparse(dir / "BIG.BIN", kInputSize);
  if (c.replacing) TestSupport::WriteFile(dir / "BIG.QV", "the old output");
  const auto before = Faults::Digests(dir.path());
  std::vector<std::string> words = {"e", "K.KEY", "BIG.BIN", "BIG.QV"};
  if (c.replacing) words.push_back("y");
  words.push_back("q");

  int reader = -1;
  pid_t pid = -1;
  std::unique_ptr<TestSupport::PtySession> session;
  if (c.screen == Screen::kUnreadPipe) {
    pid = Faults::StartWithUnreadPipe(dir, words, reader);
  } else {
    // The shell waits for a line before it becomes the program: the Ctrl-S before it holds the
    // terminal's output from the program's first byte on.
    std::vector<std::string> args = {"-c", "read line; exec \"$0\" \"$@\"", TestSupport::ProgramPath()};
    args.insert(args.end(), words.begin(), words.end());
    session = std::make_unique<TestSupport::PtySession>("/bin/sh", args, dir.path(), TestSupport::Console::kTerminal,
                                                        std::vector<std::string>{}, kWidest);
    ASSERT_TRUE(session->started());
    session->Send("\x13\r");
    pid = session->pid();
  }
  ASSERT_GT(pid, 0);

  // Written up to the output's last buffer: the job is at its end, and waits for the screen before
  // the output takes its name, since it has more signs to show than the screen takes (the unread
  // pipe holds 64 KiB; the held terminal nothing, and its bar is some 65,000 signs wide).
  const bool stuck = Faults::EncryptionWrittenToItsLastBuffer(dir, pid, kInputSize);
  ASSERT_TRUE(stuck) << "the program never waited for the screen";
  ASSERT_NE(Faults::ProcessState(pid), 'Z') << "the program ended by itself";

  if (c.signal != 0) {
    kill(pid, c.signal);
  } else {
    session->Send("\x03");
  }
  const auto took = TimeToEnd(pid);
  EXPECT_LT(took.count(), 2000) << "ms from the stop to the end";

  std::string screen;
  int status = -1;
  if (session) {
    session->Send("\x11");
    ASSERT_TRUE(session->WaitForExit(20000));
    status = session->exitStatus();
    screen = session->screen();
  } else {
    if (Faults::ProcessState(pid) != 'Z') kill(pid, SIGKILL);
    screen = ReadToEnd(reader);
    close(reader);
    status = Reap(pid);
  }
  EXPECT_EQ(status, 1);
  EXPECT_EQ(screen.find("Encrypt done"), std::string::npos) << "the job went on after the stop";
  EXPECT_EQ(Faults::Digests(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Faults, StopAtAStuckScreen, testing::ValuesIn(StuckCases()),
                         [](const testing::TestParamInfo<StuckCase>& info) {
                           const StuckCase& c = info.param;
                           return std::string(c.screen == Screen::kUnreadPipe ? "UnreadPipe" : "TerminalOnHold") +
                                  "_" + (c.signal == 0 ? "CtrlC" : sigabbrev_np(c.signal)) + "_" +
                                  (c.replacing ? "Replacing" : "New");
                         });

class OtherStopSignal : public testing::TestWithParam<int> {};

// Sent in the middle of an encryption whose standard output and error are one pipe, read as it
// fills: the signs so far, a line end, the reason with the signal's name, the notice, status 1,
// and the folder as it was.
TEST_P(OtherStopSignal, StopsAsSigtermDoes) {
  const int signalNumber = GetParam();
  TempDir dir;
  const GmpFormat::Key key = GmpFormat::MakeKey(200, 3);
  TestSupport::WriteFile(dir / "B.KEY", GmpFormat::KeyFileText(key.n, 'e', key.e));
  MakeSparse(dir / "BIG.BIN", off_t{64} << 20);
  const auto before = Faults::Digests(dir.path());
  int reader = -1;
  const pid_t pid = Faults::StartWithUnreadPipe(dir, {"e", "B.KEY", "BIG.BIN", "BIG.QV", "q"}, reader);
  ASSERT_GT(pid, 0);
  std::string screen;
  std::mutex screenLock;
  std::thread reading([&] {
    char chunk[4096];
    for (ssize_t got; (got = read(reader, chunk, sizeof chunk)) > 0;) {
      const std::lock_guard<std::mutex> hold(screenLock);
      screen.append(chunk, static_cast<std::size_t>(got));
    }
  });
  const auto running = [&] {
    const std::lock_guard<std::mutex> hold(screenLock);
    return screen.find("Please wait...+") != std::string::npos;
  };
  for (int round = 0; round < 2000 && !running(); ++round) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool wasRunning = running();
  kill(pid, wasRunning ? signalNumber : SIGKILL);
  const int status = Reap(pid);
  reading.join();
  close(reader);
  ASSERT_TRUE(wasRunning) << screen;
  EXPECT_EQ(status, 1);
  const std::string reason = std::string("stopped by SIG") + sigabbrev_np(signalNumber);
  EXPECT_TRUE(Faults::EndsWith(screen, "+\r\n" + TestSupport::StoppedBecause(reason))) << screen.substr(screen.size() - 200);
  EXPECT_EQ(Faults::Digests(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Faults, OtherStopSignal,
                         testing::Values(SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ),
                         [](const testing::TestParamInfo<int>& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace
