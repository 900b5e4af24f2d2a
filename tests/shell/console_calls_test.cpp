// The console's system calls while a whole file is decrypted, traced with strace: the + of every
// block go out in few writes, the keyboard is looked at now and then rather than at every +, and
// every question is on the screen before the program waits for its answer. The session answers
// each question only once it shows, on pipes and on a real terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "oracle/gmp_format.h"
#include "support/pty_session.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

// What the trace says about standard input and output.
struct ConsoleCalls {
  std::size_t writes = 0;  // write(2) calls to standard output
  std::size_t looks = 0;   // poll(2) calls on standard input (or ppoll, pselect6), waiting or not
  // For every wait for input (a look with a timeout): what the screen showed as it began.
  std::vector<std::string> screensAtWaits;
};

// The bytes of a write(1, "...") line, which strace -xx shows as \xHH each.
std::string WrittenBytes(const std::string& line, std::size_t at) {
  std::string bytes;
  for (std::size_t i = at; i + 4 <= line.size() && line.compare(i, 2, "\\x") == 0; i += 4) {
    bytes += static_cast<char>(std::stoi(line.substr(i + 2, 2), nullptr, 16));
  }
  return bytes;
}

// The arguments of the call that starts at `open` (just past its parenthesis), split at the commas
// between them; the last one ends at the closing parenthesis or where another thread interrupted
// the call (" <unfinished ...>").
std::vector<std::string> Arguments(const std::string& line, std::size_t open) {
  std::vector<std::string> arguments(1);
  int depth = 0;
  for (std::size_t i = open; i < line.size(); ++i) {
    const char c = line[i];
    if (depth == 0 && (c == ')' || line.compare(i, 16, " <unfinished ...") == 0)) break;
    if (c == '[' || c == '{' || c == '(') ++depth;
    if (c == ']' || c == '}' || c == ')') --depth;
    if (depth == 0 && c == ',') {
      arguments.emplace_back();
      if (i + 1 < line.size() && line[i + 1] == ' ') ++i;
    } else {
      arguments.back() += c;
    }
  }
  return arguments;
}

// A timeout as strace shows a struct timespec: NULL (none: the call waits until something comes)
// or {tv_sec=S, tv_nsec=N}. Whether the call may wait.
bool TimespecWaits(const std::string& timeout) {
  if (timeout == "NULL") return true;
  const std::size_t seconds = timeout.find("tv_sec=");
  const std::size_t nanoseconds = timeout.find("tv_nsec=");
  return (seconds != std::string::npos && std::atol(timeout.c_str() + seconds + 7) != 0) ||
         (nanoseconds != std::string::npos && std::atol(timeout.c_str() + nanoseconds + 8) != 0);
}

// One trace line as a look at standard input, whichever call the C library makes of poll(2):
// poll itself (a timeout in milliseconds), ppoll (where the kernel has no poll, as on aarch64: a
// timespec) or pselect6 (descriptor sets and a timespec). Nothing when the line is no such look;
// otherwise whether it waits (a timeout other than 0).
std::optional<bool> LookAtInput(const std::string& line) {
  for (const std::string_view name : {"poll(", "ppoll(", "pselect6("}) {
    const std::size_t at = line.find(name);
    // The name starts the line or follows the thread's number.
    if (at == std::string::npos || (at > 0 && line[at - 1] != ' ')) continue;
    const std::vector<std::string> arguments = Arguments(line, at + name.size());
    if (name == "pselect6(") {  // (count, read set, write set, error set, timeout, mask)
      if (arguments.size() < 5 || !(arguments[1] == "[0]" || arguments[1].starts_with("[0 ")))
        return std::nullopt;
      return TimespecWaits(arguments[4]);
    }
    if (arguments.size() < 3 || !arguments[0].starts_with("[{fd=0, ")) return std::nullopt;
    if (name == "poll(") return std::atoi(arguments[2].c_str()) != 0;
    return TimespecWaits(arguments[2]);
  }
  return std::nullopt;
}

// The lines of `strace -f -xx -e trace=write,poll,ppoll,pselect6`; a call that another thread
// interrupts shows its arguments on an "<unfinished ...>" line, which counts as the call.
ConsoleCalls ReadTrace(const std::string& trace) {
  static const std::string write = "write(1, \"";
  ConsoleCalls calls;
  std::string screen;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    if (const std::size_t at = line.find(write); at != std::string::npos) {
      ++calls.writes;
      screen += WrittenBytes(line, at + write.size());
    } else if (const std::optional<bool> waits = LookAtInput(line)) {
      ++calls.looks;
      if (*waits) calls.screensAtWaits.push_back(screen);
    }
  }
  return calls;
}

// The reader on the lines strace 6 writes for each form of the look, so that the test below means
// the same wherever the C library calls another one.
struct LookLine {
  const char* name;
  const char* line;
  std::optional<bool> waits;
};

class TraceLookTest : public testing::TestWithParam<LookLine> {};

TEST_P(TraceLookTest, ReadsTheLookAndWhetherItWaits) {
  EXPECT_EQ(LookAtInput(GetParam().line), GetParam().waits) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(
    StraceLines, TraceLookTest,
    testing::Values(
        LookLine{"PollWaits",
                 "4711  poll([{fd=0, events=POLLIN}, {fd=3, events=POLLIN}], 2, 25) = 0 (Timeout)",
                 true},
        LookLine{"PollForever", "poll([{fd=0, events=POLLIN}], 1, -1)    = 1 ([{fd=0, "
                                "revents=POLLIN}])",
                 true},
        LookLine{"PollLooks", "poll([{fd=0, events=POLLIN}, {fd=3, events=POLLIN}], 2, 0) = 0 "
                              "(Timeout)",
                 false},
        LookLine{"PollOnAnother", "poll([{fd=1, events=POLLOUT}], 1, 100) = 1", std::nullopt},
        LookLine{"PpollWaits",
                 "ppoll([{fd=0, events=POLLIN}, {fd=3, events=POLLIN}], 2, {tv_sec=0, "
                 "tv_nsec=25000000}, NULL, 8) = 0 (Timeout)",
                 true},
        LookLine{"PpollSeconds",
                 "ppoll([{fd=0, events=POLLIN}], 1, {tv_sec=5, tv_nsec=0}, NULL, 8) = 0 (Timeout)",
                 true},
        LookLine{"PpollForever",
                 "ppoll([{fd=0, events=POLLIN}], 1, NULL, NULL, 8) = 1 ([{fd=0, revents=POLLIN}])",
                 true},
        LookLine{"PpollLooks",
                 "ppoll([{fd=0, events=POLLIN}], 1, {tv_sec=0, tv_nsec=0}, NULL, 8) = 1 ([{fd=0, "
                 "revents=POLLIN}], left {tv_sec=0, tv_nsec=0})",
                 false},
        LookLine{"PpollInterrupted",
                 "4712  ppoll([{fd=0, events=POLLIN}, {fd=3, events=POLLIN}], 2, {tv_sec=0, "
                 "tv_nsec=25000000}, NULL, 8 <unfinished ...>",
                 true},
        LookLine{"PpollOnAnother",
                 "ppoll([{fd=1, events=POLLOUT}], 1, NULL, NULL, 8) = 1", std::nullopt},
        LookLine{"Pselect6Waits",
                 "pselect6(1, [0], NULL, NULL, {tv_sec=0, tv_nsec=25000000}, {sigmask=NULL, "
                 "sigsetsize=8}) = 0 (Timeout)",
                 true},
        LookLine{"Pselect6Forever",
                 "pselect6(4, [0 3], NULL, NULL, NULL, {sigmask=NULL, sigsetsize=8}) = 1 (in [0])",
                 true},
        LookLine{"Pselect6Looks",
                 "pselect6(1, [0], NULL, NULL, {tv_sec=0, tv_nsec=0}, {sigmask=NULL, "
                 "sigsetsize=8}) = 1 (in [0], left {tv_sec=0, tv_nsec=0})",
                 false},
        LookLine{"Pselect6OnAnother",
                 "pselect6(4, [3], NULL, NULL, NULL, {sigmask=NULL, sigsetsize=8}) = 1",
                 std::nullopt},
        LookLine{"AWrite", "write(1, \"\\x2b\", 1) = 1", std::nullopt}),
    [](const testing::TestParamInfo<LookLine>& info) { return info.param.name; });

struct ChannelCase {
  const char* name;
  TestSupport::Console console;
  const char* enter;
  friend void PrintTo(const ChannelCase& c, std::ostream* os) { *os << c.name; }
};

class ConsoleCallsTest : public testing::TestWithParam<ChannelCase> {};

// 256 KiB under a 7-digit key: 131 075 blocks, one + each.
TEST_P(ConsoleCallsTest, DecryptingAFileTakesFewCallsAndEveryQuestionShowsBeforeItsWait) {
  const std::string strace = "/usr/bin/strace";
  ASSERT_EQ(access(strace.c_str(), X_OK), 0) << "these counts need strace";
  const GmpFormat::Key key = GmpFormat::MakeKey(7, 12);
  std::string data(256 << 10, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
  TestSupport::TempDir dir;
  TestSupport::WriteFile(dir / "K.KDY", GmpFormat::KeyFileText(key.n, 'd', key.d));
  TestSupport::WriteFile(
      dir / "IN.ENC",
      GmpFormat::Encode(key, "K.KEY", GmpFormat::StreamHead("IN.BIN", data), [] { return 0; }));

  const std::string trace = dir / "trace";
  // A sanitizer build's leak check cannot run under ptrace.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  const std::string noLeakCheck =
      std::string("ASAN_OPTIONS=") + (sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0";
  TestSupport::PtySession session(
      strace,
      {"-f", "-qq", "--seccomp-bpf", "-xx", "-s", "65536", "-e", "trace=write,?poll,ppoll,?pselect6", "-E",
       noLeakCheck, "-o", trace, TestSupport::ProgramPath()},
      dir.path(), GetParam().console);
  ASSERT_TRUE(session.started());
  const std::vector<std::pair<std::string, std::string>> steps = {{"D)ecrypt? ", "D"},
                                                                  {"want to decrypt? ", "IN.ENC"},
                                                                  {"decryption key? ", "Y"},
                                                                  {"decrypted file? ", "Y"},
                                                                  {"D)ecrypt? ", "Q"}};
  std::size_t from = 0;
  for (const auto& [question, answer] : steps) {
    ASSERT_TRUE(session.WaitFor(question, 60000, from)) << session.screen().substr(from);
    from = session.screen().find(question, from) + question.size();
    session.Send(answer + GetParam().enter);
  }
  ASSERT_TRUE(session.WaitForExit(60000)) << session.screen().substr(from);
  ASSERT_EQ(session.exitStatus(), 0) << session.screen();
  EXPECT_TRUE(TestSupport::ReadFile(dir / "IN.BIN") == data);

  const ConsoleCalls calls = ReadTrace(TestSupport::ReadFile(trace));
  // One call per + would be 131 075 of each.
  EXPECT_GT(calls.writes, 0u);
  EXPECT_LE(calls.writes, 500u);
  EXPECT_LE(calls.looks, 1000u);
  // The program waits at each of the five questions (and may wait more often at them, when an
  // answer comes in pieces), each time with the question at the end of the screen.
  EXPECT_GE(calls.screensAtWaits.size(), steps.size());
  for (const std::string& screen : calls.screensAtWaits) {
    EXPECT_TRUE(screen.size() >= 2 && screen.compare(screen.size() - 2, 2, "? ") == 0)
        << "waits with the screen ending in: "
        << screen.substr(screen.size() > 80 ? screen.size() - 80 : 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Channels, ConsoleCallsTest,
    testing::Values(ChannelCase{"Pipes", TestSupport::Console::kPipes, "\n"},
                    ChannelCase{"Terminal", TestSupport::Console::kTerminal, "\r"}),
    [](const testing::TestParamInfo<ChannelCase>& info) { return info.param.name; });

}  // namespace
