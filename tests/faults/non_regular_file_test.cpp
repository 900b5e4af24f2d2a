// Inputs that are not regular files: a named pipe and a file whose stated size is not what it
// holds (a /proc file, reached here by a link with a name the line editor can type). Neither may
// hang the program or turn into an encrypted file that states fewer bytes than it carries, and a
// named pipe is refused without being opened, so that a writer waiting on it keeps its data.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "fault_run.h"
#include "support/syscall_trace.h"

namespace {

using TestSupport::RunProgram;
using TestSupport::TempDir;

class NonRegularInput : public testing::Test {
 protected:
  void SetUp() override { Faults::WriteKeyFiles(dir_); }
  TempDir dir_;
};

// Nothing ever writes to the pipe. Whether the program refuses it or waits on it, a SIGTERM must
// end it with the notice.
TEST_F(NonRegularInput, NamedPipeNeverHangsTheProgram) {
  ASSERT_EQ(mkfifo((dir_ / "PIPE").c_str(), 0666), 0);
  TestSupport::RunOptions options;
  options.directory = dir_.path();
  options.timeoutSeconds = 20;
  // The shell becomes the program, which gets the SIGTERM three seconds after its start; the
  // timer keeps no end of the screen pipe open, so a program that ends sooner is not waited for.
  options.prefix = {"sh", "-c", "(sleep 3; kill -TERM $$) </dev/null >/dev/null 2>&1 & exec \"$0\" \"$@\""};
  const auto run = RunProgram(TestSupport::ProgramPath(), {}, "E\nK.KEY\nPIPE\nOUT.QV\nQ\n", options);
  EXPECT_FALSE(run.timedOut) << "a SIGTERM did not end it";
  EXPECT_EQ(run.exitStatus, 1) << run.screen;
  EXPECT_TRUE(Faults::EndsWith(run.screen, Faults::kStopped)) << run.screen;
}

// /proc files state a size of 0. Encrypting one must not give a file whose length field says 0
// while its data run on: decryption would then write an empty file and report success.
TEST_F(NonRegularInput, FileLargerThanItsStatedSizeIsNotEncryptedAsEmpty) {
  ASSERT_EQ(symlink("/proc/self/status", (dir_ / "PROC").c_str()), 0);
  TestSupport::RunOptions options;
  options.directory = dir_.path();
  const auto run = RunProgram(TestSupport::ProgramPath(), {}, "E\nK.KEY\nPROC\nOUT.QV\nQ\n", options);
  EXPECT_FALSE(run.timedOut);
  if (run.exitStatus != 0 || !TestSupport::FileExists(dir_ / "OUT.QV")) return;  // refused: sound
  const GmpFormat::Decoded decoded = GmpFormat::Decode(Faults::TestKey(), TestSupport::ReadFile(dir_ / "OUT.QV"));
  EXPECT_EQ(decoded.name, "PROC");
  EXPECT_TRUE(decoded.closingZero) << "the length field states " << decoded.length
                                   << " bytes, but more data follow them";
}

struct PipeCase {
  const char* name;
  std::string answers;  // PIPE given where a file is read, then a real file
  friend void PrintTo(const PipeCase& c, std::ostream* os) { *os << c.name; }
};

class WaitingWriter : public testing::TestWithParam<PipeCase> {};

// A writer waits to hand its data to whoever opens PIPE. The program, under a system-call trace,
// says it cannot open PIPE and never opens it, and the script stops there with the reason; the
// data are still there for the reader meant.
TEST_P(WaitingWriter, KeepsItsDataWhenThePipeIsRefused) {
  const PipeCase& c = GetParam();
  TempDir dir;
  TempDir traceDir;
  Faults::WriteKeyFiles(dir);
  TestSupport::WriteFile(dir / "IN.BIN", "some bytes");
  TestSupport::WriteFile(dir / "IN.QV", Faults::EncryptedFile("OUT.BIN", "some bytes"));
  const std::string pipe = dir / "PIPE";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0666), 0);
  const std::string data = "the writer's data";
  const pid_t writer = fork();
  if (writer == 0) {
    const int fd = open(pipe.c_str(), O_WRONLY);  // waits for a reader
    _exit(fd >= 0 && write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size()) ? 0 : 1);
  }
  ASSERT_GT(writer, 0);

  TestSupport::RunOptions options;
  options.directory = dir.path();
  TestSupport::TraceInto(options, traceDir / "trace");
  const auto run = TestSupport::RunProgram(TestSupport::ProgramPath(), {}, c.answers, options);

  // The reader meant comes: the writer goes on, writes and ends, and its bytes wait in the pipe.
  // A writer that lost its data to the program is gone, and nothing waits there.
  const int fd = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  int status = -1;
  for (int waited = 0; waited < 500 && waitpid(writer, &status, WNOHANG) == 0; ++waited) usleep(10000);
  if (!WIFEXITED(status)) {
    kill(writer, SIGKILL);
    waitpid(writer, &status, 0);
  }
  std::string received(100, '\0');
  const ssize_t got = fd >= 0 ? read(fd, received.data(), received.size()) : -1;
  received.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  if (fd >= 0) close(fd);

  ASSERT_NE(run.exitStatus, 127) << "strace is needed for this test";
  EXPECT_EQ(run.exitStatus, 1) << run.screen;
  EXPECT_NE(run.screen.find("Can't open file PIPE\r\nquorvanel: PIPE: "), std::string::npos) << run.screen;
  EXPECT_TRUE(Faults::EndsWith(run.screen, Faults::kStopped)) << run.screen;
  EXPECT_EQ(received, data);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer's write failed";
  for (const TestSupport::SystemCall& call : TestSupport::ReadTrace(traceDir / "trace")) {
    if (call.name != "openat" || call.names.empty()) continue;
    const std::string& opened = call.names[0];
    EXPECT_FALSE(opened == "PIPE" || Faults::EndsWith(opened, "/PIPE")) << "PIPE was opened";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WaitingWriter,
    testing::Values(
        PipeCase{"EncryptKey", "E\nPIPE\nK.KEY\nIN.BIN\nOUT.QV\nQ\n"},
        PipeCase{"EncryptInput", "E\nK.KEY\nPIPE\nIN.BIN\nOUT.QV\nQ\n"},
        PipeCase{"DecryptInput", "D\nPIPE\nIN.QV\nY\nY\nQ\n"},
        PipeCase{"DecryptKey", "D\nIN.QV\nN\nPIPE\nK.KDY\nY\nQ\n"}),
    [](const testing::TestParamInfo<PipeCase>& info) { return std::string(info.param.name); });

}  // namespace
