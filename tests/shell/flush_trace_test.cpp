// The program under a real system-call trace: every file it wrote, and the folder of every file it
// created, is flushed to stable storage before the screen reports success (the menu after key
// generation, "Encrypt done", "Decrypt done"); each written file once, after its last byte; files
// only read or left as they were are never flushed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "encryption/gmp_format.h"
#include "support/run_program.h"
#include "support/syscall_trace.h"
#include "support/temp_dir.h"

namespace {

using TestSupport::SystemCall;

const std::string kMenu = "Q)uit, G)enkey, E)ncrypt, or D)ecrypt? ";
const std::string kNameQuestion = "What is the name for this key? ";

struct FlushCase {
  const char* name;
  std::vector<std::string> folders;   // made before the run
  std::vector<std::string> existing;  // files there before the run
  std::string answers;
  std::string after;    // the success text is the first one after the last of this text
  std::string success;
  std::vector<std::string> written;      // each flushed once, after its last write
  std::vector<std::string> flushedDirs;  // relative to the directory; "." is the directory itself
  friend void PrintTo(const FlushCase& c, std::ostream* os) { *os << c.name; }
};

const GmpFormat::Key& Key() {
  static const GmpFormat::Key key = GmpFormat::MakeKey(20, 5);
  return key;
}

const std::string kData = std::string(3000, 'x') + "the end";

void Prepare(const TestSupport::TempDir& dir, const FlushCase& c) {
  for (const std::string& folder : c.folders) mkdir((dir / folder).c_str(), 0777);
  TestSupport::WriteFile(dir / "K.KEY", GmpFormat::KeyFileText(Key().n, 'e', Key().e));
  TestSupport::WriteFile(dir / "K.KDY", GmpFormat::KeyFileText(Key().n, 'd', Key().d));
  TestSupport::WriteFile(dir / "IN.BIN", kData);
  TestSupport::WriteFile(dir / "IN.QV", GmpFormat::Encode(Key(), "K.KEY", GmpFormat::StreamHead("STORED.BIN", kData),
                                                          [] { return 0; }));
  for (const std::string& name : c.existing) TestSupport::WriteFile(dir / name, "there before");
}

class FlushTrace : public testing::TestWithParam<FlushCase> {};

TEST_P(FlushTrace, WrittenFilesAndTheirFoldersAreFlushedBeforeSuccess) {
  const FlushCase& c = GetParam();
  TestSupport::TempDir dir;
  TestSupport::TempDir traceDir;
  Prepare(dir, c);
  TestSupport::RunOptions options = TestSupport::Seeded(1, dir.path());
  options.prefix = TestSupport::TraceInto(traceDir / "trace");
  const auto run = TestSupport::RunProgram(TestSupport::SeededProgramPath(), {}, c.answers, options);
  ASSERT_NE(run.exitStatus, 127) << "strace is needed for this test";
  ASSERT_EQ(run.exitStatus, 0) << run.screen;

  const std::vector<SystemCall> calls = TestSupport::ReadTrace(traceDir / "trace");
  const TestSupport::Screen screen = TestSupport::ScreenOf(calls);
  const std::size_t marker = c.after.empty() ? 0 : screen.text.rfind(c.after);
  ASSERT_NE(marker, std::string::npos) << screen.text;
  const std::size_t at = screen.text.find(c.success, marker + c.after.size());
  ASSERT_NE(at, std::string::npos) << "no success text in the trace:\n" << screen.text;
  const std::size_t successCall = screen.callOf[at];

  // -y names a descriptor by its absolute path, with every link resolved.
  const std::string base = std::filesystem::canonical(dir.path()).string();
  const auto full = [&](const std::string& name) { return name == "." ? base : base + "/" + name; };
  std::map<std::string, std::vector<std::size_t>> flushes;
  std::map<std::string, std::size_t> lastWrite;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].name == "fsync" || calls[i].name == "fdatasync") {
      EXPECT_TRUE(calls[i].ok) << calls[i].name << " of " << calls[i].path << " failed";
      flushes[calls[i].path].push_back(i);
    }
    if (calls[i].name == "write") lastWrite[calls[i].path] = i;
  }

  std::vector<std::string> expected;
  for (const std::string& name : c.written) {
    const std::string path = full(name);
    expected.push_back(path);
    ASSERT_EQ(flushes[path].size(), 1u) << name << ": flushed once at its end, never per block";
    EXPECT_LT(flushes[path][0], successCall) << name << " flushed only after the success text";
    if (lastWrite.count(path) != 0) {
      EXPECT_GT(flushes[path][0], lastWrite[path]) << name << " written after its flush";
    }
  }
  for (const std::string& folder : c.flushedDirs) {
    const std::string path = full(folder);
    expected.push_back(path);
    ASSERT_FALSE(flushes[path].empty()) << "folder " << folder << " never flushed";
    // Its last flush follows the creation of every file that lives in it.
    EXPECT_LT(flushes[path].back(), successCall) << "folder " << folder << " flushed only after the success text";
  }
  for (const auto& [path, flushCalls] : flushes) {
    EXPECT_NE(std::find(expected.begin(), expected.end(), path), expected.end())
        << path << " was flushed, but the program only read it or left it as it was";
  }
}

const std::string kKeys = "G\n20\n";

INSTANTIATE_TEST_SUITE_P(
    Operations, FlushTrace,
    testing::Values(
        FlushCase{"KeyFiles", {}, {}, kKeys + "NEW\nQ\n", kNameQuestion, kMenu, {"NEW.KEY", "NEW.KDY"}, {"."}},
        // NEW.KEY is there: the attempt makes NEW.KDY empty, which stays and is flushed as made;
        // the existing file is closed untouched.
        FlushCase{"KeyFilesAfterATakenName",
                  {},
                  {"NEW.KEY"},
                  kKeys + "NEW\nOTHER\nQ\n",
                  kNameQuestion,
                  kMenu,
                  {"NEW.KDY", "OTHER.KEY", "OTHER.KDY"},
                  {"."}},
        FlushCase{"KeyFilesInAFolder", {"SUB"}, {}, kKeys + "SUB/NEW\nQ\n", kNameQuestion, kMenu,
                  {"SUB/NEW.KEY", "SUB/NEW.KDY"}, {"SUB"}},
        FlushCase{"Encrypt", {}, {}, "E\nK.KEY\nIN.BIN\nOUT.QV\nQ\n", "", "Encrypt done", {"OUT.QV"}, {"."}},
        FlushCase{"EncryptReplacing", {}, {"OUT.QV"}, "E\nK.KEY\nIN.BIN\nOUT.QV\nY\nQ\n", "", "Encrypt done",
                  {"OUT.QV"}, {"."}},
        FlushCase{"EncryptIntoAFolderAfterKeepingAFile", {"SUB"}, {"OLD.QV"},
                  "E\nK.KEY\nIN.BIN\nOLD.QV\nN\nSUB/OUT.QV\nQ\n", "", "Encrypt done", {"SUB/OUT.QV"}, {"SUB"}},
        FlushCase{"Decrypt", {}, {}, "D\nIN.QV\nY\nY\nQ\n", "", "Decrypt done", {"STORED.BIN"}, {"."}},
        FlushCase{"DecryptReplacing", {}, {"STORED.BIN"}, "D\nIN.QV\nY\nY\nY\nQ\n", "", "Decrypt done",
                  {"STORED.BIN"}, {"."}},
        FlushCase{"DecryptIntoAFolderAfterKeepingAFile", {"SUB"}, {"STORED.BIN"},
                  "D\nIN.QV\nY\nY\nN\nSUB/OUT.BIN\nQ\n", "", "Decrypt done", {"SUB/OUT.BIN"}, {"SUB"}}),
    [](const testing::TestParamInfo<FlushCase>& info) { return std::string(info.param.name); });

}  // namespace
