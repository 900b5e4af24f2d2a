// Inputs that are not regular files: a named pipe and a file whose stated size is not what it
// holds (a /proc file, reached here by a link with a name the line editor can type). Neither may
// hang the program or turn into an encrypted file that states fewer bytes than it carries.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fault_run.h"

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

}  // namespace
