// Signals that stop, continue or end the program while it has the terminal in raw mode, as real
// processes on a pseudo-terminal. A job-control stop gives the user's settings back, a continue
// takes raw mode up again (after SIGSTOP too, which the program cannot see coming), and a signal
// that ends the program restores the terminal first and then ends it as the signal does.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "fault_run.h"
#include "support/pty_session.h"

namespace {

const std::string kPrompt = "Q)uit, G)enkey, E)ncrypt, or D)ecrypt? ";

bool Raw(const termios& settings) { return (settings.c_lflag & (ECHO | ICANON)) == 0; }

// Waits up to five seconds for the condition.
template <typename Condition>
bool Eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

struct StopCase {
  const char* name;
  int signal;
  bool seen;  // the program can see the stop coming and give the settings back first
  friend void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }
};

class StopAndContinue : public testing::TestWithParam<StopCase> {};

// As in an interactive shell: the program is a foreground job, stopped by kill and continued by
// fg; meanwhile the shell has the terminal in its own (the user's) settings.
TEST_P(StopAndContinue, TerminalModeIsTheProgramsAgainAndKeysAreReadAtOnce) {
  TestSupport::PtySession session(TestSupport::ProgramPath(), {}, "", TestSupport::Console::kTerminalJob);
  ASSERT_TRUE(session.started());
  ASSERT_GT(session.pid(), 0);
  ASSERT_TRUE(session.WaitFor(kPrompt)) << session.screen();
  ASSERT_TRUE(Raw(session.Settings()));

  kill(session.pid(), GetParam().signal);
  ASSERT_TRUE(Eventually([&] { return Faults::ProcessState(session.pid()) == 'T'; })) << "not stopped";
  if (GetParam().seen) {
    EXPECT_TRUE(TestSupport::SameSettings(session.Settings(), session.settingsBefore()));
  }
  session.SetSettings(session.settingsBefore());

  kill(session.pid(), SIGCONT);
  ASSERT_TRUE(Eventually([&] { return Raw(session.Settings()); })) << "raw mode not taken up again";
  const std::size_t from = session.screen().size();
  session.Send("x");
  ASSERT_TRUE(session.WaitFor("X", 2000, from)) << session.screen().substr(from);
  EXPECT_EQ(session.screen().find('x', from), std::string::npos) << "echoed by the terminal";
  session.Send("\rq\r");
  ASSERT_TRUE(session.WaitForExit()) << session.screen().substr(from);
  EXPECT_EQ(session.exitStatus(), 0);
  EXPECT_TRUE(TestSupport::SameSettings(session.Settings(), session.settingsBefore()));
}

INSTANTIATE_TEST_SUITE_P(Signals, StopAndContinue,
                         testing::Values(StopCase{"Tstp", SIGTSTP, true}, StopCase{"Stop", SIGSTOP, false}),
                         [](const testing::TestParamInfo<StopCase>& info) { return info.param.name; });

struct EndingCase {
  const char* name;
  int signal;
  bool byLimit;  // sent by the kernel at a CPU time limit of one second, not by kill
  bool stops;    // a stop, as SIGTERM's: status 1 and the signal as the reason
  friend void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }
};

class EndingSignal : public testing::TestWithParam<EndingCase> {};

// Started from a process that is not a shell (this test), which would not repair the terminal:
// the program restores it before it ends. A signal that asks for a stop ends it as SIGTERM does,
// with its name on a line of its own; any other ends it by the signal itself, so the parent sees
// that signal as the cause (no core file: the limit for them is 0). It comes in the middle of an
// encryption, so the output being written must go too: the folder is as it was.
TEST_P(EndingSignal, RestoresTheTerminalAndEndsAsTheSignalDoes) {
  const EndingCase& c = GetParam();
  TestSupport::TempDir dir;
  const GmpFormat::Key key = GmpFormat::MakeKey(200, 5);
  TestSupport::WriteFile(dir / "B.KEY", GmpFormat::KeyFileText(key.n, 'e', key.e));
  TestSupport::WriteFile(dir / "BIG.BIN", std::string(16 << 20, 'x'));
  const auto before = Faults::Digests(dir.path());
  const std::string limits = c.byLimit ? "ulimit -c 0; ulimit -S -t 1; " : "ulimit -c 0; ";
  TestSupport::PtySession session("/bin/sh", {"-c", limits + "exec \"$0\"", TestSupport::ProgramPath()},
                                  dir.path());
  ASSERT_TRUE(session.WaitFor(kPrompt)) << session.screen();
  ASSERT_TRUE(Raw(session.Settings()));
  // Every processor on the powers: under the limit, a second of processor time comes soon.
  session.Send("E\rB.KEY\rBIG.BIN\rBIG.QV\r");
  if (!c.byLimit) {
    ASSERT_TRUE(session.WaitFor("Please wait...+", 20000)) << session.screen();
    kill(session.pid(), c.signal);
  }
  ASSERT_TRUE(session.WaitForExit(60000)) << session.screen();
  if (c.stops) {
    EXPECT_EQ(session.exitStatus(), 1);
    const std::string reason = std::string("\r\nquorvanel: stopped by SIG") + sigabbrev_np(c.signal);
    EXPECT_TRUE(Faults::EndsWith(session.screen(), reason + "\r\n" + Faults::kStopped)) << session.screen();
  } else {
    EXPECT_EQ(session.signal(), c.signal) << "status " << session.exitStatus();
  }
  EXPECT_TRUE(TestSupport::SameSettings(session.Settings(), session.settingsBefore()));
  EXPECT_EQ(Faults::Digests(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal,
                         testing::Values(EndingCase{"Usr1", SIGUSR1, false, true},
                                         EndingCase{"Quit", SIGQUIT, false, true},
                                         EndingCase{"CpuLimit", SIGXCPU, true, true},
                                         EndingCase{"Power", SIGPWR, false, false},
                                         EndingCase{"Io", SIGIO, false, false}),
                         [](const testing::TestParamInfo<EndingCase>& info) { return info.param.name; });

}  // namespace
