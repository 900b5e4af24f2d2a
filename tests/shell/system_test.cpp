#include "shell/system.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <string>
#include <thread>

#include "shell/file_system.h"
#include "shell/stop_reason.h"
#include "shell/terminal.h"
#include "support/temp_dir.h"

namespace {

struct StopCase {
  const char* name;
  void (*stop)();
  const char* notice;  // the whole of standard error
  friend void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }
};

class StopTest : public testing::TestWithParam<StopCase> {
 protected:
  TestSupport::TempDir dir_;
  Shell::FileRecord file_;
};

// A file still open is written out and closed before the notice; the status is 1.
TEST_P(StopTest, ClosesFilesWritesTheNoticeAndExitsWithOne) {
  const std::string path = dir_ / "partial";
  EXPECT_EXIT(
      {
        Shell::FileOpen(file_, {path.c_str(), path.size() + 1}, true);
        for (const char c : std::string("n = 1\x1a")) Shell::FilePutByte(file_, c);
        GetParam().stop();
      },
      testing::ExitedWithCode(1), GetParam().notice);
  EXPECT_EQ(TestSupport::ReadFile(path), "n = 1\x1a");
}

INSTANTIATE_TEST_SUITE_P(
    Causes, StopTest,
    testing::Values(StopCase{"StopProgram", [] { Shell::StopProgram(1); }, "^\r\n===>  warning\r\n$"},
                    StopCase{"Halt", [] { Shell::Halt(); }, "^\r\n===>  HALT called\r\n$"},
                    // The reason comes first, on a line of its own; a file's with the system's text.
                    StopCase{"StopWithAReason",
                             [] {
                               Shell::SetStopReason("the input ended in the middle of E");
                               Shell::StopProgram(1);
                             },
                             "^quorvanel: the input ended in the middle of E\n\r\n===>  warning\r\n$"},
                    StopCase{"StopWithAFileReason",
                             [] {
                               Shell::SetFileStopReason("nodir/X.ENC", ENOENT);
                               Shell::StopProgram(1);
                             },
                             "^quorvanel: nodir/X.ENC: No such file or directory\n\r\n===>  warning\r\n$"},
                    // A failure the caller recovered from is not the reason for a later stop.
                    StopCase{"StopAfterAClearedReason",
                             [] {
                               Shell::SetFileStopReason("missing.txt", ENOENT);
                               Shell::ClearStopReason();
                               Shell::StopProgram(1);
                             },
                             "^\r\n===>  warning\r\n$"}),
    [](const testing::TestParamInfo<StopCase>& info) { return info.param.name; });

// The main thread writes + until a worker thread, once a thousand of them are out, halts. Standard
// output goes to standard error: both share one screen, as on a terminal.
[[noreturn]] void HaltInAWorkerWhileWriting() {
  const int null = open("/dev/null", O_RDONLY);
  dup2(null, STDIN_FILENO);
  dup2(STDERR_FILENO, STDOUT_FILENO);
  char name[] = "quorvanel";
  char* argv[] = {name, nullptr};
  Shell::ConsoleInit(1, argv);
  static std::atomic<bool> started{false};
  std::thread([] {
    while (!started) std::this_thread::yield();
    Shell::Halt();
  }).detach();
  for (int i = 0;; ++i) {
    Shell::ConsolePutChar('+');
    if (i == 1000) started = true;
  }
}

// The console's bytes, then the notice, and nothing after it. The main thread has only a short
// moment in which a + could follow the notice: several rounds.
TEST(HaltInAnotherThreadTest, NoticeComesLastAndWhole) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EXIT(HaltInAWorkerWhileWriting(), testing::ExitedWithCode(1),
                "^\\++\r\n===>  HALT called\r\n$");
  }
}

TEST(EndProgramTest, ClosesFilesAndWritesNothing) {
  TestSupport::TempDir dir;
  const std::string path = dir / "f";
  Shell::FileRecord file;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Shell::FileOpen(file, {path.c_str(), path.size() + 1}, true);
  Shell::FilePutByte(file, 'b');
  Shell::EndProgram();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(TestSupport::ReadFile(path), "b");
}

}  // namespace
