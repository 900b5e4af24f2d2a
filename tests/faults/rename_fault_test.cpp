// Faults at the moment an output takes its name, injected into the program's own system calls by
// strace: a stop request and a signal that ends the program arriving just as the output is linked
// or renamed into place, and a flush of the folder that fails after it. A stop then takes effect
// right after the success text, with the output complete and in place; a failed flush of the
// folder stops the program with its reason, and the output stays in place (what stood at its name
// is gone), as the README says.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fault_run.h"
#include "support/syscall_trace.h"

namespace {

using TestSupport::RunProgram;
using TestSupport::TempDir;

enum class Fault { kStopRequest, kEndingSignal, kFolderFlush };

struct RenameCase {
  const char* name;
  bool encrypt;
  bool replacing;  // the output's name holds a file, replaced after a Y
  Fault fault;
  friend void PrintTo(const RenameCase& c, std::ostream* os) { *os << c.name; }
};

class RenameFault : public testing::TestWithParam<RenameCase> {};

TEST_P(RenameFault, LeavesTheDocumentedResult) {
  const RenameCase& c = GetParam();
  if (!TestSupport::HaveStrace()) GTEST_SKIP() << "strace is needed to inject the fault";
  TempDir dir;
  Faults::WriteKeyFiles(dir);
  const std::string data = Faults::SomeBytes(200 * 1024, 8);
  TestSupport::WriteFile(dir / "IN.BIN", data);
  TestSupport::WriteFile(dir / "IN.QV", Faults::EncryptedFile("STORED.BIN", data));
  const std::string output = c.encrypt ? "OUT.QV" : "OUT.BIN";
  if (c.replacing) TestSupport::WriteFile(dir / output, "the old output");
  const auto before = Faults::Contents(dir.path());

  TestSupport::RunOptions options;
  options.directory = dir.path();
  options.prefix = {"strace", "-f", "-o", "/dev/null"};
  TestSupport::NoLeakCheck(options);
  switch (c.fault) {
    case Fault::kStopRequest:
    case Fault::kEndingSignal: {
      // On entry to the first call that gives the output its name: a link, or a rename where the
      // file system has no unnamed files.
      const std::string signal = c.fault == Fault::kStopRequest ? "SIGTERM" : "SIGPWR";
      options.prefix.insert(options.prefix.end(), {"-e", "trace=linkat,renameat,renameat2", "-e",
                                                   "inject=linkat,renameat,renameat2:signal=" + signal + ":when=1"});
      break;
    }
    case Fault::kFolderFlush:
      // The first flush is the output's own, the second its folder's: keys and inputs are only read.
      options.prefix.insert(options.prefix.end(), {"-e", "trace=fsync", "-e", "inject=fsync:error=EIO:when=2"});
      break;
  }
  options.prefix.push_back("--");
  const std::string yes = c.replacing ? "Y\n" : "";
  const std::string answers = c.encrypt ? "E\nK.KEY\nIN.BIN\n" + output + "\n" + yes + "Q\n"
                                        : "D\nIN.QV\nY\nN\n" + output + "\n" + yes + "Q\n";
  const auto run = RunProgram(TestSupport::ProgramPath(), {}, answers, options);
  const std::string done = c.encrypt ? "+\r\nEncrypt done\r\n" : "+\r\nDecrypt done\r\n";
  switch (c.fault) {
    case Fault::kStopRequest:
      EXPECT_EQ(run.exitStatus, 1) << run.screen;
      EXPECT_TRUE(Faults::EndsWithStop(run.screen, done)) << run.screen;
      break;
    case Fault::kEndingSignal:
      EXPECT_EQ(run.signal, SIGPWR) << run.screen;
      EXPECT_TRUE(Faults::EndsWith(run.screen, done)) << run.screen;
      break;
    case Fault::kFolderFlush:
      EXPECT_EQ(run.exitStatus, 1) << run.screen;
      EXPECT_TRUE(Faults::EndsWith(run.screen, "+\r\nfile error: aborting\r\nquorvanel: the folder of " + output +
                                                   ": Input/output error\n" + Faults::kStopped))
          << run.screen;
      break;
  }
  // The output is complete and in place, and nothing else changed or appeared.
  const auto after = Faults::Contents(dir.path());
  std::vector<std::string> changed = Faults::Differences(before, after, {output});
  EXPECT_EQ(changed, (c.replacing ? std::vector<std::string>{output} : std::vector<std::string>{}));
  const std::string result = after.count(output) != 0 ? after.at(output) : "";
  if (c.encrypt) {
    const GmpFormat::Decoded decoded = GmpFormat::Decode(Faults::TestKey(), result);
    EXPECT_EQ(decoded.name, "IN.BIN");
    EXPECT_TRUE(decoded.data == data) << result.size() << " bytes";
  } else {
    EXPECT_TRUE(result == data) << result.size() << " bytes";
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Faults, RenameFault,
    testing::Values(
        RenameCase{"EncryptNewStopRequest", true, false, Fault::kStopRequest},
        RenameCase{"EncryptReplacingStopRequest", true, true, Fault::kStopRequest},
        RenameCase{"DecryptNewStopRequest", false, false, Fault::kStopRequest},
        RenameCase{"DecryptReplacingStopRequest", false, true, Fault::kStopRequest},
        RenameCase{"EncryptNewEndingSignal", true, false, Fault::kEndingSignal},
        RenameCase{"DecryptReplacingEndingSignal", false, true, Fault::kEndingSignal},
        RenameCase{"EncryptNewFolderFlushFails", true, false, Fault::kFolderFlush},
        RenameCase{"EncryptReplacingFolderFlushFails", true, true, Fault::kFolderFlush},
        RenameCase{"DecryptNewFolderFlushFails", false, false, Fault::kFolderFlush}),
    [](const testing::TestParamInfo<RenameCase>& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
