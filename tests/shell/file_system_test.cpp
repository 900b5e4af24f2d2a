/*
 * Exercises the byte-by-byte file calls against real files: reading to the end, buffered writing,
 * creating, removing, name lookup, size and failures. A test opens a record with FileOpen, moves
 * bytes with FileGetByte and FilePutByte, and looks at the disk after FileClose or CloseAllFiles,
 * because a put may leave its byte in the buffer until then. Checks that lower the file size limit
 * or give up the user's rights run in a child process, which reports through its exit status, so
 * the tests that follow keep their own limits and rights.
 */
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

using Shell::FileRecord;
using Shell::Opened;

using FileFixture::Name;
using FileFixture::Pattern;

class FileTest : public FileFixture::FileRecords {
 protected:
  void OpenExisting(const std::string& name) {
    // ASSERT_EQ leaves this helper but not the test that called it: after a failed open the test
    // is marked as failed, yet its next lines still run.
    ASSERT_EQ(Shell::FileOpen(file_, Name(Path(name)), false), Opened::kExisting) << name;
  }
};

class EndOfFileTest : public FileTest, public testing::WithParamInterface<std::size_t> {};

// The last content byte does not yet set AtEnd. One more get succeeds, delivers 0 and sets it;
// gets after that fail and still store 0. With one byte of content, get 1 returns the byte, get 2
// returns the 0 at the end, and gets 3 and 4 fail.
TEST_P(EndOfFileTest, AllBytesThenOneZeroAtEndThenFailures) {
  const std::string content = Pattern(GetParam());
  TestSupport::WriteFile(Path("in"), content);
  OpenExisting("in");
  std::string read;
  char byte = 0;
  for (std::size_t i = 0; i < content.size(); ++i) {
    ASSERT_TRUE(Shell::FileGetByte(file_, byte)) << "byte " << i;
    ASSERT_FALSE(file_.AtEnd()) << "byte " << i;
    read += byte;
  }
  EXPECT_EQ(read, content);

  // The assignment yields byte itself, so the call receives it holding 'x'; a 0 seen afterwards
  // must have been stored by the call.
  EXPECT_TRUE(Shell::FileGetByte(file_, byte = 'x'));
  EXPECT_EQ(byte, 0);
  EXPECT_TRUE(file_.AtEnd());
  for (int again = 0; again < 2; ++again) {
    EXPECT_FALSE(Shell::FileGetByte(file_, byte = 'x'));
    EXPECT_EQ(byte, 0);
  }
}

// Length 0 meets the end on the first get. The last two lengths put the end exactly on the
// buffer's edge and one byte into the next filling.
INSTANTIATE_TEST_SUITE_P(Sizes, EndOfFileTest,
                         testing::Values(0, 1, 300, Shell::kBufferSize,
                                         Shell::kBufferSize + 1),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                           // A test name may not be made of characters outside letters, digits and
                           // underscore, so the length follows a plain word, as in Bytes300.
                           return "Bytes" + std::to_string(info.param);
                         });

struct BytesCase {
  // Also serves as the test's name, so it must be unique within the suite and hold no blanks or
  // punctuation.
  const char* name;
  // A literal is converted up to its first 0, so a case with a 0 among its bytes would need an
  // explicit length.
  std::string bytes;
  friend void PrintTo(const BytesCase& c, std::ostream* os) { *os << c.name; }
};

class WrittenBytesTest : public FileTest, public testing::WithParamInterface<BytesCase> {};

// No byte is translated, and the close adds nothing: line ends and the end-of-text mark of the key
// files are their writer's business.
TEST_P(WrittenBytesTest, FileHoldsExactlyTheBytesPut) {
  // kCreated proves that the file was not there before, so the bytes compared at the end all come
  // from this test.
  ASSERT_EQ(Shell::FileOpen(file_, Name(Path("out")), true), Opened::kCreated);
  for (const char c : GetParam().bytes) ASSERT_TRUE(Shell::FilePutByte(file_, c));
  EXPECT_TRUE(Shell::FileClose(file_));
  EXPECT_EQ(TestSupport::ReadFile(Path("out")), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, WrittenBytesTest,
    testing::Values(BytesCase{"TextLine", "n\r\n"},
                    BytesCase{"EndOfLineCodeStaysAsItIs", "A\x1e"},
                    BytesCase{"EndOfTextIsAByteLikeAnyOther", "A\x1e\x1a"},
                    BytesCase{"NothingWritten", ""}),
    [](const testing::TestParamInfo<BytesCase>& info) { return info.param.name; });

TEST_F(FileTest, WritesAcrossTheBufferComeBackUnchanged) {
  // Fills the buffer three times and leaves five bytes over, which reach the disk through the
  // close.
  const std::string content = Pattern(3 * Shell::kBufferSize + 5);
  Shell::FileOpen(file_, Name(Path("big")), true);
  for (const char c : content) ASSERT_TRUE(Shell::FilePutByte(file_, c));
  ASSERT_TRUE(Shell::FileClose(file_));
  EXPECT_EQ(TestSupport::ReadFile(Path("big")), content);
}

// Reads and writes share one position. Two gets move it to 2, the put replaces 'c' there, and the
// next get continues at 3 with 'd'. The length stays 6.
TEST_F(FileTest, WritingAfterReadingGoesOnAtTheReadingPosition) {
  TestSupport::WriteFile(Path("f"), "abcdef");
  OpenExisting("f");
  char byte = 0;
  Shell::FileGetByte(file_, byte);
  Shell::FileGetByte(file_, byte);
  Shell::FilePutByte(file_, 'X');
  Shell::FileGetByte(file_, byte);
  EXPECT_EQ(byte, 'd');
  Shell::FileClose(file_);
  EXPECT_EQ(TestSupport::ReadFile(Path("f")), "abXdef");
}

TEST_F(FileTest, CreatesOnlyWhenAllowedAndNeverTruncates) {
  // The modes expected below depend on the process's mask, so it is fixed here: 022 takes the
  // write permission from group and others.
  const mode_t savedMask = umask(022);
  EXPECT_EQ(Shell::FileOpen(file_, Name(Path("missing")), false), Opened::kFailed);
  EXPECT_FALSE(TestSupport::FileExists(Path("missing")));

  EXPECT_EQ(Shell::FileOpen(file_, Name(Path("new")), true), Opened::kCreated);
  EXPECT_EQ(Shell::FileOpen(other_, Name(Path("private")), true, /*ownerOnly=*/true),
            Opened::kCreated);
  // The checks since the mask was set are EXPECTs, which do not leave the test, so this line is
  // reached even when one of them fails.
  umask(savedMask);
  struct stat info {};
  ASSERT_EQ(stat(Path("new").c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  ASSERT_EQ(stat(Path("private").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  Shell::FileClose(file_);
  Shell::FileClose(other_);

  TestSupport::WriteFile(Path("old"), "kept");
  EXPECT_EQ(Shell::FileOpen(file_, Name(Path("old")), true), Opened::kExisting);
  Shell::FileClose(file_);
  EXPECT_EQ(TestSupport::ReadFile(Path("old")), "kept");
}

// Creation is allowed in each call, so the failure comes from the name: an empty one, a directory,
// and a path whose parent directory does not exist.
TEST_F(FileTest, NamesThatCannotBeOpened) {
  EXPECT_EQ(Shell::FileOpen(file_, Name(""), true), Opened::kFailed);
  EXPECT_EQ(Shell::FileOpen(file_, Name(dir_.path()), true), Opened::kFailed);
  EXPECT_EQ(Shell::FileOpen(file_, Name(Path("no-such-dir/f")), true), Opened::kFailed);
}

// A name that fills its array has no 0: the bytes after the array are not part of it.
TEST_F(FileTest, NameEndsWithItsArray) {
  const std::string path = Path("exact");
  // If the open read on past the span, it would create "exactgarbage" and the check for "exact"
  // would fail.
  const std::string stored = path + "garbage";
  EXPECT_EQ(Shell::FileOpen(file_, std::span<const char>(stored.data(), path.size()), true),
            Opened::kCreated);
  EXPECT_TRUE(TestSupport::FileExists(path));
}

TEST_F(FileTest, RemoveDeletesAndFailsOnMissingFile) {
  TestSupport::WriteFile(Path("f"), "x");
  EXPECT_TRUE(Shell::FileRemove(Name(Path("f"))));
  EXPECT_FALSE(TestSupport::FileExists(Path("f")));
  EXPECT_FALSE(Shell::FileRemove(Name(Path("f"))));
  // kCreated, not kExisting, confirms that the name is free again after the removal.
  EXPECT_EQ(Shell::FileOpen(file_, Name(Path("f")), true), Opened::kCreated);
}

// Names in another case reach the file the disk holds; DiskName tells its spelling.
TEST_F(FileTest, OpenAndRemoveFindTheFileInAnyCase) {
  ASSERT_EQ(mkdir(Path("docs").c_str(), 0777), 0);
  TestSupport::WriteFile(Path("docs/notes.txt"), "notes");
  // Creation is allowed, so kExisting shows that the search ignoring case comes before any
  // creating.
  EXPECT_EQ(Shell::FileOpen(file_, Name(Path("DOCS/NOTES.TXT")), true), Opened::kExisting);
  EXPECT_EQ(std::string(file_.DiskName()), Path("docs/notes.txt"));
  Shell::FileClose(file_);

  EXPECT_TRUE(Shell::FileRemove(Name(Path("Docs/Notes.Txt"))));
  EXPECT_FALSE(TestSupport::FileExists(Path("docs/notes.txt")));
}

// A new file gets the name as given inside the directories found; beside two spellings of it no
// third one is made.
TEST_F(FileTest, CreatesTheGivenNameInTheDirectoryFound) {
  ASSERT_EQ(mkdir(Path("out").c_str(), 0777), 0);
  EXPECT_EQ(Shell::FileOpen(file_, Name(Path("OUT/NEW.ENC")), true), Opened::kCreated);
  EXPECT_TRUE(TestSupport::FileExists(Path("out/NEW.ENC")));
  Shell::FileClose(file_);

  TestSupport::WriteFile(Path("out/a.txt"), "small");
  TestSupport::WriteFile(Path("out/A.txt"), "mixed");
  // Both files match A.TXT when case is ignored and neither matches exactly, so the open has no
  // single file to choose and fails although it may create.
  EXPECT_EQ(Shell::FileOpen(file_, Name(Path("out/A.TXT")), true), Opened::kFailed);
  EXPECT_FALSE(TestSupport::FileExists(Path("out/A.TXT")));
}

struct SizeCase {
  const char* name;
  // At least 2, since the test reads 'b' from the second position.
  std::uint64_t size;
  friend void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }
};

class GetSizeTest : public FileTest, public testing::WithParamInterface<SizeCase> {};

TEST_P(GetSizeTest, TheWholeLengthAndTheReadingPositionKept) {
  const SizeCase& c = GetParam();
  TestSupport::WriteFile(Path("f"), "ab");
  // Lengthens the file without writing its bytes; "ab" stays at the front and the added part reads
  // as zeros.
  ASSERT_EQ(truncate(Path("f").c_str(), static_cast<off_t>(c.size)), 0);
  OpenExisting("f");
  char byte = 0;
  // Moves the position to 1 before the size is asked for; if the query moved it, the next get
  // would not deliver 'b'.
  Shell::FileGetByte(file_, byte);
  EXPECT_EQ(Shell::FileGetSize(file_), c.size);
  Shell::FileGetByte(file_, byte);
  EXPECT_EQ(byte, 'b');
}

// Each large size exposes a count that is too narrow: 70000 cut to 16 bits would be 4464, and
// 0x1'0000'0005 cut to 32 bits would be 5.
INSTANTIATE_TEST_SUITE_P(
    Sizes, GetSizeTest,
    testing::Values(SizeCase{"Small", 2}, SizeCase{"AboveSixteenBits", 70000},
                    SizeCase{"LargestOfThirtyTwoBits", 0xFFFF'FFFFull},
                    SizeCase{"FourGibibytesAndMore", 0x1'0000'0005ull}),
    [](const testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

TEST_F(FileTest, SizeCountsBytesNotYetWrittenOut) {
  Shell::FileOpen(file_, Name(Path("f")), true);
  for (const char c : std::string("hello")) Shell::FilePutByte(file_, c);
  // The five bytes are still in the buffer, so the length on disk alone would give too small an
  // answer.
  EXPECT_EQ(Shell::FileGetSize(file_), 5u);
}

// Named pipes and devices are refused: reading a pipe could wait for ever, and neither has a
// length that says what it holds.
TEST_F(FileTest, OnlyRegularFilesOpen) {
  const std::string pipe = Path("PIPE");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0666), 0);
  const std::string directory = Path("DIR");
  ASSERT_EQ(mkdir(directory.c_str(), 0777), 0);
  for (const std::string& name : {pipe, directory, std::string("/dev/full"), std::string("/dev/null")}) {
    // Permission to create must not change the answer for a name that exists but is no regular
    // file.
    for (const bool create : {false, true}) {
      EXPECT_EQ(Shell::FileOpen(file_, Name(name), create), Opened::kFailed) << name;
    }
  }
}

// A write failure shows at the put that writes the buffer out, or at the close that does.
TEST_F(FileTest, WriteFailureShowsAtTheFlushingPutAndAtClose) {
  // The block below runs in a child, so the 1000-byte limit ends with it. Its status adds 1 for a
  // put that failed too early, 2 for a close that reported success, and 4 for a failure at the
  // wrong put; 0 means all three held.
  const std::string small = Path("SMALL");
  const std::string large = Path("LARGE");
  EXPECT_EXIT(
      {
        TestSupport::ConsoleCapture console("");
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = 1000;
        setrlimit(RLIMIT_FSIZE, &limit);
        int status = 0;
        Shell::FileOpen(file_, Name(small), true);
        for (int i = 0; i < 1500; ++i) {
          if (!Shell::FilePutByte(file_, 'x')) status |= 1;  // nothing is written before the close
        }
        if (Shell::FileClose(file_)) status |= 2;
        Shell::FileOpen(file_, Name(large), true);
        std::size_t failedAt = 0;
        for (std::size_t i = 1; i <= Shell::kBufferSize && failedAt == 0; ++i) {
          // Counts puts from 1, so 0 can mean that none failed. Puts before the one that fills the
          // buffer only store their byte; the filling put writes out, passes the limit and must be
          // the first to fail.
          if (!Shell::FilePutByte(file_, 'x')) failedAt = i;
        }
        if (failedAt != Shell::kBufferSize) status |= 4;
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
        Shell::FileOpen(file_, Name(path), true);
        bool failed = false;
        for (int i = 0; i < 2000; ++i) {
          // The put stands before the || so that it still runs once a failure has been noted.
          failed = !Shell::FilePutByte(file_, 'x') || failed;
        }
        failed = !Shell::FileClose(file_) || failed;
        std::_Exit(failed ? 0 : 2);
      },
      testing::ExitedWithCode(0), "");
}

// Runs check as an unprivileged user (root may open anything); its result is the exit status.
int RunUnprivileged(const std::function<int()>& check) {
  // The child works on its own copy of the test's records, and a gtest failure noted there would
  // not reach the parent, so check answers with a number.
  const pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0) {
      const passwd* nobody = getpwnam("nobody");
      // The order matters: groups and group id go first, because after setuid the process no
      // longer has the right to change them.
      if (nobody == nullptr || setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 ||
          setuid(nobody->pw_uid) != 0) {
        // Kept apart from the numbers check returns, so a failed change of user is not mistaken
        // for a failed check. _exit skips the exit handlers and buffered output inherited from the
        // parent.
        _exit(99);
      }
    }
    _exit(check());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // An exit status keeps eight bits, so check must return 0 to 255; -1 stands for a child that
  // ended by a signal.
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
  // Only the owner may write and nobody may read, so reading is refused whether the child owns the
  // file or runs as another user.
  ASSERT_EQ(chmod(unreadable.c_str(), 0200), 0);
  ASSERT_EQ(mkfifo(pipe.c_str(), 0444), 0);
  // The number returned tells which step failed: 1 the open, 2 the bytes read, 3 a write, 4 the
  // close, 5 the unreadable file, 6 the pipe.
  const int status = RunUnprivileged([&] {
    for (const bool create : {false, true}) {
      if (Shell::FileOpen(file_, Name(readOnly), create) != Opened::kExisting) return 1;
      std::string read;
      char byte = 0;
      // AtEnd is tested before the byte is added, because the get that reaches the end also
      // succeeds and delivers a 0. "kept" takes five gets, and the fifth ends the loop.
      for (Shell::FileGetByte(file_, byte); !file_.AtEnd(); Shell::FileGetByte(file_, byte)) {
        read += byte;
      }
      if (read != "kept") return 2;
      if (Shell::FilePutByte(file_, 'x')) return 3;
      if (Shell::FilePutBytes(file_, std::string_view("block"))) return 3;
      // The refused writes left nothing in the buffer, so the close has nothing to write and
      // succeeds.
      if (!Shell::FileClose(file_)) return 4;
    }
    if (Shell::FileOpen(file_, Name(unreadable), false) != Opened::kFailed) return 5;
    if (Shell::FileOpen(file_, Name(pipe), false) != Opened::kFailed) return 6;
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(TestSupport::ReadFile(readOnly), "kept");
}

TEST_F(FileTest, CloseAllFilesWritesOutAndCloses) {
  Shell::FileOpen(file_, Name(Path("a")), true);
  Shell::FileOpen(other_, Name(Path("b")), true);
  Shell::FilePutByte(file_, 'k');
  Shell::FilePutByte(other_, 'z');
  // Each record holds one unwritten byte here and no FileClose follows, so the contents checked
  // below can come only from this call.
  Shell::CloseAllFiles();
  EXPECT_FALSE(file_.IsOpen());
  EXPECT_FALSE(other_.IsOpen());
  EXPECT_EQ(TestSupport::ReadFile(Path("a")), "k");
  EXPECT_EQ(TestSupport::ReadFile(Path("b")), "z");
}

}  // namespace
