// A disk that takes every write into memory and fails when the bytes are flushed to it: a small
// file system on a loop device whose backing file lives on a tmpfs that is already full. Every
// write(2) succeeds, the flush (fsync) fails. The program must stop as on any failed write, with
// its message and status 1, and never show its success text.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fault_run.h"
#include "support/syscall_trace.h"

namespace {

using TestSupport::RunProgram;
using TestSupport::TempDir;

// dir/DISK: a 16 MiB ext2 file system whose backing file is on the 4 MiB tmpfs dir/BACK, filled
// up once the file system is mounted. Empty reason() when it is ready.
class FailingDisk {
 public:
  explicit FailingDisk(const TempDir& dir) : back_(dir / "BACK"), disk_(dir / "DISK") {
    mkdir(back_.c_str(), 0700);
    mkdir(disk_.c_str(), 0777);
    if (mount("tmpfs", back_.c_str(), "tmpfs", 0, "size=4m") != 0) {
      reason_ = "a tmpfs cannot be mounted here (not root?)";
      return;
    }
    backMounted_ = true;
    const std::string image = back_ + "/IMAGE";
    const int imageFd = open(image.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (imageFd < 0 || ftruncate(imageFd, 16 << 20) != 0) {
      reason_ = "no image file";
      if (imageFd >= 0) close(imageFd);
      return;
    }
    // A PATH without the system folders is common in CI shells.
    const std::string mkfs =
        access("/usr/sbin/mkfs.ext2", X_OK) == 0 ? "/usr/sbin/mkfs.ext2" : "mkfs.ext2";
    // Blocks of a page each: every block the program writes needs a new page of the backing file.
    const auto made = RunProgram(mkfs, {"-q", "-F", "-b", "4096", "-m", "0", image}, "");
    if (made.exitStatus != 0) {
      reason_ = "mkfs.ext2 (e2fsprogs) is not available: " + made.screen;
      close(imageFd);
      return;
    }
    Attach(imageFd);
    close(imageFd);
    if (!reason_.empty()) return;
    if (mount(loop_.c_str(), disk_.c_str(), "ext2", 0, nullptr) != 0 &&
        mount(loop_.c_str(), disk_.c_str(), "ext4", 0, nullptr) != 0) {
      reason_ = "the ext2 file system cannot be mounted: " + std::string(std::strerror(errno));
      return;
    }
    diskMounted_ = true;
    chmod(disk_.c_str(), 0777);
    FillBack();
  }

  ~FailingDisk() {
    if (diskMounted_ && umount2(disk_.c_str(), 0) != 0) umount2(disk_.c_str(), MNT_DETACH);
    // The loop device was set to let go of its file once nothing uses it.
    if (loopFd_ >= 0) close(loopFd_);
    if (backMounted_) umount2(back_.c_str(), MNT_DETACH);
  }

  FailingDisk(const FailingDisk&) = delete;
  FailingDisk& operator=(const FailingDisk&) = delete;

  const std::string& reason() const { return reason_; }

 private:
  void Attach(int imageFd) {
    const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) {
      reason_ = "no /dev/loop-control";
      return;
    }
    // Another test may take the same free device in between: then try the next one.
    for (int attempt = 0; attempt < 8 && loopFd_ < 0; ++attempt) {
      const int number = ioctl(control, LOOP_CTL_GET_FREE);
      if (number < 0) break;
      const std::string path = "/dev/loop" + std::to_string(number);
      const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
      if (fd < 0) break;
      if (ioctl(fd, LOOP_SET_FD, imageFd) == 0) {
        loop_info64 info{};
        info.lo_flags = LO_FLAGS_AUTOCLEAR;
        ioctl(fd, LOOP_SET_STATUS64, &info);
        loopFd_ = fd;
        loop_ = path;
      } else {
        close(fd);
      }
    }
    close(control);
    if (loopFd_ < 0) reason_ = "no loop device can be set up here";
  }

  void FillBack() {
    const std::string filler = back_ + "/FILLER";
    const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const std::string chunk(4096, 'f');
    while (fd >= 0 && write(fd, chunk.data(), chunk.size()) > 0) {
    }
    if (fd >= 0) close(fd);
  }

  std::string back_;
  std::string disk_;
  std::string loop_;
  std::string reason_;
  int loopFd_ = -1;
  bool backMounted_ = false;
  bool diskMounted_ = false;
};

struct FlushCase {
  const char* name;
  std::string answers;
  std::string ending;  // the screen's last text before the stop notice
  std::string output;  // the file whose flush fails
  // An input of a few MiB: the output's write-back to the disk is started, and fails, during the
  // run, and the flush at the end must still see the failure.
  bool longInput = false;
  friend void PrintTo(const FlushCase& c, std::ostream* os) { *os << c.name; }
};

class FailingFlush : public testing::TestWithParam<FlushCase> {};

TEST_P(FailingFlush, StopsAsOnAFailedWrite) {
  const FlushCase& c = GetParam();
  TempDir dir;
  TempDir traceDir;
  Faults::WriteKeyFiles(dir);
  const std::string data = Faults::SomeBytes(c.longInput ? 5 << 19 : 5000, 4);
  TestSupport::WriteFile(dir / "IN.BIN", data);
  TestSupport::WriteFile(dir / "IN.QV", Faults::EncryptedFile("STORED.BIN", data));
  FailingDisk disk(dir);
  if (!disk.reason().empty()) GTEST_SKIP() << disk.reason();

  TestSupport::RunOptions options;
  options.directory = dir.path();
  TestSupport::TraceInto(options, traceDir / "trace", TestSupport::kDiskHints);
  const auto run = RunProgram(TestSupport::ProgramPath(), {}, c.answers, options);

  ASSERT_NE(run.exitStatus, 127) << "strace is needed for this test";
  EXPECT_EQ(run.exitStatus, 1) << run.screen;
  EXPECT_FALSE(run.timedOut);
  // The message follows the name answer or the progress line at once: no success text, no menu.
  // The stop names the file and what the disk said: its pages had no room behind them.
  const std::string reason = "quorvanel: " + c.output + ": No space left on device\n";
  EXPECT_TRUE(Faults::EndsWith(run.screen, c.ending + reason + Faults::kStopped)) << run.screen;

  // The fault is the one meant: every write to the output (without a name or under a temporary
  // one, for E and D) went through, its flush failed.
  const std::string output = std::filesystem::canonical(dir.path()).string() + "/" + c.output;
  bool flushFailed = false;
  bool writeBackStarted = false;
  for (const TestSupport::SystemCall& call : TestSupport::ReadTrace(traceDir / "trace")) {
    if (call.path != output && !Faults::IsOutputBeingWritten(call.path, output)) continue;
    if (call.name == "write") {
      EXPECT_TRUE(call.ok) << "a write failed, not the flush";
    }
    if (call.name.starts_with("sync_file_range") && !flushFailed) writeBackStarted = true;
    if (call.name == "fsync" && !call.ok) flushFailed = true;
  }
  EXPECT_TRUE(flushFailed) << "no failed flush of " << c.output;
  if (c.longInput) {
    EXPECT_TRUE(writeBackStarted) << "no write-back started before the flush";
  }
  // An output of E or D that could not be flushed never takes its name, and its temporary file goes.
  if (c.answers[0] != 'G') {
    for (const auto& entry : std::filesystem::directory_iterator(output.substr(0, output.rfind('/')))) {
      const std::string path = entry.path().string();
      EXPECT_FALSE(path == output || TestSupport::IsTemporaryOf(path, output)) << path << " left behind";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FailingFlush,
    testing::Values(FlushCase{"KeyFiles", "G\n20\nDISK/NEW\nQ\n",
                              "? DISK/NEW\r\nfile write error: aborting\r\n", "DISK/NEW.KDY"},
                    FlushCase{"Encrypt", "E\nK.KEY\nIN.BIN\nDISK/OUT.QV\nQ\n",
                              "+\r\nfile error: aborting\r\n", "DISK/OUT.QV"},
                    FlushCase{"Decrypt", "D\nIN.QV\nY\nN\nDISK/OUT.BIN\nQ\n",
                              "+\r\nfile error: aborting\r\n", "DISK/OUT.BIN"},
                    FlushCase{"EncryptALongFile", "E\nK.KEY\nIN.BIN\nDISK/OUT.QV\nQ\n",
                              "+\r\nfile error: aborting\r\n", "DISK/OUT.QV", true}),
    [](const testing::TestParamInfo<FlushCase>& info) { return std::string(info.param.name); });

}  // namespace
