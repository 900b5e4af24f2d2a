// A stop in the middle of a long encryption: SIGTERM, SIGHUP, SIGINT or a typed Ctrl-C, on a real
// terminal, and while the screen takes nothing (a pipe that nobody reads, a terminal that nobody
// reads). The notice where the screen can take it, status 1, the terminal's settings given back,
// the input and key untouched, and the output holding nothing but the beginning of the encrypted
// file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <tuple>

#include "fault_run.h"
#include "support/pty_session.h"

namespace {

using TestSupport::TempDir;

struct StopCase {
  const char* name;
  int signal;  // 0: Ctrl-C typed
};

const GmpFormat::Key& LongKey() {
  static const GmpFormat::Key key = GmpFormat::MakeKey(200, 3);
  return key;
}

// A sparse file of zeros, big enough that no machine encrypts it before the stop arrives.
constexpr off_t kInputSize = 64 << 20;

void WriteSparseInput(const TempDir& dir) {
  const int fd = open((dir / "BIG.BIN").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, kInputSize), 0);
  close(fd);
}

// What was written is the start of the file that the whole run would have made.
void ExpectStartOfTheEncryption(const std::string& output, const GmpFormat::Key& key, const std::string& keyName) {
  const std::size_t plain = key.PlainBlockSize();
  const std::size_t blocks = output.size() / key.CipherBlockSize() + 1;
  std::string stream = std::string("BIG.BIN") + '\0';
  for (int shift = 0; shift < 32; shift += 8) stream += static_cast<char>(kInputSize >> shift);
  stream.resize(blocks * plain, '\0');
  const std::string start = GmpFormat::Encode(key, keyName, stream, [] { return 0; });
  EXPECT_TRUE(Faults::IsPrefix(output, start)) << output.size() << " bytes written";
  EXPECT_LT(output.size(), static_cast<std::size_t>(kInputSize) / 2) << "the stop came late";
}

class StopDuringEncryption : public testing::TestWithParam<StopCase> {};

TEST_P(StopDuringEncryption, EndsWithTheNoticeAndChangesNothingElse) {
  TempDir dir;
  TestSupport::WriteFile(dir / "B.KEY", GmpFormat::KeyFileText(LongKey().n, 'e', LongKey().e));
  WriteSparseInput(dir);
  const auto before = Faults::Contents(dir.path());

  TestSupport::PtySession session(TestSupport::ProgramPath(), {}, dir.path());
  ASSERT_TRUE(session.started());
  session.Send("E\rB.KEY\rBIG.BIN\rBIG.QV\r");
  ASSERT_TRUE(session.WaitFor("Please wait...+", 20000)) << session.screen();
  if (GetParam().signal != 0) {
    kill(session.pid(), GetParam().signal);
  } else {
    session.Send("\x03");
  }
  ASSERT_TRUE(session.WaitForExit(20000)) << "still running";

  EXPECT_EQ(session.exitStatus(), 1);
  EXPECT_TRUE(Faults::EndsWith(session.screen(), Faults::kStopped)) << session.screen();
  EXPECT_EQ(session.screen().find("Encrypt done"), std::string::npos);
  EXPECT_TRUE(TestSupport::SameSettings(session.settingsBefore(), session.Settings()));

  const auto after = Faults::Contents(dir.path());
  EXPECT_EQ(Faults::Differences(before, after, {"BIG.QV"}), std::vector<std::string>{});
  ExpectStartOfTheEncryption(after.count("BIG.QV") != 0 ? after.at("BIG.QV") : "", LongKey(), "B.KEY");
}

INSTANTIATE_TEST_SUITE_P(Faults, StopDuringEncryption,
                         testing::Values(StopCase{"Sigterm", SIGTERM}, StopCase{"Sighup", SIGHUP},
                                         StopCase{"CtrlC", 0}),
                         [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

enum class Screen { kPipe, kTerminal };

std::size_t SizeOf(const std::string& path) { return TestSupport::ReadFile(path).size(); }

// The program with its standard output and error on a pipe that this test never reads; standard
// input closed, the dialogue given as words.
pid_t StartWithUnreadPipe(const TempDir& dir, const std::vector<std::string>& words, int& reader) {
  int screen[2];
  if (pipe2(screen, O_CLOEXEC) != 0) return -1;
  const std::string binary = TestSupport::ProgramPath();
  std::vector<char*> argv = {const_cast<char*>(binary.c_str())};
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDONLY);
    if (null < 0 || dup2(null, 0) < 0 || dup2(screen[1], 1) < 0 || dup2(screen[1], 2) < 0) _exit(126);
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(screen[1]);
  reader = screen[0];
  return pid;
}

using StalledCase = std::tuple<Screen, int>;

class StopWhileTheScreenTakesNothing : public testing::TestWithParam<StalledCase> {};

// Encrypting a big file under a 20-digit key writes a + for every 8 bytes: the screen is full
// long before the end, and the program waits for room. A stop signal ends it all the same, within
// a second: no write, no wait and no lock outlives the stop, and the stop does not wait for the
// screen.
TEST_P(StopWhileTheScreenTakesNothing, EndsWithinASecond) {
  const auto& [screen, signalNumber] = GetParam();
  TempDir dir;
  Faults::WriteKeyFiles(dir);
  WriteSparseInput(dir);
  const std::vector<std::string> words = {"e", "K.KEY", "BIG.BIN", "BIG.QV", "q"};
  int reader = -1;
  pid_t pid = -1;
  std::unique_ptr<TestSupport::PtySession> session;
  if (screen == Screen::kPipe) {
    pid = StartWithUnreadPipe(dir, words, reader);
  } else {
    session = std::make_unique<TestSupport::PtySession>(TestSupport::ProgramPath(), words, dir.path());
    pid = session->pid();
  }
  ASSERT_GT(pid, 0);

  // The output stops growing once the screen is full and the program waits for it.
  const auto stalled = [&] {
    for (int round = 0; round < 200; ++round) {
      const std::size_t size = SizeOf(dir / "BIG.QV");
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      if (size > 0 && size == SizeOf(dir / "BIG.QV")) return true;
    }
    return false;
  };
  ASSERT_TRUE(stalled()) << "the encryption went on";
  ASSERT_NE(Faults::ProcessState(pid), 'Z') << "the program ended by itself";

  const auto sent = std::chrono::steady_clock::now();
  kill(pid, signalNumber);
  while (Faults::ProcessState(pid) != 'Z' && std::chrono::steady_clock::now() - sent < std::chrono::seconds(20)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
  EXPECT_LT(took.count(), 1000) << "ms from the signal to the end";

  int status = -1;
  if (session) {
    ASSERT_TRUE(session->WaitForExit(20000));
    status = session->exitStatus();
    EXPECT_TRUE(TestSupport::SameSettings(session->settingsBefore(), session->Settings()));
  } else {
    if (Faults::ProcessState(pid) != 'Z') kill(pid, SIGKILL);
    int raw = 0;
    waitpid(pid, &raw, 0);
    close(reader);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  EXPECT_EQ(status, 1);
  ExpectStartOfTheEncryption(TestSupport::ReadFile(dir / "BIG.QV"), Faults::TestKey(), "K.KEY");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, StopWhileTheScreenTakesNothing,
    testing::Combine(testing::Values(Screen::kPipe, Screen::kTerminal),
                     testing::Values(SIGTERM, SIGINT, SIGHUP)),
    [](const testing::TestParamInfo<StalledCase>& info) {
      return std::string(std::get<0>(info.param) == Screen::kPipe ? "Pipe" : "Terminal") + "_" +
             sigabbrev_np(std::get<1>(info.param));
    });

}  // namespace
