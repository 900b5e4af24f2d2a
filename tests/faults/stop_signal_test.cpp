// A stop in the middle of a long encryption or decryption: SIGINT, SIGTERM, SIGHUP or a typed
// Ctrl-C on a real terminal, while a new output is written, while an existing one is being
// replaced, and while the input itself is; and a stop signal while the screen takes nothing (a pipe
// that nobody reads, a terminal that nobody reads). The notice where the screen can take it, status
// 1, the terminal's settings given back, and the folder exactly as it was: no output, no temporary
// file, every file unchanged.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "fault_run.h"
#include "support/pty_session.h"

namespace {

using TestSupport::TempDir;

enum class Operation { kEncrypt, kDecrypt };
enum class Output { kNew, kReplaced, kInput };

struct StopCase {
  const char* name;
  Operation operation;
  Output output;
  int signal;  // 0: Ctrl-C typed
  friend void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }
};

const GmpFormat::Key& LongKey() {
  static const GmpFormat::Key key = GmpFormat::MakeKey(200, 3);
  return key;
}

// Sparse files of zeros, big enough that no machine gets through them before the stop arrives.
constexpr off_t kInputSize = 64 << 20;

void MakeSparse(const std::string& path, const std::string& start, off_t size) {
  TestSupport::WriteFile(path, start);
  ASSERT_EQ(truncate(path.c_str(), size), 0);
}

// BIG.QV: the encryption of kInputSize zeros stored as BIG.BIN. A cipher block of zeros decrypts
// to zeros, so only the first block, which holds the name and the length, needs a power.
void MakeEncryptedZeros(const TempDir& dir) {
  const GmpFormat::Key& key = LongKey();
  const std::size_t plain = key.PlainBlockSize();
  const std::size_t blocks = static_cast<std::size_t>(kInputSize) / plain + 1;
  // The data end where the stream's closing 0 is the last byte of the last block.
  const std::size_t length = blocks * plain - std::string("BIG.BIN").size() - 6;
  std::string head = std::string("BIG.BIN") + '\0';
  for (int shift = 0; shift < 32; shift += 8) head += static_cast<char>(length >> shift);
  head.resize(plain, '\0');
  const std::string first = GmpFormat::Encode(key, "B.KEY", head, [] { return 0; });
  MakeSparse(dir / "BIG.QV", first, static_cast<off_t>(first.size() + (blocks - 1) * key.CipherBlockSize()));
}

// The typed answers, and what the screen shows once the blocks are being written.
void Dialogue(const StopCase& c, std::string& keys, std::string& running) {
  if (c.operation == Operation::kEncrypt) {
    const std::string output = c.output == Output::kInput ? "BIG.BIN" : "BIG.QV";
    keys = "E\rB.KEY\rBIG.BIN\r" + output + "\r";
    running = c.output == Output::kNew ? output + "\r\nPlease wait...+" : "(Y/N) Y\r\nPlease wait...+";
    if (c.output != Output::kNew) keys += "Y\r";
    return;
  }
  keys = "D\rBIG.QV\rY\r";
  switch (c.output) {
    case Output::kNew:
      keys += "Y\r";
      running = "for decrypted file? Y\r\nPlease wait...+";
      break;
    case Output::kReplaced:
      keys += "Y\rY\r";
      running = "BIG.BIN exists, delete? (Y/N) Y\r\nPlease wait...+";
      break;
    case Output::kInput:
      keys += "N\rBIG.QV\rY\r";
      running = "BIG.QV exists, delete? (Y/N) Y\r\nPlease wait...+";
      break;
  }
}

class StopWhileWriting : public testing::TestWithParam<StopCase> {};

TEST_P(StopWhileWriting, EndsWithTheNoticeAndChangesNothing) {
  const StopCase& c = GetParam();
  TempDir dir;
  TestSupport::WriteFile(dir / "B.KEY", GmpFormat::KeyFileText(LongKey().n, 'e', LongKey().e));
  TestSupport::WriteFile(dir / "B.KDY", GmpFormat::KeyFileText(LongKey().n, 'd', LongKey().d));
  if (c.operation == Operation::kEncrypt) {
    MakeSparse(dir / "BIG.BIN", "", kInputSize);
    if (c.output == Output::kReplaced) TestSupport::WriteFile(dir / "BIG.QV", "the old output");
  } else {
    MakeEncryptedZeros(dir);
    if (c.output == Output::kReplaced) TestSupport::WriteFile(dir / "BIG.BIN", "the old output");
  }
  const auto before = Faults::Digests(dir.path());

  std::string keys;
  std::string running;
  Dialogue(c, keys, running);
  TestSupport::PtySession session(TestSupport::ProgramPath(), {}, dir.path());
  ASSERT_TRUE(session.started());
  session.Send(keys);
  ASSERT_TRUE(session.WaitFor(running, 20000)) << session.screen();
  if (c.signal != 0) {
    kill(session.pid(), c.signal);
  } else {
    session.Send("\x03");
  }
  ASSERT_TRUE(session.WaitForExit(20000)) << "still running";

  EXPECT_EQ(session.exitStatus(), 1);
  EXPECT_TRUE(Faults::EndsWith(session.screen(), Faults::kStopped)) << session.screen();
  EXPECT_EQ(session.screen().find(" done"), std::string::npos) << "the stop came late";
  EXPECT_TRUE(TestSupport::SameSettings(session.settingsBefore(), session.Settings()));
  EXPECT_EQ(Faults::Digests(dir.path()), before);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Faults, StopWhileWriting,
    testing::Values(
        StopCase{"Sigterm", Operation::kEncrypt, Output::kNew, SIGTERM},
        StopCase{"Sighup", Operation::kEncrypt, Output::kNew, SIGHUP},
        StopCase{"CtrlC", Operation::kEncrypt, Output::kNew, 0},
        StopCase{"EncryptNewSigint", Operation::kEncrypt, Output::kNew, SIGINT},
        StopCase{"EncryptReplacingSigint", Operation::kEncrypt, Output::kReplaced, SIGINT},
        StopCase{"EncryptReplacingSigterm", Operation::kEncrypt, Output::kReplaced, SIGTERM},
        StopCase{"EncryptOntoItsInputSigterm", Operation::kEncrypt, Output::kInput, SIGTERM},
        StopCase{"EncryptOntoItsInputCtrlC", Operation::kEncrypt, Output::kInput, 0},
        StopCase{"DecryptNewSigint", Operation::kDecrypt, Output::kNew, SIGINT},
        StopCase{"DecryptNewSigterm", Operation::kDecrypt, Output::kNew, SIGTERM},
        StopCase{"DecryptNewCtrlC", Operation::kDecrypt, Output::kNew, 0},
        StopCase{"DecryptReplacingSigterm", Operation::kDecrypt, Output::kReplaced, SIGTERM},
        StopCase{"DecryptReplacingSighup", Operation::kDecrypt, Output::kReplaced, SIGHUP},
        StopCase{"DecryptOntoItsInputSigint", Operation::kDecrypt, Output::kInput, SIGINT}),
    [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });
// clang-format on


enum class Screen { kPipe, kTerminal };

// Asked every few milliseconds of a growing file: its length alone, not its bytes.
std::size_t SizeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
}

// Encrypted under the 20-digit key, a file of this many zeros takes a slow build (sanitizers, a
// loaded machine) far longer than the few MiB of output these tests wait for before the stop, so
// the stop always comes in the middle.
constexpr off_t kStalledInputSize = off_t{256} << 20;

// A key file on a file system that answers slowly (a network mount that hangs, a stalled device):
// strace makes every read of K.KEY fail as interrupted, as such a read does when a signal comes,
// so the program keeps trying to read it. A SIGTERM then ends the program within a fraction of a
// second, with its reason, the stop's notice and status 1.
TEST(SlowKeyRead, AStopEndsItAtOnce) {
  if (TestSupport::RunProgram("strace", {"-V"}, "").exitStatus != 0) GTEST_SKIP() << "strace is needed to slow the read";
  TempDir dir;
  Faults::WriteKeyFiles(dir);
  TestSupport::WriteFile(dir / "IN.BIN", "data");
  const std::string binary = TestSupport::ProgramPath();
  std::vector<std::string> words = {"strace", "-f", "-o", "/dev/null", "-P", "K.KEY", "-e", "trace=read", "-e",
                                    "inject=read:error=EINTR:when=1+", "--", binary, "e", "K.KEY", "IN.BIN", "OUT.QV", "q"};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int screen[2];
  ASSERT_EQ(pipe2(screen, O_CLOEXEC), 0);
  const pid_t tracer = fork();
  if (tracer == 0) {
    const int null = open("/dev/null", O_RDONLY);
    if (null < 0 || dup2(null, 0) < 0 || dup2(screen[1], 1) < 0 || dup2(screen[1], 2) < 0) _exit(126);
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);
    // LeakSanitizer cannot work under ptrace: in a sanitizer build it would fail the run at exit.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options = (asan != nullptr && *asan != 0 ? std::string(asan) + ":" : "") + "detect_leaks=0";
    setenv("ASAN_OPTIONS", options.c_str(), 1);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(screen[1]);
  std::string text;
  std::mutex textLock;
  std::thread reader([&] {
    char chunk[4096];
    for (ssize_t got; (got = read(screen[0], chunk, sizeof chunk)) > 0;) {
      const std::lock_guard<std::mutex> hold(textLock);
      text.append(chunk, static_cast<std::size_t>(got));
    }
  });
  // Once the key file's name is on the screen, the program is reading it.
  const auto asked = [&] {
    const std::lock_guard<std::mutex> hold(textLock);
    return text.find("encryption? K.KEY\r\n") != std::string::npos;
  };
  for (int round = 0; round < 3000 && !asked(); ++round) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The program is strace's child; it is left to try for a while before the stop.
  pid_t program = 0;
  for (int round = 0; round < 500 && program == 0; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream children("/proc/" + std::to_string(tracer) + "/task/" + std::to_string(tracer) + "/children");
    children >> program;
  }
  if (program <= 0) kill(tracer, SIGKILL);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const char state = program > 0 ? Faults::ProcessState(program) : 'Z';
  const auto sent = std::chrono::steady_clock::now();
  kill(program, SIGTERM);
  int raw = 0;
  while (waitpid(tracer, &raw, WNOHANG) == 0 && std::chrono::steady_clock::now() - sent < std::chrono::seconds(20)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
  if (took >= std::chrono::seconds(20)) {
    kill(program, SIGKILL);
    kill(tracer, SIGKILL);
    waitpid(tracer, &raw, 0);
  }
  reader.join();
  close(screen[0]);
  ASSERT_GT(program, 0) << "strace started no program";
  ASSERT_NE(state, 'Z') << "the program ended by itself";
  EXPECT_LT(took.count(), 1000) << "ms from the signal to the end";
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << text;
  EXPECT_TRUE(Faults::EndsWith(text, "encryption? K.KEY\r\n" + TestSupport::StoppedBecause("stopped by SIGTERM")))
      << text;
  EXPECT_FALSE(TestSupport::FileExists(dir / "OUT.QV"));
}

using StalledCase = std::tuple<Screen, int>;

class StopWhileTheScreenTakesNothing : public testing::TestWithParam<StalledCase> {};

// Encrypting a big file under a 20-digit key writes a + for every 8 bytes: the screen is full
// long before the end. The encryption goes on (its signs are counted while the console's writer
// waits for room), and a stop signal ends it within a second: no write, no wait and no lock
// outlives the stop, and the stop does not wait for the screen.
TEST_P(StopWhileTheScreenTakesNothing, EndsWithinASecond) {
  const auto& [screen, signalNumber] = GetParam();
  TempDir dir;
  Faults::WriteKeyFiles(dir);
  MakeSparse(dir / "BIG.BIN", "", kStalledInputSize);
  const auto before = Faults::Digests(dir.path());
  const std::vector<std::string> words = {"e", "K.KEY", "BIG.BIN", "BIG.QV", "q"};
  int reader = -1;
  pid_t pid = -1;
  std::unique_ptr<TestSupport::PtySession> session;
  if (screen == Screen::kPipe) {
    pid = Faults::StartWithUnreadPipe(dir, words, reader);
  } else {
    session = std::make_unique<TestSupport::PtySession>(TestSupport::ProgramPath(), words, dir.path());
    pid = session->pid();
  }
  ASSERT_GT(pid, 0);

  // The output, not yet under its name, grows on well past the blocks whose signs a full screen
  // holds (a pipe's or a terminal's buffer is a few KiB to 1 MiB of signs, one per 9 output bytes).
  const auto pastAFullScreen = [&] {
    constexpr std::size_t kPast = 16 << 20;
    for (int round = 0; round < 2000; ++round) {
      const std::string temporary = Faults::OutputBeingWritten(dir, "BIG.QV", pid);
      if (!temporary.empty() && SizeOf(temporary) > kPast) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  };
  ASSERT_TRUE(pastAFullScreen()) << "the encryption waited for the screen";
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
  EXPECT_EQ(Faults::Digests(dir.path()), before);
}

// A screen that takes the signs, but slowly (a slow link far behind a fast loop): the counted
// signs it has not shown yet would take it minutes, and the stop does not wait for them. (Whether
// the notice gets through depends on the reader keeping up within the stop's short wait, which a
// loaded machine does not promise.)
TEST(SlowScreen, AStopDoesNotWaitForEveryCountedSign) {
  TempDir dir;
  Faults::WriteKeyFiles(dir);
  MakeSparse(dir / "BIG.BIN", "", kStalledInputSize);
  const auto before = Faults::Digests(dir.path());
  int reader = -1;
  const pid_t pid = Faults::StartWithUnreadPipe(dir, {"e", "K.KEY", "BIG.BIN", "BIG.QV", "q"}, reader);
  ASSERT_GT(pid, 0);
  // About 100 KB a second, until the pipe closes at the end of the program.
  std::string screen;
  std::thread slowReader([&] {
    char chunk[512];
    for (ssize_t got; (got = read(reader, chunk, sizeof chunk)) > 0;) {
      screen.append(chunk, static_cast<std::size_t>(got));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  // 16 MiB of output is about two million blocks, a + each: twenty seconds of this screen.
  bool far = false;
  for (int round = 0; round < 2000 && !far; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string temporary = Faults::OutputBeingWritten(dir, "BIG.QV", pid);
    far = !temporary.empty() && SizeOf(temporary) > (16 << 20);
  }
  EXPECT_TRUE(far) << "the encryption waited for the screen";

  const auto sent = std::chrono::steady_clock::now();
  kill(pid, SIGTERM);
  int raw = 0;
  while (waitpid(pid, &raw, WNOHANG) == 0 &&
         std::chrono::steady_clock::now() - sent < std::chrono::seconds(60)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
  if (took >= std::chrono::seconds(60)) {
    kill(pid, SIGKILL);
    waitpid(pid, &raw, 0);
  }
  slowReader.join();
  close(reader);
  EXPECT_LT(took.count(), 3000) << "ms from the signal to the end";
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1);
  EXPECT_GT(screen.size(), std::size_t{10'000}) << "the screen got no signs";
  EXPECT_EQ(Faults::Digests(dir.path()), before);
}

// The same without a stop: every block is written while nobody reads the screen, and once it is
// read it shows the whole run, a + for every block, in order; the output then takes its name.
TEST(UnreadScreen, HoldsNothingUpAndLosesNothing) {
  TempDir dir;
  Faults::WriteKeyFiles(dir);
  constexpr off_t kSize = 8 << 20;
  MakeSparse(dir / "BIG.BIN", "", kSize);
  int reader = -1;
  const pid_t pid = Faults::StartWithUnreadPipe(dir, {"e", "K.KEY", "BIG.BIN", "BIG.QV", "q"}, reader);
  ASSERT_GT(pid, 0);
  const GmpFormat::Key& key = Faults::TestKey();
  const std::size_t blocks =
      (static_cast<std::size_t>(kSize) + std::string("BIG.BIN").size() + 6 + key.PlainBlockSize() - 1) /
      key.PlainBlockSize();
  const std::size_t whole = 31 + std::string("K.KEY").size() + 1 + blocks * key.CipherBlockSize();
  const bool written = Faults::EncryptionWrittenToItsLastBuffer(dir, pid, kSize);
  std::string screen;
  char chunk[65536];
  for (ssize_t got; (got = read(reader, chunk, sizeof chunk)) > 0;) {
    screen.append(chunk, static_cast<std::size_t>(got));
  }
  close(reader);
  int raw = 0;
  ASSERT_EQ(waitpid(pid, &raw, 0), pid);
  EXPECT_TRUE(written) << "the blocks waited for the screen";
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
  const std::string running = "BIG.QV\r\nPlease wait...";
  const std::size_t at = screen.find(running);
  ASSERT_NE(at, std::string::npos) << screen.substr(0, 400);
  EXPECT_EQ(screen.substr(at + running.size(), blocks + 2), std::string(blocks, '+') + "\r\n");
  EXPECT_EQ(screen.find("Encrypt done", at), at + running.size() + blocks + 2);
  EXPECT_EQ(SizeOf(dir / "BIG.QV"), whole);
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
