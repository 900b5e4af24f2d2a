// Outputs that appear only when complete: written under a temporary name in their folder, renamed
// onto their name at the close, removed by a stop; and files opened for reading only.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <dirent.h>

#include <map>
#include <string>
#include <vector>

#include "file_fixture.h"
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
};

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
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
TEST_P(AppearsWhenComplete, TheNameKeepsWhatItHeldUntilTheClose) {
  const AppearCase& c = GetParam();
  if (c.exists) {
    TestSupport::WriteFile(Path("OUT"), "old");
    ASSERT_EQ(chmod(Path("OUT").c_str(), 0600), 0);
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
  const std::string temporary = Temporary("OUT");
  ASSERT_FALSE(temporary.empty());
  EXPECT_EQ(ModeOf(Path(temporary)), 0600u);
  auto during = Entries();
  during.erase(temporary);
  EXPECT_EQ(during, before);

  const bool closed = Shell::FileClose(file_);
  umask(saved);
  EXPECT_TRUE(closed);
  EXPECT_EQ(Entries(), (std::map<std::string, std::string>{{"OUT", data}}));
  EXPECT_EQ(ModeOf(Path("OUT")), c.mode);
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

// Whatever stands at the name when the output is put in place is replaced; a link is never
// followed, so the file it leads to keeps its bytes.
TEST_P(LinkAtTheName, IsReplacedAndItsTargetKept) {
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
  EXPECT_TRUE(Shell::FileClose(file_));
  EXPECT_EQ(Entries(), (std::map<std::string, std::string>{{"OUT", "new bytes"}, {"TARGET", "target"}}));
}

INSTANTIATE_TEST_SUITE_P(Links, LinkAtTheName,
                         testing::Values(LinkCase{"ThereFromTheStart", true, false},
                                         LinkCase{"PutThereWhileANewOutputIsWritten", false, false},
                                         LinkCase{"PutInPlaceOfTheFileBeingReplaced", false, true}),
                         [](const testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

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
