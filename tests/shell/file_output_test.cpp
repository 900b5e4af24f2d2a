// Outputs that appear only when complete: written under a temporary name in their folder, renamed
// onto their name at the close, removed by a stop; and files opened for reading only.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <dirent.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "file_fixture.h"
#include "shell/interrupts.h"
#include "shell/stop_reason.h"
#include "support/syscall_trace.h"
#include "support/temp_dir.h"

namespace {

using FileFixture::Name;
using FileFixture::Pattern;

class OutputTest : public FileFixture::FileRecords {
 protected:
  // Every entry of the test's folder (a folder as "name/", a link as "-> target") with its contents.
  std::map<std::string, std::string> Entries() const {
    std::map<std::string, std::string> entries;
    DIR* d = opendir(dir_.path().c_str());
    while (const dirent* entry = d != nullptr ? readdir(d) : nullptr) {
      const std::string name = entry->d_name;
      struct stat info {};
      if (name == "." || name == ".." || lstat(Path(name).c_str(), &info) != 0) continue;
      if (S_ISDIR(info.st_mode)) {
        entries[name + "/"] = "";
      } else if (S_ISLNK(info.st_mode)) {
        std::string target(4096, '\0');
        target.resize(static_cast<std::size_t>(readlink(Path(name).c_str(), target.data(), target.size())));
        entries[name] = "-> " + target;
      } else if (S_ISREG(info.st_mode)) {
        entries[name] = TestSupport::ReadFile(Path(name));
      } else {
        entries[name] = "(not a regular file)";
      }
    }
    if (d != nullptr) closedir(d);
    return entries;
  }

  // The one temporary file of the output name, or "" when there is none.
  std::string Temporary(const std::string& name) const {
    std::string found;
    for (const auto& [entry, bytes] : Entries()) {
      if (TestSupport::IsTemporaryOf(Path(entry), Path(name))) {
        EXPECT_TRUE(found.empty()) << "two temporary files";
        found = entry;
      }
    }
    return found;
  }

  void Put(const std::string& bytes) {
    ASSERT_TRUE(Shell::FilePutBytes(file_, bytes));
  }

  // The one mode every file has where the file system keeps none (FAT, NTFS through FUSE without
  // its permissions), or 0 where a file keeps the mode it is given.
  mode_t FixedMode() const;
};

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

mode_t OutputTest::FixedMode() const {
  TestSupport::WriteFile(Path("PROBE"), "");
  chmod(Path("PROBE").c_str(), 0600);
  const mode_t mode = ModeOf(Path("PROBE"));
  unlink(Path("PROBE").c_str());
  return mode == 0600 ? 0 : mode;
}

struct AppearCase {
  const char* name;
  bool exists;  // OUT holds "old" (mode 0600) before
  mode_t umask;
  mode_t mode;  // of the finished file
  friend void PrintTo(const AppearCase& c, std::ostream* os) { *os << c.name; }
};

class AppearsWhenComplete : public OutputTest, public testing::WithParamInterface<AppearCase> {};

// While it is written the name keeps what it held and the bytes go to a file only its owner may
// read; after the close the name holds them with the mode a newly created file gets.
// Where the file system keeps no modes (FAT, NTFS through FUSE without its permissions), every
// file has the one mode it gives, the output and its temporary file too.
TEST_P(AppearsWhenComplete, TheNameKeepsWhatItHeldUntilTheClose) {
  const AppearCase& c = GetParam();
  const mode_t fixed = FixedMode();
  const bool keepsModes = fixed == 0;
  if (c.exists) {
    TestSupport::WriteFile(Path("OUT"), "old");
    if (keepsModes) {
      ASSERT_EQ(chmod(Path("OUT").c_str(), 0600), 0);
    }
  }
  const auto before = Entries();
  const mode_t saved = umask(c.umask);
  const Shell::Opened opened = Shell::FileOpenOutput(file_, Name(Path("OUT")));
  ASSERT_NE(opened, Shell::Opened::kFailed);
  EXPECT_EQ(opened == Shell::Opened::kCreated, !c.exists);
  if (c.exists) {
    EXPECT_EQ(Entries(), before) << "nothing is made before the answer";
    ASSERT_TRUE(Shell::FileReplace(file_));
  }
  const std::string data = Pattern(3 * Shell::kBufferSize + 7);
  Put(data);
  // A file without a name, or where the file system has none, a temporary one for the owner alone.
  const std::string temporary = Temporary("OUT");
  auto during = Entries();
  if (!temporary.empty()) {
    EXPECT_EQ(ModeOf(Path(temporary)), keepsModes ? mode_t{0600} : fixed);
    during.erase(temporary);
  }
  EXPECT_EQ(during, before);

  const bool closed = Shell::FileClose(file_);
  Shell::ReleaseStops();
  umask(saved);
  EXPECT_TRUE(closed);
  EXPECT_EQ(Entries(), (std::map<std::string, std::string>{{"OUT", data}}));
  EXPECT_EQ(ModeOf(Path("OUT")), keepsModes ? c.mode : fixed);
}

INSTANTIATE_TEST_SUITE_P(Outputs, AppearsWhenComplete,
                         testing::Values(AppearCase{"New", false, 022, 0644},
                                         AppearCase{"Replacing", true, 022, 0644},
                                         AppearCase{"UnderAStrictUmask", true, 077, 0600},
                                         AppearCase{"UnderAGroupUmask", false, 002, 0664}),
                         [](const testing::TestParamInfo<AppearCase>& info) { return info.param.name; });

TEST_F(OutputTest, AnEmptyOutputTakesItsNameToo) {
  ASSERT_NE(Shell::FileOpenOutput(file_, Name(Path("EMPTY"))), Shell::Opened::kFailed);
  EXPECT_TRUE(Shell::FileClose(file_));
  EXPECT_EQ(Entries(), (std::map<std::string, std::string>{{"EMPTY", ""}}));
}

// Stopped before the close, an output leaves the folder as it was, the old file included; files
// opened otherwise are closed as before.
TEST_F(OutputTest, AStopRemovesUnfinishedOutputs) {
  TestSupport::WriteFile(Path("OLD"), "old");
  const auto before = Entries();
  ASSERT_EQ(Shell::FileOpenOutput(file_, Name(Path("NEW"))), Shell::Opened::kCreated);
  ASSERT_EQ(Shell::FileOpenOutput(other_, Name(Path("OLD"))), Shell::Opened::kExisting);
  ASSERT_TRUE(Shell::FileReplace(other_));
  for (Shell::FileRecord* f : {&file_, &other_}) {
    ASSERT_TRUE(Shell::FilePutBytes(*f, Pattern(Shell::kBufferSize + 3)));
  }
  Shell::CloseAllFiles();
  EXPECT_FALSE(file_.IsOpen());
  EXPECT_FALSE(other_.IsOpen());
  EXPECT_EQ(Entries(), before);
}

void DropOutputsAndEnd(int) {
  Shell::DropUnfinishedOutputs();
  _exit(3);
}

// A signal that ends the program can take the unfinished outputs with it from its handler; the
// files FileOpen opened stay open and untouched.
TEST_F(OutputTest, ASignalHandlerRemovesUnfinishedOutputs) {
  TestSupport::WriteFile(Path("OLD"), "old");
  const auto before = Entries();
  EXPECT_EXIT(
      {
        signal(SIGUSR1, DropOutputsAndEnd);
        Shell::FileOpenOutput(file_, Name(Path("OLD")));
        Shell::FileReplace(file_);
        Shell::FilePutBytes(file_, Pattern(Shell::kBufferSize + 3));
        Shell::FileOpen(other_, Name(Path("OLD")), false);
        raise(SIGUSR1);
      },
      testing::ExitedWithCode(3), "");
  EXPECT_EQ(Entries(), before);
}

struct SpellingCase {
  const char* name;
  std::vector<std::string> before;  // files holding "old"
  std::string typed;
  std::string replaced;             // the file that gets the new bytes
  friend void PrintTo(const SpellingCase& c, std::ostream* os) { *os << c.name; }
};

class ReplaceSpelling : public OutputTest, public testing::WithParamInterface<SpellingCase> {};

// The replaced file keeps its spelling, and another spelling beside it is never touched.
TEST_P(ReplaceSpelling, TheReplacedFileKeepsItsOwnName) {
  const SpellingCase& c = GetParam();
  for (const std::string& name : c.before) TestSupport::WriteFile(Path(name), "old");
  ASSERT_EQ(Shell::FileOpenOutput(file_, Name(Path(c.typed))), Shell::Opened::kExisting);
  ASSERT_TRUE(Shell::FileReplace(file_));
  Put("n");
  EXPECT_TRUE(Shell::FileClose(file_));
  std::map<std::string, std::string> expected;
  for (const std::string& name : c.before) expected[name] = name == c.replaced ? "n" : "old";
  EXPECT_EQ(Entries(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, ReplaceSpelling,
    testing::Values(SpellingCase{"SameSpelling", {"OUT.ENC"}, "OUT.ENC", "OUT.ENC"},
                    SpellingCase{"OtherSpelling", {"out.enc"}, "OUT.ENC", "out.enc"},
                    SpellingCase{"ExactBesideAVariant", {"OUT.ENC", "out.enc"}, "OUT.ENC", "OUT.ENC"}),
    [](const testing::TestParamInfo<SpellingCase>& info) { return info.param.name; });

struct LinkCase {
  const char* name;
  bool linkFirst;  // the name is a link to TARGET from the start (else it appears while writing)
  bool exists;     // the name held a file before the output was opened
  friend void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }
};

class LinkAtTheName : public OutputTest, public testing::WithParamInterface<LinkCase> {};

// After a Y, whatever stands at the name when the output is put in place is replaced; a new output
// replaces nothing, so a link put at its free name stays and the close fails. A link is never
// followed, so the file it leads to keeps its bytes.
TEST_P(LinkAtTheName, IsNeverFollowed) {
  const LinkCase& c = GetParam();
  TestSupport::WriteFile(Path("TARGET"), "target");
  if (c.exists) TestSupport::WriteFile(Path("OUT"), "old");
  if (c.linkFirst) {
    ASSERT_EQ(symlink("TARGET", Path("OUT").c_str()), 0);
  }
  const Shell::Opened opened = Shell::FileOpenOutput(file_, Name(Path("OUT")));
  ASSERT_NE(opened, Shell::Opened::kFailed);
  if (opened == Shell::Opened::kExisting) {
    ASSERT_TRUE(Shell::FileReplace(file_));
  }
  Put("new bytes");
  if (!c.linkFirst) {
    unlink(Path("OUT").c_str());
    ASSERT_EQ(symlink("TARGET", Path("OUT").c_str()), 0);
  }
  const bool appeared = !c.linkFirst && !c.exists;
  EXPECT_EQ(Shell::FileClose(file_), !appeared);
  Shell::ReleaseStops();
  EXPECT_EQ(Entries(), (std::map<std::string, std::string>{{"OUT", appeared ? "-> TARGET" : "new bytes"},
                                                           {"TARGET", "target"}}));
  if (appeared) {
    EXPECT_EQ(Shell::StopReason(), Path("OUT") + ": a file appeared at this name while the output was written; it is left as it is");
  }
}

INSTANTIATE_TEST_SUITE_P(Links, LinkAtTheName,
                         testing::Values(LinkCase{"ThereFromTheStart", true, false},
                                         LinkCase{"PutThereWhileANewOutputIsWritten", false, false},
                                         LinkCase{"PutInPlaceOfTheFileBeingReplaced", false, true}),
                         [](const testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

// A regular file that appears at a new output's name while the output is written is never
// replaced: it keeps its bytes, the close fails with its own reason, and nothing of the output
// stays.
TEST_F(OutputTest, AFileThatAppearsAtANewNameIsLeftAlone) {
  ASSERT_EQ(Shell::FileOpenOutput(file_, Name(Path("NEW"))), Shell::Opened::kCreated);
  Put(Pattern(Shell::kBufferSize + 5));
  TestSupport::WriteFile(Path("NEW"), "important");
  EXPECT_FALSE(Shell::FileClose(file_));
  EXPECT_EQ(Entries(), (std::map<std::string, std::string>{{"NEW", "important"}}));
  EXPECT_EQ(Shell::StopReason(),
            Path("NEW") + ": a file appeared at this name while the output was written; it is left as it is");
}

// The output's steps are taken in its folder, not by its path: a folder renamed while the output
// is written gets the output under its name, and a stop after the rename leaves nothing in it.
TEST_F(OutputTest, AFolderRenamedMeanwhileTakesTheOutputAlong) {
  ASSERT_EQ(mkdir(Path("SUB").c_str(), 0777), 0);
  TestSupport::WriteFile(Path("SUB/OLD"), "old");
  const std::string data = Pattern(2 * Shell::kBufferSize + 1);
  ASSERT_EQ(Shell::FileOpenOutput(file_, Name(Path("SUB/OUT"))), Shell::Opened::kCreated);
  ASSERT_EQ(Shell::FileOpenOutput(other_, Name(Path("SUB/OLD"))), Shell::Opened::kExisting);
  ASSERT_TRUE(Shell::FileReplace(other_));
  Put(data);
  ASSERT_TRUE(Shell::FilePutBytes(other_, std::string("new")));
  ASSERT_EQ(rename(Path("SUB").c_str(), Path("MOVED").c_str()), 0);
  EXPECT_TRUE(Shell::FileClose(file_));
  Shell::ReleaseStops();
  Shell::CloseAllFiles();  // a stop: the replacing output goes, the old file stays
  EXPECT_EQ(Entries(), (std::map<std::string, std::string>{{"MOVED/", ""}}));
  std::map<std::string, std::string> moved;
  for (const std::string name : {"OUT", "OLD"}) moved[name] = TestSupport::ReadFile(Path("MOVED/" + name));
  EXPECT_EQ(moved, (std::map<std::string, std::string>{{"OUT", data}, {"OLD", "old"}}));
  DIR* d = opendir(Path("MOVED").c_str());
  std::size_t entries = 0;
  while (const dirent* entry = d != nullptr ? readdir(d) : nullptr) entries += entry->d_name[0] != '.';
  if (d != nullptr) closedir(d);
  EXPECT_EQ(entries, 2u) << "a temporary file stayed";
}

// A name that came in a received file is made only below the current folder, through real
// folders: a link to a folder on the way refuses it, where a typed name may go through it.
TEST_F(OutputTest, BelowHereFollowsNoLinkToAFolder) {
  ASSERT_EQ(mkdir(Path("REAL").c_str(), 0777), 0);
  ASSERT_EQ(symlink("REAL", Path("LINK").c_str()), 0);
  char saved[4096];
  ASSERT_EQ(getcwd(saved, sizeof saved), saved);
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  for (const std::string name : {"LINK/OUT", "../OUT", "REAL/../LINK/OUT"}) {
    EXPECT_FALSE(Shell::InRealFoldersBelowHere(Name(name))) << name;
    EXPECT_EQ(Shell::FileOpenOutput(file_, Name(name), Shell::Place::kBelowHere), Shell::Opened::kFailed) << name;
  }
  EXPECT_TRUE(Shell::InRealFoldersBelowHere(Name("REAL/OUT")));
  EXPECT_TRUE(Shell::InRealFoldersBelowHere(Name("real/OUT")));
  EXPECT_FALSE(Shell::InRealFoldersBelowHere(Name("NONE/OUT")));
  EXPECT_EQ(Shell::FileOpenOutput(file_, Name("REAL/A"), Shell::Place::kBelowHere), Shell::Opened::kCreated);
  EXPECT_TRUE(Shell::FileClose(file_));
  EXPECT_EQ(Shell::FileOpenOutput(file_, Name("LINK/B"), Shell::Place::kAnywhere), Shell::Opened::kCreated);
  EXPECT_TRUE(Shell::FileClose(file_));
  Shell::ReleaseStops();
  ASSERT_EQ(chdir(saved), 0);
  EXPECT_TRUE(TestSupport::FileExists(Path("REAL/A")));
  EXPECT_TRUE(TestSupport::FileExists(Path("REAL/B")));
  EXPECT_FALSE(TestSupport::FileExists(Path("OUT")));
}

struct AclEntry {
  std::uint16_t tag;
  std::uint16_t permissions;
  std::uint32_t id;
};

// The kernel's form of an ACL (system.posix_acl_*): a version, then the entries in tag order, each
// field little-endian on every processor (a big-endian machine's own order names other tags).
std::string AclBytes(const std::vector<AclEntry>& entries) {
  std::string bytes;
  const auto put = [&](auto value) {
    for (std::size_t i = 0; i < sizeof value; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  put(std::uint32_t{2});
  for (const AclEntry& e : entries) {
    put(e.tag);
    put(e.permissions);
    put(e.id);
  }
  return bytes;
}

std::string AccessAcl(const std::string& path) {
  std::string bytes(1024, '\0');
  const ssize_t got = getxattr(path.c_str(), "system.posix_acl_access", bytes.data(), bytes.size());
  bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return bytes;
}

struct AclCase {
  const char* name;
  std::vector<AclEntry> folderDefault;
  friend void PrintTo(const AclCase& c, std::ostream* os) { *os << c.name; }
};

class OutputUnderADefaultAcl : public OutputTest, public testing::WithParamInterface<AclCase> {};

// In a folder whose default ACL decides what new files get, an output gets exactly what a file
// made there by touch gets, mode and ACL, whatever the umask; while it is written, another user
// (nobody) can open nothing of it, even where its ACL would let them read it.
TEST_P(OutputUnderADefaultAcl, GetsWhatAnyNewFileGetsThere) {
  constexpr std::uint32_t kUndefined = ~std::uint32_t{0};
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody to try the reads as";
  std::vector<AclEntry> entries = GetParam().folderDefault;
  for (AclEntry& e : entries) {
    if (e.id == 0) e.id = e.tag == 0x02 ? nobody->pw_uid : kUndefined;
  }
  if (FixedMode() != 0) GTEST_SKIP() << "this file system keeps no modes: every user may open every file";
  ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);
  const std::string acl = AclBytes(entries);
  if (setxattr(dir_.path().c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "this file system takes no default ACL: " << std::strerror(errno);
  }
  const mode_t saved = umask(022);
  const int touched = open(Path("TOUCHED").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  ASSERT_GE(touched, 0);
  close(touched);
  ASSERT_EQ(Shell::FileOpenOutput(file_, Name(Path("OUT"))), Shell::Opened::kCreated);
  const std::string data = Pattern(Shell::kBufferSize + 9);
  Put(data);
  Put("x");

  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(99);
    int opened = 0;
    for (const std::string& folder : {dir_.path(), "/proc/" + std::to_string(getppid()) + "/fd"}) {
      DIR* d = opendir(folder.c_str());
      while (const dirent* entry = d != nullptr ? readdir(d) : nullptr) {
        if (std::string(entry->d_name) == "." || std::string(entry->d_name) == ".." ||
            std::string(entry->d_name) == "TOUCHED") {
          continue;
        }
        const int fd = open((folder + "/" + entry->d_name).c_str(), O_RDONLY | O_NONBLOCK);
        if (fd >= 0) {
          ++opened;
          close(fd);
        }
      }
      if (d != nullptr) closedir(d);
    }
    _exit(opened);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 99) << "could not become nobody";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "nobody opened the output while it was written";

  const bool closed = Shell::FileClose(file_);
  Shell::ReleaseStops();
  umask(saved);
  ASSERT_TRUE(closed);
  const std::string written = TestSupport::ReadFile(Path("OUT"));
  EXPECT_TRUE(written == data + "x") << written.size() << " bytes";
  struct stat out {};
  struct stat touch {};
  ASSERT_EQ(stat(Path("OUT").c_str(), &out), 0);
  ASSERT_EQ(stat(Path("TOUCHED").c_str(), &touch), 0);
  EXPECT_EQ(out.st_mode, touch.st_mode);
  EXPECT_EQ(AccessAcl(Path("OUT")), AccessAcl(Path("TOUCHED")));
}

// Tags: 1 the owner, 2 a named user (nobody), 4 the owning group, 16 the mask, 32 others.
INSTANTIATE_TEST_SUITE_P(
    Acls, OutputUnderADefaultAcl,
    testing::Values(AclCase{"PrivateFiles", {{0x01, 6, 0}, {0x04, 0, 0}, {0x20, 0, 0}}},
                    AclCase{"OpenToAll", {{0x01, 6, 0}, {0x04, 6, 0}, {0x20, 6, 0}}},
                    AclCase{"ReadableByNobody", {{0x01, 6, 0}, {0x02, 4, 0}, {0x04, 0, 0}, {0x10, 4, 0}, {0x20, 0, 0}}}),
    [](const testing::TestParamInfo<AclCase>& info) { return info.param.name; });

// Names that cannot become an output: nothing is opened or made, and the record is not open.
TEST_F(OutputTest, NamesThatCannotBeOutputs) {
  ASSERT_EQ(mkfifo(Path("PIPE").c_str(), 0666), 0);
  ASSERT_EQ(mkdir(Path("DIR").c_str(), 0777), 0);
  ASSERT_EQ(symlink("NOWHERE", Path("DANGLING").c_str()), 0);
  TestSupport::WriteFile(Path("a.txt"), "small");
  TestSupport::WriteFile(Path("A.txt"), "mixed");
  const auto before = Entries();
  for (const std::string& name : {Path("PIPE"), Path("DIR"), Path("DIR/"), Path("DANGLING"), Path("A.TXT"),
                                  Path("NO-SUCH-DIR/OUT"), std::string("/dev/null"), std::string("")}) {
    EXPECT_EQ(Shell::FileOpenOutput(file_, Name(name)), Shell::Opened::kFailed) << name;
    EXPECT_FALSE(file_.IsOpen()) << name;
  }
  EXPECT_EQ(Entries(), before);
}

// A file only read is opened for reading alone, even where it could be written: its bytes come,
// and every write fails without touching it.
TEST_F(OutputTest, FilesOpenedForReadingAreNeverWritten) {
  TestSupport::WriteFile(Path("IN"), "kept");
  ASSERT_EQ(symlink("IN", Path("LINK").c_str()), 0);
  for (const char* name : {"IN", "LINK"}) {
    ASSERT_EQ(Shell::FileOpenForReading(file_, Name(Path(name))), Shell::Opened::kExisting)
        << name;
    std::string read;
    char byte = 0;
    for (Shell::FileGetByte(file_, byte); !file_.AtEnd(); Shell::FileGetByte(file_, byte)) read += byte;
    EXPECT_EQ(read, "kept");
    EXPECT_FALSE(Shell::FilePutByte(file_, 'x'));
    EXPECT_TRUE(Shell::FileClose(file_));
  }
  EXPECT_EQ(TestSupport::ReadFile(Path("IN")), "kept");
  EXPECT_EQ(Shell::FileOpenForReading(file_, Name(Path("MISSING"))), Shell::Opened::kFailed);
  EXPECT_FALSE(TestSupport::FileExists(Path("MISSING")));
}

}  // namespace
