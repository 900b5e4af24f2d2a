// A stop in the middle of a long encryption on a real terminal: SIGTERM, SIGHUP or a typed Ctrl-C.
// The notice, status 1, the terminal's settings given back, the input and key untouched, and the
// output holding nothing but the beginning of the encrypted file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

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

class StopDuringEncryption : public testing::TestWithParam<StopCase> {};

TEST_P(StopDuringEncryption, EndsWithTheNoticeAndChangesNothingElse) {
  TempDir dir;
  TestSupport::WriteFile(dir / "B.KEY", GmpFormat::KeyFileText(LongKey().n, 'e', LongKey().e));
  const int fd = open((dir / "BIG.BIN").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, kInputSize), 0);
  close(fd);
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
  // What was written is the start of the file the whole run would have made.
  const std::string output = after.count("BIG.QV") != 0 ? after.at("BIG.QV") : "";
  const std::size_t plain = LongKey().PlainBlockSize();
  const std::size_t blocks = output.size() / LongKey().CipherBlockSize() + 1;
  std::string stream = std::string("BIG.BIN") + '\0';
  for (int shift = 0; shift < 32; shift += 8) stream += static_cast<char>(kInputSize >> shift);
  stream.resize(blocks * plain, '\0');
  const std::string start = GmpFormat::Encode(LongKey(), "B.KEY", stream, [] { return 0; });
  EXPECT_TRUE(Faults::IsPrefix(output, start)) << output.size() << " bytes written";
  EXPECT_LT(output.size(), static_cast<std::size_t>(kInputSize) / 2) << "the stop came late";
}

INSTANTIATE_TEST_SUITE_P(Faults, StopDuringEncryption,
                         testing::Values(StopCase{"Sigterm", SIGTERM}, StopCase{"Sighup", SIGHUP},
                                         StopCase{"CtrlC", 0}),
                         [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
