// The ways a new output takes its name where the file system lacks the way before, on the build
// without files that have no name, with the file system's refusals injected by strace: a rename
// that replaces nothing refused (EINVAL, as NTFS through FUSE and network shares refuse it) leaves
// a link and the removal of the temporary name; links refused too (EPERM, as FAT refuses them)
// leave a look at the name and a plain rename. Either way the whole output takes its name and no
// temporary file stays; a file that appeared at the name meanwhile is left as it is, and the run
// stops with the reason.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "fault_run.h"
#include "support/pty_session.h"
#include "support/syscall_trace.h"

namespace {

using TestSupport::TempDir;

struct FallbackCase {
  const char* name;
  bool encrypt;
  bool noLinks;  // linkat refused too
  bool taken;    // a file appears at the name while the program is held before its flush
  friend void PrintTo(const FallbackCase& c, std::ostream* os) { *os << c.name; }
};

class OutputFallback : public testing::TestWithParam<FallbackCase> {};

TEST_P(OutputFallback, PutsTheOutputInPlaceOrLeavesATakenNameAlone) {
  const FallbackCase& c = GetParam();
  if (!TestSupport::HaveStrace()) GTEST_SKIP() << "strace is needed to inject the refusals";
  TempDir dir;
  TempDir logs;
  Faults::WriteKeyFiles(dir);
  const std::string data = Faults::SomeBytes(200 * 1024, 9);
  TestSupport::WriteFile(dir / "IN.BIN", data);
  TestSupport::WriteFile(dir / "IN.QV", Faults::EncryptedFile("STORED.BIN", data));
  const std::string output = c.encrypt ? "OUT.QV" : "OUT.BIN";
  const auto before = Faults::Contents(dir.path());

  std::vector<std::string> options = {"-e", "trace=fsync,renameat2,linkat", "-e", "inject=renameat2:error=EINVAL"};
  if (c.noLinks) options.insert(options.end(), {"-e", "inject=linkat:error=EPERM"});
  // The output's own flush is the first: keys and inputs are only read.
  if (c.taken) options.insert(options.end(), {"-e", "inject=fsync:signal=SIGSTOP:when=1"});
  std::vector<std::string> args = TestSupport::UnderStrace(options, logs / "trace");
  args.push_back(TestSupport::NamedFilesProgramPath());
  TestSupport::RunOptions environment;
  TestSupport::NoLeakCheck(environment);
  TestSupport::PtySession session("/usr/bin/strace", args, dir.path(), TestSupport::Console::kPipes,
                                  environment.environment);
  ASSERT_TRUE(session.started());
  session.Send(c.encrypt ? "E\nK.KEY\nIN.BIN\n" + output + "\nQ\n" : "D\nIN.QV\nY\nN\n" + output + "\nQ\n");
  if (c.taken) {
    const pid_t program = TestSupport::WaitUntilStopped(logs / "trace");
    ASSERT_GT(program, 0) << session.screen();
    TestSupport::WriteFile(dir / output, "appeared");
    kill(program, SIGCONT);
  }
  ASSERT_TRUE(session.WaitForExit(60000)) << session.screen();

  const auto after = Faults::Contents(dir.path());
  EXPECT_EQ(Faults::Differences(before, after, {output}), std::vector<std::string>{}) << "a temporary file stayed";
  if (c.taken) {
    EXPECT_EQ(session.exitStatus(), 1) << session.screen();
    EXPECT_TRUE(Faults::EndsWith(session.screen(), "+\r\nfile error: aborting\r\nquorvanel: " + output +
                                                       ": a file appeared at this name while the output was "
                                                       "written; it is left as it is\n" +
                                                       Faults::kStopped))
        << session.screen();
    EXPECT_EQ(after.count(output) ? after.at(output) : "", "appeared");
    return;
  }
  EXPECT_EQ(session.exitStatus(), 0) << session.screen();
  const std::string result = after.count(output) ? after.at(output) : "";
  if (c.encrypt) {
    EXPECT_TRUE(GmpFormat::Decode(Faults::TestKey(), result).data == data) << result.size() << " bytes";
  } else {
    EXPECT_TRUE(result == data) << result.size() << " bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, OutputFallback,
    testing::Values(FallbackCase{"EncryptThroughALink", true, false, false},
                    FallbackCase{"DecryptThroughALink", false, false, false},
                    FallbackCase{"EncryptAfterALook", true, true, false},
                    FallbackCase{"DecryptAfterALook", false, true, false},
                    FallbackCase{"EncryptThroughALinkOntoATakenName", true, false, true},
                    FallbackCase{"DecryptAfterALookOntoATakenName", false, true, true}),
    [](const testing::TestParamInfo<FallbackCase>& info) { return std::string(info.param.name); });

}  // namespace
