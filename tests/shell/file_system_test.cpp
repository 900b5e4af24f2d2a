#include "shell/file_system.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console_capture.h"
#include "file_fixture.h"
#include "support/temp_dir.h"

namespace {

using FileSystem::FileRecord;

using FileFixture::Name;
using FileFixture::Pattern;

class FileTest : public FileFixture::FileRecords {
 protected:
  void OpenExisting(const std::string& name) {
    FileSystem::FileOpen(file_, Name(Path(name)), false);
    ASSERT_EQ(file_.result, 0) << name;
    ASSERT_FALSE(file_.created);
  }
};

class EndOfFileTest : public FileTest, public testing::WithParamInterface<std::size_t> {};

TEST_P(EndOfFileTest, AllBytesThenOneZeroAtEndThenFailures) {
  const std::string content = Pattern(GetParam());
  TestSupport::WriteFile(Path("in"), content);
  OpenExisting("in");
  std::string read;
  char byte = 0;
  for (std::size_t i = 0; i < content.size(); ++i) {
    FileSystem::FileGetByte(file_, byte);
    ASSERT_EQ(file_.result, 0) << "byte " << i;
    ASSERT_FALSE(file_.atEnd) << "byte " << i;
    read += byte;
  }
  EXPECT_EQ(read, content);

  FileSystem::FileGetByte(file_, byte = 'x');
  EXPECT_EQ(byte, 0);
  EXPECT_EQ(file_.result, 0);
  EXPECT_TRUE(file_.atEnd);
  for (int again = 0; again < 2; ++again) {
    FileSystem::FileGetByte(file_, byte = 'x');
    EXPECT_EQ(byte, 0);
    EXPECT_NE(file_.result, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, EndOfFileTest,
                         testing::Values(0, 1, 300, FileSystem::kBufferSize,
                                         FileSystem::kBufferSize + 1),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                           return "Bytes" + std::to_string(info.param);
                         });

struct Write {
  bool text;  // FilePutTextChar, else FilePutByte
  char c;
};

struct TextTailCase {
  const char* name;
  std::vector<Write> writes;
  std::string file;
  friend void PrintTo(const TextTailCase& c, std::ostream* os) { *os << c.name; }
};

class TextTailTest : public FileTest, public testing::WithParamInterface<TextTailCase> {};

TEST_P(TextTailTest, ClosingAppends1AOnlyAfterTextWrite) {
  FileSystem::FileOpen(file_, Name(Path("out")), true);
  ASSERT_EQ(file_.result, 0);
  for (const Write& w : GetParam().writes) {
    if (w.text) {
      FileSystem::FilePutTextChar(file_, w.c);
    } else {
      FileSystem::FilePutByte(file_, w.c);
    }
    ASSERT_EQ(file_.result, 0);
  }
  FileSystem::FileClose(file_);
  EXPECT_EQ(file_.result, 0);
  EXPECT_EQ(TestSupport::ReadFile(Path("out")), GetParam().file);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, TextTailTest,
    testing::Values(
        TextTailCase{"TextLine", {{true, 'n'}, {true, '\r'}, {true, '\n'}}, "n\r\n\x1a"},
        TextTailCase{"EndOfLineCodeIsCrLf", {{true, 'A'}, {true, '\x1e'}}, "A\r\n\x1a"},
        TextTailCase{"BytesOnly", {{false, 'A'}, {false, '\x1e'}, {false, '\x1a'}}, "A\x1e\x1a"},
        TextTailCase{"ByteAfterTextClearsTheMark", {{true, 'A'}, {false, 'B'}}, "AB"},
        TextTailCase{"TextAfterByteSetsIt", {{false, 'A'}, {true, 'B'}}, "AB\x1a"},
        TextTailCase{"NothingWritten", {}, ""}),
    [](const testing::TestParamInfo<TextTailCase>& info) { return info.param.name; });

TEST_F(FileTest, WritesAcrossTheBufferComeBackUnchanged) {
  const std::string content = Pattern(3 * FileSystem::kBufferSize + 5);
  FileSystem::FileOpen(file_, Name(Path("big")), true);
  for (const char c : content) {
    FileSystem::FilePutByte(file_, c);
    ASSERT_EQ(file_.result, 0);
  }
  FileSystem::FileClose(file_);
  ASSERT_EQ(file_.result, 0);
  EXPECT_EQ(TestSupport::ReadFile(Path("big")), content);
}

TEST_F(FileTest, WritingAfterReadingGoesOnAtTheReadingPosition) {
  TestSupport::WriteFile(Path("f"), "abcdef");
  OpenExisting("f");
  char byte = 0;
  FileSystem::FileGetByte(file_, byte);
  FileSystem::FileGetByte(file_, byte);
  FileSystem::FilePutByte(file_, 'X');
  FileSystem::FileGetByte(file_, byte);
  EXPECT_EQ(byte, 'd');
  FileSystem::FileClose(file_);
  EXPECT_EQ(TestSupport::ReadFile(Path("f")), "abXdef");
}

TEST_F(FileTest, CreatesOnlyWhenAllowedAndNeverTruncates) {
  const mode_t savedMask = umask(022);
  FileSystem::FileOpen(file_, Name(Path("missing")), false);
  EXPECT_NE(file_.result, 0);
  EXPECT_FALSE(TestSupport::FileExists(Path("missing")));

  FileSystem::FileOpen(file_, Name(Path("new")), true);
  EXPECT_EQ(file_.result, 0);
  EXPECT_TRUE(file_.created);
  FileSystem::FileOpen(other_, Name(Path("private")), true, /*ownerOnly=*/true);
  EXPECT_TRUE(other_.created);
  umask(savedMask);
  struct stat info {};
  ASSERT_EQ(stat(Path("new").c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  ASSERT_EQ(stat(Path("private").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  FileSystem::FileClose(file_);
  FileSystem::FileClose(other_);

  TestSupport::WriteFile(Path("old"), "kept");
  FileSystem::FileOpen(file_, Name(Path("old")), true);
  EXPECT_EQ(file_.result, 0);
  EXPECT_FALSE(file_.created);
  FileSystem::FileClose(file_);
  EXPECT_EQ(TestSupport::ReadFile(Path("old")), "kept");
}

TEST_F(FileTest, NamesThatCannotBeOpened) {
  FileSystem::FileOpen(file_, Name(""), true);
  EXPECT_NE(file_.result, 0);
  FileSystem::FileOpen(file_, Name(dir_.path()), true);
  EXPECT_NE(file_.result, 0);
  FileSystem::FileOpen(file_, Name(Path("no-such-dir/f")), true);
  EXPECT_NE(file_.result, 0);
}

// A name that fills its array has no 0: the bytes after the array are not part of it.
TEST_F(FileTest, NameEndsWithItsArray) {
  const std::string path = Path("exact");
  const std::string stored = path + "garbage";
  FileSystem::FileOpen(file_, std::span<const char>(stored.data(), path.size()), true);
  EXPECT_EQ(file_.result, 0);
  EXPECT_TRUE(TestSupport::FileExists(path));
}

TEST_F(FileTest, RemoveDeletesAndFailsOnMissingFile) {
  TestSupport::WriteFile(Path("f"), "x");
  FileSystem::FileRemove(Name(Path("f")), file_);
  EXPECT_EQ(file_.result, 0);
  EXPECT_FALSE(TestSupport::FileExists(Path("f")));
  FileSystem::FileRemove(Name(Path("f")), file_);
  EXPECT_NE(file_.result, 0);
  FileSystem::FileOpen(file_, Name(Path("f")), true);
  EXPECT_EQ(file_.result, 0);
  EXPECT_TRUE(file_.created);
}

// Names in another case reach the file the disk holds; diskName tells its spelling.
TEST_F(FileTest, OpenAndRemoveFindTheFileInAnyCase) {
  ASSERT_EQ(mkdir(Path("docs").c_str(), 0777), 0);
  TestSupport::WriteFile(Path("docs/notes.txt"), "notes");
  FileSystem::FileOpen(file_, Name(Path("DOCS/NOTES.TXT")), true);
  EXPECT_EQ(file_.result, 0);
  EXPECT_FALSE(file_.created);
  EXPECT_EQ(std::string(file_.diskName.data()), Path("docs/notes.txt"));
  FileSystem::FileClose(file_);

  FileSystem::FileRemove(Name(Path("Docs/Notes.Txt")), file_);
  EXPECT_EQ(file_.result, 0);
  EXPECT_FALSE(TestSupport::FileExists(Path("docs/notes.txt")));
}

// A new file gets the name as given inside the directories found; beside two spellings of it no
// third one is made.
TEST_F(FileTest, CreatesTheGivenNameInTheDirectoryFound) {
  ASSERT_EQ(mkdir(Path("out").c_str(), 0777), 0);
  FileSystem::FileOpen(file_, Name(Path("OUT/NEW.ENC")), true);
  EXPECT_EQ(file_.result, 0);
  EXPECT_TRUE(file_.created);
  EXPECT_TRUE(TestSupport::FileExists(Path("out/NEW.ENC")));
  FileSystem::FileClose(file_);

  TestSupport::WriteFile(Path("out/a.txt"), "small");
  TestSupport::WriteFile(Path("out/A.txt"), "mixed");
  FileSystem::FileOpen(file_, Name(Path("out/A.TXT")), true);
  EXPECT_NE(file_.result, 0);
  EXPECT_FALSE(TestSupport::FileExists(Path("out/A.TXT")));
}

struct SizeCase {
  const char* name;
  std::uint64_t size;
  std::uint16_t high;
  std::uint16_t low;
  bool tooLarge;
  friend void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }
};

class GetSizeTest : public FileTest, public testing::WithParamInterface<SizeCase> {};

TEST_P(GetSizeTest, HalvesOfTheLengthAndTheReadingPositionKept) {
  const SizeCase& c = GetParam();
  TestSupport::WriteFile(Path("f"), "ab");
  ASSERT_EQ(truncate(Path("f").c_str(), static_cast<off_t>(c.size)), 0);
  OpenExisting("f");
  char byte = 0;
  FileSystem::FileGetByte(file_, byte);
  std::uint16_t high = 1;
  std::uint16_t low = 1;
  FileSystem::FileGetSize(file_, high, low);
  EXPECT_EQ(file_.result, 0);
  EXPECT_EQ(high, c.high);
  EXPECT_EQ(low, c.low);
  EXPECT_EQ(file_.tooLarge, c.tooLarge);
  FileSystem::FileGetByte(file_, byte);
  EXPECT_EQ(byte, 'b');
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, GetSizeTest,
    testing::Values(SizeCase{"Small", 2, 0, 2, false},
                    SizeCase{"AboveSixteenBits", 70000, 1, 4464, false},
                    SizeCase{"Largest", 0xFFFF'FFFFull, 0xFFFF, 0xFFFF, false},
                    SizeCase{"FourGibibytesAndMore", 0x1'0000'0005ull, 0, 5, true}),
    [](const testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

TEST_F(FileTest, SizeCountsBytesNotYetWrittenOut) {
  FileSystem::FileOpen(file_, Name(Path("f")), true);
  for (const char c : std::string("hello")) FileSystem::FilePutByte(file_, c);
  std::uint16_t high = 1;
  std::uint16_t low = 0;
  FileSystem::FileGetSize(file_, high, low);
  EXPECT_EQ(high, 0);
  EXPECT_EQ(low, 5);
}

// Named pipes and devices are refused: reading a pipe could wait for ever, and neither has a
// length that says what it holds.
TEST_F(FileTest, OnlyRegularFilesOpen) {
  const std::string pipe = Path("PIPE");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0666), 0);
  const std::string directory = Path("DIR");
  ASSERT_EQ(mkdir(directory.c_str(), 0777), 0);
  for (const std::string& name : {pipe, directory, std::string("/dev/full"), std::string("/dev/null")}) {
    for (const bool create : {false, true}) {
      FileSystem::FileOpen(file_, Name(name), create);
      EXPECT_NE(file_.result, 0) << name;
      EXPECT_FALSE(file_.created) << name;
    }
  }
}

// A write failure shows at the put that writes the buffer out, or at the close that does.
TEST_F(FileTest, WriteFailureShowsAtTheFlushingPutAndAtClose) {
  const std::string small = Path("SMALL");
  const std::string large = Path("LARGE");
  EXPECT_EXIT(
      {
        TestSupport::ConsoleCapture console("");
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = 1000;
        setrlimit(RLIMIT_FSIZE, &limit);
        int status = 0;
        FileSystem::FileOpen(file_, Name(small), true);
        for (int i = 0; i < 1500; ++i) {
          FileSystem::FilePutByte(file_, 'x');
          if (file_.result != 0) status |= 1;  // nothing is written before the close
        }
        FileSystem::FileClose(file_);
        if (file_.result == 0) status |= 2;
        FileSystem::FileOpen(file_, Name(large), true);
        std::size_t failedAt = 0;
        for (std::size_t i = 1; i <= FileSystem::kBufferSize && failedAt == 0; ++i) {
          FileSystem::FilePutByte(file_, 'x');
          if (file_.result != 0) failedAt = i;
        }
        if (failedAt != FileSystem::kBufferSize) status |= 4;
        std::_Exit(status);
      },
      testing::ExitedWithCode(0), "");
}

// With the console services set up, a write past `ulimit -f` fails instead of killing the program.
TEST_F(FileTest, WritePastTheFileSizeLimitFails) {
  const std::string path = Path("limited");
  EXPECT_EXIT(
      {
        TestSupport::ConsoleCapture console("");
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = 1000;
        setrlimit(RLIMIT_FSIZE, &limit);
        FileSystem::FileOpen(file_, Name(path), true);
        bool failed = false;
        for (int i = 0; i < 2000; ++i) {
          FileSystem::FilePutByte(file_, 'x');
          failed = failed || file_.result != 0;
        }
        FileSystem::FileClose(file_);
        failed = failed || file_.result != 0;
        std::_Exit(failed ? 0 : 2);
      },
      testing::ExitedWithCode(0), "");
}

// Runs check as an unprivileged user (root may open anything); its result is the exit status.
int RunUnprivileged(const std::function<int()>& check) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0) {
      const passwd* nobody = getpwnam("nobody");
      if (nobody == nullptr || setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 ||
          setuid(nobody->pw_uid) != 0) {
        _exit(99);
      }
    }
    _exit(check());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that may be read but not written opens for reading only: its bytes come, every write
// fails at once and nothing of it changes. A file that cannot be read at all still does not open,
// and a named pipe closed to writing does not make the open wait for a writer.
TEST_F(FileTest, ReadOnlyFileOpensForReadingOnly) {
  const std::string readOnly = Path("readonly");
  const std::string unreadable = Path("unreadable");
  const std::string pipe = Path("pipe");
  TestSupport::WriteFile(readOnly, "kept");
  TestSupport::WriteFile(unreadable, "secret");
  ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
  ASSERT_EQ(chmod(unreadable.c_str(), 0200), 0);
  ASSERT_EQ(mkfifo(pipe.c_str(), 0444), 0);
  const int status = RunUnprivileged([&] {
    for (const bool create : {false, true}) {
      FileSystem::FileOpen(file_, Name(readOnly), create);
      if (file_.result != 0 || file_.created) return 1;
      std::string read;
      char byte = 0;
      for (FileSystem::FileGetByte(file_, byte); !file_.atEnd; FileSystem::FileGetByte(file_, byte)) {
        read += byte;
      }
      if (read != "kept") return 2;
      FileSystem::FilePutByte(file_, 'x');
      if (file_.result == 0) return 3;
      FileSystem::FilePutBytes(file_, std::string_view("block"));
      if (file_.result == 0) return 3;
      FileSystem::FileClose(file_);
      if (file_.result != 0) return 4;
    }
    FileSystem::FileOpen(file_, Name(unreadable), false);
    if (file_.result == 0) return 5;
    FileSystem::FileOpen(file_, Name(pipe), false);
    if (file_.result == 0) return 6;
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(TestSupport::ReadFile(readOnly), "kept");
}

TEST_F(FileTest, CloseAllFilesWritesOutAndCloses) {
  FileSystem::FileOpen(file_, Name(Path("a")), true);
  FileSystem::FileOpen(other_, Name(Path("b")), true);
  FileSystem::FilePutTextChar(file_, 'k');
  FileSystem::FilePutByte(other_, 'z');
  FileSystem::CloseAllFiles();
  EXPECT_EQ(file_.fd, -1);
  EXPECT_EQ(other_.fd, -1);
  EXPECT_EQ(TestSupport::ReadFile(Path("a")), "k\x1a");
  EXPECT_EQ(TestSupport::ReadFile(Path("b")), "z");
}

}  // namespace
