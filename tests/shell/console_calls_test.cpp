// The console's system calls while a whole file is decrypted, traced with strace: the + of every
// block go out in few writes, the keyboard is looked at now and then rather than at every +, and
// every question is on the screen before the program waits for its answer. The session answers
// each question only once it shows, on pipes and on a real terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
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
  std::size_t looks = 0;   // poll(2) calls on standard input, waiting or not
  // For every wait for input (a poll with a timeout): what the screen showed as it began.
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

// The lines of `strace -f -xx -e trace=write,poll`; a call that another thread interrupts shows
// its arguments on an "<unfinished ...>" line, which counts as the call.
ConsoleCalls ReadTrace(const std::string& trace) {
  static const std::string write = "write(1, \"";
  static const std::string poll = "poll([{fd=0, ";
  ConsoleCalls calls;
  std::string screen;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    if (const std::size_t at = line.find(write); at != std::string::npos) {
      ++calls.writes;
      screen += WrittenBytes(line, at + write.size());
    } else if (const std::size_t at = line.find(poll); at != std::string::npos) {
      ++calls.looks;
      // poll([...], count, timeout): a timeout other than 0 is a wait.
      const std::size_t count = line.find("}], ", at);
      const std::size_t timeout = line.find(", ", count + 4);
      if (timeout != std::string::npos && std::atoi(line.c_str() + timeout + 2) != 0) {
        calls.screensAtWaits.push_back(screen);
      }
    }
  }
  return calls;
}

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
      {"-f", "-qq", "--seccomp-bpf", "-xx", "-s", "65536", "-e", "trace=write,poll", "-E",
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
