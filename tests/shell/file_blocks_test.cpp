// Block-sized file access: FileGetBytes and FilePutBytes must do what as many FileGetByte and
// FilePutByte calls do, above all at the end of a file, at the edge of the 64 KiB buffer and when
// a write fails.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "console_capture.h"
#include "file_fixture.h"
#include "shell/file_system.h"
#include "support/temp_dir.h"

namespace {

using Shell::FileRecord;
using Shell::kBufferSize;

using FileFixture::Name;

std::string Pattern(std::size_t size) { return FileFixture::Pattern(size, 251); }

using FileBlocksTest = FileFixture::FileRecords;

TEST_F(FileBlocksTest, FirstReadPastTheEndGivesNoByteThenReadsFail) {
  TestSupport::WriteFile(Path("f"), "abcde");
  Shell::FileOpen(file_, Name(Path("f")), false);
  std::vector<char> block(3, 'x');
  std::size_t count = 99;
  EXPECT_TRUE(Shell::FileGetBytes(file_, block, count));
  EXPECT_EQ(std::string(block.data(), count), "abc");
  EXPECT_FALSE(file_.AtEnd());

  // Two bytes left of three asked for: the read went past the end.
  EXPECT_TRUE(Shell::FileGetBytes(file_, block, count));
  EXPECT_EQ(std::string(block.data(), count), "de");
  EXPECT_TRUE(file_.AtEnd());

  EXPECT_FALSE(Shell::FileGetBytes(file_, block, count));
  EXPECT_EQ(count, 0u);
}

TEST_F(FileBlocksTest, ExactlyTheRestLeavesTheEndForTheNextRead) {
  TestSupport::WriteFile(Path("f"), "abcdef");
  Shell::FileOpen(file_, Name(Path("f")), false);
  std::vector<char> block(3);
  std::size_t count = 0;
  Shell::FileGetBytes(file_, block, count);
  Shell::FileGetBytes(file_, block, count);
  EXPECT_EQ(count, 3u);
  EXPECT_FALSE(file_.AtEnd());
  EXPECT_TRUE(Shell::FileGetBytes(file_, block, count));
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(file_.AtEnd());
  EXPECT_FALSE(Shell::FileGetBytes(file_, block, count));
}

// Reads of the given sizes (-1: one FileGetByte) on one record, and the same bytes one FileGetByte
// at a time on another: after every read both have the same bytes, result and end.
struct ReadCase {
  const char* name;
  std::size_t fileSize;
  std::vector<int> reads;  // repeated until two reads after the end
  friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
};

class ReadsLikeBytes : public FileBlocksTest, public testing::WithParamInterface<ReadCase> {};

TEST_P(ReadsLikeBytes, SameBytesResultAndEnd) {
  const ReadCase& c = GetParam();
  const std::string content = Pattern(c.fileSize);
  TestSupport::WriteFile(Path("f"), content);
  Shell::FileOpen(file_, Name(Path("f")), false);
  Shell::FileOpen(other_, Name(Path("f")), false);
  std::string blocks;
  std::string bytes;
  int failures = 0;
  for (std::size_t call = 0; failures < 2; ++call) {
    SCOPED_TRACE("read " + std::to_string(call) + " at byte " + std::to_string(bytes.size()));
    const int size = c.reads[call % c.reads.size()];
    const std::size_t wanted = size < 0 ? 1 : static_cast<std::size_t>(size);
    std::vector<char> block(wanted, 'x');
    std::size_t count = 0;
    bool read = false;
    if (size < 0) {
      read = Shell::FileGetByte(file_, block[0]);
      count = read && !file_.AtEnd() ? 1 : 0;
    } else {
      read = Shell::FileGetBytes(file_, block, count);
    }
    blocks.append(block.data(), count);
    std::size_t got = 0;
    bool readOther = true;
    while (got < wanted) {
      char byte = 'x';
      readOther = Shell::FileGetByte(other_, byte);
      if (!readOther || other_.AtEnd()) break;
      bytes += byte;
      ++got;
    }
    ASSERT_EQ(count, got);
    ASSERT_EQ(read, readOther);
    ASSERT_EQ(file_.AtEnd(), other_.AtEnd());
    if (!read) ++failures;
  }
  EXPECT_EQ(blocks, content);
  EXPECT_EQ(bytes, content);
}

INSTANTIATE_TEST_SUITE_P(
    Reads, ReadsLikeBytes,
    testing::Values(
        ReadCase{"EmptyFile", 0, {5}},
        ReadCase{"EndsInsideABlock", 1000, {83}},
        ReadCase{"EndsAtABlockEnd", 83 * 12, {83}},
        ReadCase{"BlocksStraddleTheBufferEdge", 2 * kBufferSize + 100, {84}},
        ReadCase{"BlockEndsAtTheBufferEdgeAndTheFile", kBufferSize, {64}},
        ReadCase{"MoreThanABufferAtOnce", 3 * kBufferSize + 5, {static_cast<int>(kBufferSize) + 1, 1}},
        ReadCase{"BlocksAfterByteReads", kBufferSize + 50, {-1, -1, -1, 84, 83}}),
    [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

// A read that fails (here a pipe that has nothing more yet) is no end of the file.
TEST_F(FileBlocksTest, AFailedReadIsNotTheEnd) {
  TestSupport::WriteFile(Path("f"), "");
  Shell::FileOpen(file_, Name(Path("f")), false);
  const int fd = TestSupport::DescriptorOn(Path("f"));
  ASSERT_GE(fd, 0);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::string content = Pattern(100);
  ASSERT_EQ(write(ends[1], content.data(), content.size()), 100);
  fcntl(ends[0], F_SETFL, O_NONBLOCK);
  dup2(ends[0], fd);
  close(ends[0]);
  std::vector<char> block(84);
  std::size_t count = 0;
  Shell::FileGetBytes(file_, block, count);
  EXPECT_EQ(count, 84u);
  EXPECT_FALSE(Shell::FileGetBytes(file_, block, count));
  EXPECT_EQ(count, 16u);
  EXPECT_FALSE(file_.AtEnd());
  close(ends[1]);
}

// Pieces written one after the other: a size for FilePutBytes, or -1 for a FilePutByte of 'T'.
struct WriteCase {
  const char* name;
  std::vector<int> pieces;
  friend void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }
};

class WritesLikeBytes : public FileBlocksTest, public testing::WithParamInterface<WriteCase> {};

TEST_P(WritesLikeBytes, FileHoldsThePiecesInOrder) {
  Shell::FileOpen(file_, Name(Path("out")), true);
  std::string expected;
  std::size_t at = 0;
  const std::string source = Pattern(4 * kBufferSize);
  for (const int piece : GetParam().pieces) {
    bool written = false;
    if (piece < 0) {
      written = Shell::FilePutByte(file_, 'T');
      expected += 'T';
    } else {
      const std::string bytes = source.substr(at, static_cast<std::size_t>(piece));
      at += bytes.size();
      written = Shell::FilePutBytes(file_, bytes);
      expected += bytes;
    }
    ASSERT_TRUE(written);
  }
  ASSERT_TRUE(Shell::FileClose(file_));
  EXPECT_EQ(TestSupport::ReadFile(Path("out")), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, WritesLikeBytes,
    testing::Values(
        WriteCase{"BlocksStraddleTheBufferEdge", std::vector<int>(1700, 83)},
        WriteCase{"ExactlyOneBuffer", {static_cast<int>(kBufferSize)}},
        WriteCase{"MoreThanABufferAtOnce", {10, 2 * static_cast<int>(kBufferSize) + 3, 7}},
        WriteCase{"NothingAtAll", {0}},
        WriteCase{"BlockAfterAByte", {-1, 5}},
        WriteCase{"EmptyBlockAfterAByte", {5, -1, 0}}),
    [](const testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

TEST_F(FileBlocksTest, WritingAfterReadingGoesOnAtTheReadingPosition) {
  TestSupport::WriteFile(Path("f"), "abcdefgh");
  Shell::FileOpen(file_, Name(Path("f")), false);
  std::vector<char> block(3);
  std::size_t count = 0;
  Shell::FileGetBytes(file_, block, count);
  Shell::FilePutBytes(file_, std::string("XY"));
  Shell::FileGetBytes(file_, block, count);
  EXPECT_EQ(std::string(block.data(), count), "fgh");
  Shell::FileClose(file_);
  EXPECT_EQ(TestSupport::ReadFile(Path("f")), "abcXYfgh");
}

// `ulimit -f` for this process: writes past the limit fail.
void LimitFileSize(rlim_t bytes) {
  const rlimit limit{bytes, bytes};
  setrlimit(RLIMIT_FSIZE, &limit);
}

// Past `ulimit -f` the write of the buffer fails: the call whose bytes fill it reports it, and the
// bytes after the failure are dropped as they would be after a failed FilePutByte, so that the
// close has nothing left to write.
TEST_F(FileBlocksTest, WriteFailureShowsAtTheBlockThatFillsTheBuffer) {
  const std::string path = Path("LIMITED");
  EXPECT_EXIT(
      {
        TestSupport::ConsoleCapture console("");
        LimitFileSize(1000);
        int status = 0;
        Shell::FileOpen(file_, Name(path), true);
        const std::string block(84, 'x');
        std::size_t written = 0;
        bool ok = true;
        while (ok && written < 2 * kBufferSize) {
          ok = Shell::FilePutBytes(file_, block);
          written += block.size();
        }
        if (ok || written < kBufferSize || written - block.size() >= kBufferSize) status |= 1;
        if (!Shell::FileClose(file_)) status |= 2;
        if (TestSupport::ReadFile(path) != std::string(1000, 'x')) status |= 4;
        std::_Exit(status);
      },
      testing::ExitedWithCode(0), "");
}

// Many blocks in one call fail where the block-by-block calls would: the count stops just before
// the byte that filled the buffer, inside the block whose own write would have failed.
TEST_F(FileBlocksTest, CountedWriteStopsBeforeTheByteThatFilledTheBuffer) {
  const std::string path = Path("LIMITED");
  EXPECT_EXIT(
      {
        TestSupport::ConsoleCapture console("");
        LimitFileSize(1000);
        int status = 0;
        Shell::FileOpen(file_, Name(path), true);
        std::size_t count = 0;
        if (!Shell::FilePutBytes(file_, std::string(7, 'h'), count) || count != 7) status |= 1;
        if (Shell::FilePutBytes(file_, std::string(2 * kBufferSize, 'x'), count) ||
            count != kBufferSize - 7 - 1) {
          status |= 2;
        }
        std::_Exit(status);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
