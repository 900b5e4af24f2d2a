// The program under a real system-call trace: every file it wrote, and the folder of every file it
// created, is flushed to stable storage before the screen reports success (the menu after key
// generation, "Encrypt done", "Decrypt done"); each written file once, after its last byte; files
// only read or left as they were are never flushed, and never opened for writing. The outputs of
// encryption and decryption are written without a name (or under a temporary one) and take their
// name, by a link or a rename, after their flush and before the flush of their folder. A long
// output's write-back to the disk is started while it is written and never waited for, and a long
// input is read ahead; neither changes what is flushed when.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "oracle/gmp_format.h"
#include "support/pty_session.h"
#include "support/run_program.h"
#include "support/syscall_trace.h"
#include "support/temp_dir.h"

namespace {

using TestSupport::SystemCall;

const std::string kMenu = "Q)uit, G)enkey, E)ncrypt, or D)ecrypt? ";  // after key generation
const std::string kNameQuestion = "What is the name for this key? ";

struct FlushCase {
  const char* name;
  std::vector<std::string> before;  // files there before the run; a name ending in / is a folder
  std::string answers;
  std::string success;               // its first appearance after the last name question, if any
  std::vector<std::string> written;  // each flushed once, after its last write
  std::vector<std::string> folders;  // flushed after every file made in them; "." is the directory
  bool renamed;                      // the written files reach their names by a rename
  bool terminal = false;             // typed at a terminal: only there is a refused answer asked again
  bool longInput = false;            // inputs of a few MiB: the disk's work starts during the run
  friend void PrintTo(const FlushCase& c, std::ostream* os) { *os << c.name; }
};

// The keys and inputs of every case.
const std::set<std::string> kOnlyRead = {"K.KEY", "K.KDY", "IN.BIN", "IN.QV"};

const GmpFormat::Key& Key() {
  static const GmpFormat::Key key = GmpFormat::MakeKey(20, 5);
  return key;
}

void Prepare(const TestSupport::TempDir& dir, const FlushCase& c) {
  const std::string data = std::string(c.longInput ? 5 << 19 : 3000, 'x') + "the end";
  TestSupport::WriteFile(dir / "K.KEY", GmpFormat::KeyFileText(Key().n, 'e', Key().e));
  TestSupport::WriteFile(dir / "K.KDY", GmpFormat::KeyFileText(Key().n, 'd', Key().d));
  TestSupport::WriteFile(dir / "IN.BIN", data);
  TestSupport::WriteFile(
      dir / "IN.QV", GmpFormat::Encode(Key(), "K.KEY", GmpFormat::StreamHead("STORED.BIN", data),
                                       [] { return 0; }));
  for (const std::string& name : c.before) {
    if (name.back() == '/') {
      mkdir((dir / name).c_str(), 0777);
    } else {
      TestSupport::WriteFile(dir / name, "there before");
    }
  }
}

// The trace's lines of calls, one for each call ReadTrace gives, in the same order, with every
// hexadecimal string written out.
std::vector<std::string> CallLines(const std::string& tracePath) {
  std::vector<std::string> lines;
  std::istringstream in(TestSupport::ReadFile(tracePath));
  for (std::string line; std::getline(in, line);) {
    std::string_view rest = line;
    while (!rest.empty() && (std::isdigit(static_cast<unsigned char>(rest.front())) || rest.front() == ' ')) {
      rest.remove_prefix(1);
    }
    if (rest.starts_with("<... ") || rest.starts_with("+++") || rest.starts_with("---") ||
        rest.find('(') == std::string_view::npos) {
      continue;
    }
    std::string text;
    for (std::size_t at = 0; at < rest.size(); ++at) {
      if (rest.compare(at, 2, "\\x") == 0 && at + 4 <= rest.size()) {
        text += static_cast<char>(std::stoi(std::string(rest.substr(at + 2, 2)), nullptr, 16));
        at += 3;
      } else {
        text += rest[at];
      }
    }
    lines.push_back(text);
  }
  return lines;
}

// The paths that a linkat or renameat line names as pairs of a folder and a name in it:
// 'FOLDER<path>, "name"' (AT_FDCWD included), each as one absolute path.
std::vector<std::string> FolderAndNamePaths(const std::string& line) {
  std::vector<std::string> paths;
  for (std::size_t at = line.find('<'); at != std::string::npos; at = line.find('<', at + 1)) {
    const std::size_t close = line.find('>', at);
    if (close == std::string::npos || line.compare(close + 1, 3, ", \"") != 0) continue;
    const std::size_t end = line.find('"', close + 4);
    const std::string folder = line.substr(at + 1, close - at - 1);
    const std::string name = line.substr(close + 4, end - close - 4);
    paths.push_back(name.starts_with("/") ? name : folder + "/" + name);
    at = end;
  }
  return paths;
}

class FlushTrace : public testing::TestWithParam<FlushCase> {};

TEST_P(FlushTrace, WrittenFilesAndTheirFoldersAreFlushedBeforeSuccess) {
  const FlushCase& c = GetParam();
  TestSupport::TempDir dir;
  TestSupport::TempDir traceDir;
  Prepare(dir, c);
  TestSupport::RunOptions options = TestSupport::Seeded(1, dir.path());
  // Links too: an output without a name gets its name by one.
  TestSupport::TraceInto(options, traceDir / "trace", ",linkat" + TestSupport::kDiskHints);
  TestSupport::RunResult run;
  if (c.terminal) {
    std::vector<std::string> args = options.prefix;
    args.push_back(TestSupport::SeededProgramPath());
    TestSupport::PtySession session("/usr/bin/env", args, dir.path(), TestSupport::Console::kTerminal,
                                    options.environment);
    ASSERT_TRUE(session.WaitFor(kMenu, 20000)) << session.screen();
    session.Send(c.answers);
    ASSERT_TRUE(session.WaitForExit(20000)) << session.screen();
    run.screen = session.screen();
    run.exitStatus = session.exitStatus();
  } else {
    run = TestSupport::RunProgram(TestSupport::SeededProgramPath(), {}, c.answers, options);
  }
  ASSERT_NE(run.exitStatus, 127) << "strace is needed for this test";
  ASSERT_EQ(run.exitStatus, 0) << run.screen;

  const std::vector<SystemCall> calls = TestSupport::ReadTrace(traceDir / "trace");
  const TestSupport::Screen screen = TestSupport::ScreenOf(calls);
  const std::size_t question = screen.text.rfind(kNameQuestion);
  const std::size_t at = screen.text.find(c.success, question == std::string::npos ? 0 : question);
  ASSERT_NE(at, std::string::npos) << "no success text in the trace:\n" << screen.text;
  const std::size_t successCall = screen.callOf[at];

  // -y names a descriptor by its absolute path, with every link resolved, and so the folders of
  // linkat and renameat. A file without a name (O_TMPFILE) shows as "#" and a number in its folder.
  const std::string base = std::filesystem::canonical(dir.path()).string();
  const auto full = [&](const std::string& name) {
    return name == "." ? base : name.starts_with("/") ? name : base + "/" + name;
  };
  const std::vector<std::string> lines = CallLines(traceDir / "trace");
  ASSERT_EQ(lines.size(), calls.size());
  // A temporary or unnamed file counts as the file it becomes: through a link and a rename, or a
  // link alone, each in the output's folder.
  std::map<std::string, std::string> becomes;
  std::map<std::string, std::size_t> renaming;
  std::map<std::string, std::size_t> creation;
  std::map<int, std::string> opened;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].name == "openat" && calls[i].ok) {
      opened[calls[i].fd] = calls[i].path;
      if (lines[i].find("O_TMPFILE") != std::string::npos) creation[calls[i].path] = i;
    }
    const bool link = calls[i].name == "linkat";
    if ((!link && calls[i].name != "rename") || !calls[i].ok) continue;
    const std::vector<std::string> paths = FolderAndNamePaths(lines[i]);
    ASSERT_EQ(paths.size(), 2u) << lines[i];
    std::string from = paths[0];
    if (link && from.starts_with("/proc/self/fd/")) from = opened[std::stoi(from.substr(14))];
    const std::string& to = paths[1];
    const std::string folder = to.substr(0, to.rfind('/') + 1);
    const bool unnamed = from.starts_with(folder + "#") && from.find('/', folder.size()) == std::string::npos;
    EXPECT_TRUE(unnamed || TestSupport::IsTemporaryOf(from, to)) << lines[i];
    becomes[from] = to;
    renaming[to] = i;
  }
  const auto asFinal = [&](std::string path) {
    for (auto found = becomes.find(path); found != becomes.end(); found = becomes.find(path)) path = found->second;
    return path;
  };
  for (auto& [file, at] : std::map<std::string, std::size_t>(creation)) {
    creation.erase(file);
    creation[asFinal(file)] = at;
  }
  std::map<std::string, std::vector<std::size_t>> flushes;
  std::map<std::string, std::size_t> lastWrite;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const SystemCall& call = calls[i];
    if (call.name == "fsync" || call.name == "fdatasync") {
      EXPECT_TRUE(call.ok) << call.name << " of " << call.path << " failed";
      flushes[asFinal(call.path)].push_back(i);
    }
    if (call.name == "write") lastWrite[asFinal(call.path)] = i;
    if (call.name == "openat" && call.creates && call.ok) creation[asFinal(call.path)] = i;
    if (call.name == "openat" && call.ok && call.path.starts_with(base + "/") &&
        kOnlyRead.count(call.path.substr(base.size() + 1)) != 0) {
      EXPECT_FALSE(call.writes) << call.path << " opened for writing, but the program only reads it";
    }
  }

  ASSERT_FALSE(creation.empty()) << "the trace shows no file being made";
  std::vector<std::string> expected;
  for (const std::string& name : c.written) {
    const std::string path = full(name);
    expected.push_back(path);
    ASSERT_EQ(flushes[path].size(), 1u) << name << ": flushed once at its end, never per block";
    EXPECT_LT(flushes[path][0], successCall) << name << " flushed only after the success text";
    if (lastWrite.count(path) != 0) {
      EXPECT_GT(flushes[path][0], lastWrite[path]) << name << " written after its flush";
    }
    if (c.renamed) {
      ASSERT_EQ(renaming.count(path), 1u) << name << " never renamed into place";
      EXPECT_GT(renaming[path], flushes[path][0]) << name << " renamed into place before its flush";
      EXPECT_LT(renaming[path], successCall) << name << " renamed only after the success text";
    }
  }
  for (const std::string& folder : c.folders) {
    const std::string path = full(folder);
    expected.push_back(path);
    ASSERT_FALSE(flushes[path].empty()) << "folder " << folder << " never flushed";
    EXPECT_LT(flushes[path].back(), successCall)
        << folder << " flushed only after the success text";
    for (const auto& [file, created] : creation) {
      if (file.substr(0, file.rfind('/')) != path) continue;
      EXPECT_GT(flushes[path].back(), created)
          << folder << " not flushed since " << file << " was made";
    }
    for (const auto& [file, renamed] : renaming) {
      if (file.substr(0, file.rfind('/')) != path) continue;
      EXPECT_GT(flushes[path].back(), renamed)
          << folder << " not flushed since " << file << " was renamed into place";
    }
  }
  for (const auto& [path, flushCalls] : flushes) {
    EXPECT_NE(std::find(expected.begin(), expected.end(), path), expected.end())
        << path << " was flushed, but the program only read it or left it as it was";
  }

  const auto relative = [&](const std::string& path) {
    return path.starts_with(base + "/") ? path.substr(base.size() + 1) : path;
  };
  std::map<std::string, std::size_t> writeBacks;
  std::set<std::string> readAhead;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const std::string path = asFinal(calls[i].path);
    if (calls[i].name.starts_with("sync_file_range")) {
      EXPECT_NE(lines[i].find("SYNC_FILE_RANGE_WRITE"), std::string::npos) << lines[i];
      EXPECT_EQ(lines[i].find("WAIT"), std::string::npos)
          << "the loop waits for the disk: " << lines[i];
      ASSERT_NE(std::find(c.written.begin(), c.written.end(), relative(path)), c.written.end())
          << lines[i] << ": a write-back of a file the program did not write";
      EXPECT_LT(i, flushes[path].front()) << lines[i] << ": a write-back after the flush";
      ++writeBacks[path];
    }
    if (calls[i].name.find("fadvise64") != std::string::npos) {
      EXPECT_NE(lines[i].find("POSIX_FADV_WILLNEED"), std::string::npos) << lines[i];
      EXPECT_EQ(kOnlyRead.count(relative(path)), 1u)
          << lines[i] << ": a read-ahead of a file the program does not only read";
      readAhead.insert(path);
    }
  }
  if (c.longInput) {
    EXPECT_GE(writeBacks[full(c.written.front())], 2u) << "no write-back started during the run";
    EXPECT_EQ(readAhead.size(), 1u) << "the input was not read ahead";
  }
}

const std::string kKeys = "G\n20\n";
const std::string kEncrypt = "E\nK.KEY\nIN.BIN\n";
const std::string kDecrypt = "D\nIN.QV\nY\nY\n";  // the proposed key, the stored name STORED.BIN

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Operations, FlushTrace,
    testing::Values(
        FlushCase{"KeyFiles", {}, kKeys + "NEW\nQ\n", kMenu, {"NEW.KEY", "NEW.KDY"}, {"."}, false},
        // NEW.KEY is there and is closed untouched; the NEW.KDY the attempt made stays, empty. Only
        // at a terminal: a script stops at the taken name.
        FlushCase{"KeyFilesAfterATakenName", {"NEW.KEY"}, kKeys + "NEW\nOTHER\nQ\n", kMenu,
                  {"NEW.KDY", "OTHER.KEY", "OTHER.KDY"}, {"."}, false, true},
        FlushCase{"KeyFilesInAFolder", {"SUB/"}, kKeys + "SUB/NEW\nQ\n", kMenu,
                  {"SUB/NEW.KEY", "SUB/NEW.KDY"}, {"SUB"}, false},
        FlushCase{"Encrypt", {}, kEncrypt + "OUT.QV\nQ\n", "Encrypt done", {"OUT.QV"}, {"."}, true},
        FlushCase{"EncryptReplacing", {"OUT.QV"}, kEncrypt + "OUT.QV\nY\nQ\n", "Encrypt done",
                  {"OUT.QV"}, {"."}, true},
        FlushCase{"EncryptIntoAFolderAfterKeepingAFile", {"SUB/", "OLD.QV"},
                  kEncrypt + "OLD.QV\nN\nSUB/OUT.QV\nQ\n", "Encrypt done", {"SUB/OUT.QV"}, {"SUB"}, true},
        FlushCase{"Decrypt", {}, kDecrypt + "Q\n", "Decrypt done", {"STORED.BIN"}, {"."}, true},
        FlushCase{"DecryptReplacing", {"STORED.BIN"}, kDecrypt + "Y\nQ\n", "Decrypt done",
                  {"STORED.BIN"}, {"."}, true},
        FlushCase{"DecryptIntoAFolderAfterKeepingAFile", {"SUB/", "STORED.BIN"},
                  kDecrypt + "N\nSUB/OUT.BIN\nQ\n", "Decrypt done", {"SUB/OUT.BIN"}, {"SUB"}, true},
        FlushCase{"EncryptALongFile", {}, kEncrypt + "OUT.QV\nQ\n", "Encrypt done", {"OUT.QV"},
                  {"."}, true, false, true},
        FlushCase{"DecryptALongFile", {}, kDecrypt + "Q\n", "Decrypt done", {"STORED.BIN"}, {"."},
                  true, false, true}),
    [](const testing::TestParamInfo<FlushCase>& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
