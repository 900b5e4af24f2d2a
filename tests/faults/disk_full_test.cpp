// The disk filling up while the program writes: a file size limit (ulimit -f) or a small tmpfs.
// The program must stop with its message and status 1, and every file that was there before must
// be as it was. Encryption and decryption leave nothing else, whether their output was new or was
// to replace a file; key generation may leave the key files it was writing, partly written.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <string>

#include "fault_run.h"

namespace {

using TestSupport::RunProgram;
using TestSupport::TempDir;

enum class Operation { kEncrypt, kDecrypt, kGenerateKeys };
enum class Fault { kFileSizeLimit, kSmallFileSystem };

struct DiskCase {
  const char* name;
  Operation operation;
  Fault fault;
  bool replacing = false;  // the output's name holds a file, replaced after a Y
  friend void PrintTo(const DiskCase& c, std::ostream* os) { *os << c.name; }
};

// A 64 KiB tmpfs at dir/SMALL for one test.
class SmallMount {
 public:
  explicit SmallMount(const std::string& path) : path_(path) {
    mkdir(path.c_str(), 0777);
    mounted_ = mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k,mode=0777") == 0;
  }
  ~SmallMount() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

const std::string kData = Faults::SomeBytes(300 * 1024, 1);
const std::string kStoredData = Faults::SomeBytes(300 * 1024, 2);

class DiskFull : public testing::TestWithParam<DiskCase> {};

TEST_P(DiskFull, StopsWithItsMessageAndKeepsEveryOtherFile) {
  const DiskCase& c = GetParam();
  TempDir dir;
  Faults::WriteKeyFiles(dir);
  TestSupport::WriteFile(dir / "IN.BIN", kData);
  TestSupport::WriteFile(dir / "IN.QV", Faults::EncryptedFile("STORED.BIN", kStoredData));

  SmallMount small(dir / "SMALL");
  TestSupport::RunOptions options;
  options.directory = dir.path();
  std::string place;
  if (c.fault == Fault::kSmallFileSystem) {
    if (!small.mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here";
    place = "SMALL/";
    // Key files are small: for them the file system is full from the start.
    if (c.operation == Operation::kGenerateKeys) {
      std::string filler;
      while (filler.size() < 128 * 1024) filler += kData;
      TestSupport::WriteFile(dir / "SMALL/FILLER", filler);
    }
  } else {
    options.prefix = Faults::FileSizeLimit(c.operation == Operation::kGenerateKeys ? 0 : 40);
  }
  const std::string output = place + (c.operation == Operation::kEncrypt ? "OUT.QV" : "OUT.BIN");
  const std::string replace = c.replacing ? "Y\n" : "";
  if (c.replacing) TestSupport::WriteFile(dir / output, "the old output");
  const auto before = Faults::Contents(dir.path());

  std::string answers;
  std::string message = "file error: aborting\r\n";
  std::vector<std::string> outputs;
  switch (c.operation) {
    case Operation::kEncrypt:
      answers = "E\nK.KEY\nIN.BIN\n" + output + "\n" + replace + "Q\n";
      break;
    case Operation::kDecrypt:
      answers = "D\nIN.QV\nN\nK.KDY\nN\n" + output + "\n" + replace + "Q\n";
      break;
    case Operation::kGenerateKeys:
      answers = "G\n20\n" + place + "NEW\nQ\n";
      message = "file write error: aborting\r\n";
      outputs = {place + "NEW.KEY", place + "NEW.KDY"};
      break;
  }
  const auto run = RunProgram(TestSupport::ProgramPath(), {}, answers, options);

  // The stop names the file that could not be written and says why; G fails at its .KDY file,
  // which it writes out first.
  const std::string failed = c.operation == Operation::kGenerateKeys ? place + "NEW.KDY" : output;
  const std::string why = c.fault == Fault::kFileSizeLimit ? "File too large" : "No space left on device";
  const std::string reason = "quorvanel: " + failed + ": " + why + "\n";
  EXPECT_EQ(run.exitStatus, 1) << run.screen;
  EXPECT_FALSE(run.timedOut);
  EXPECT_TRUE(Faults::EndsWith(run.screen, message + reason + Faults::kStopped)) << run.screen;
  const auto after = Faults::Contents(dir.path());
  EXPECT_EQ(Faults::Differences(before, after, outputs), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DiskFull,
    testing::Values(DiskCase{"EncryptPastFileSizeLimit", Operation::kEncrypt, Fault::kFileSizeLimit},
                    DiskCase{"DecryptPastFileSizeLimit", Operation::kDecrypt, Fault::kFileSizeLimit},
                    DiskCase{"KeyFilesPastFileSizeLimit", Operation::kGenerateKeys, Fault::kFileSizeLimit},
                    DiskCase{"EncryptOntoFullTmpfs", Operation::kEncrypt, Fault::kSmallFileSystem},
                    DiskCase{"DecryptOntoFullTmpfs", Operation::kDecrypt, Fault::kSmallFileSystem},
                    DiskCase{"KeyFilesOntoFullTmpfs", Operation::kGenerateKeys, Fault::kSmallFileSystem},
                    DiskCase{"EncryptReplacingPastFileSizeLimit", Operation::kEncrypt, Fault::kFileSizeLimit, true},
                    DiskCase{"DecryptReplacingPastFileSizeLimit", Operation::kDecrypt, Fault::kFileSizeLimit, true},
                    DiskCase{"EncryptReplacingOnFullTmpfs", Operation::kEncrypt, Fault::kSmallFileSystem, true},
                    DiskCase{"DecryptReplacingOnFullTmpfs", Operation::kDecrypt, Fault::kSmallFileSystem, true}),
    [](const testing::TestParamInfo<DiskCase>& info) { return std::string(info.param.name); });

}  // namespace
