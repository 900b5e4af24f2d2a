// Byte access to an open file through its buffer: reads ahead a buffer at a time, writes out a
// full buffer at a time, and turns from one to the other at the reading position.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "shell/file_system.h"
#include "shell/file_system_internal.h"
#include "shell/interrupts.h"
#include "shell/system.h"
#include "shell/write_all.h"

namespace Shell {

using Internal::Tell;

namespace {

// How much is written before the disk is asked to start writing it out, and how far ahead of its
// reading a file read from start to end is fetched: a few calls per file, and the final flush has
// little left to do.
constexpr std::uint64_t kWriteBackStretch = 1 << 20;
constexpr std::uint64_t kReadAheadStretch = 1 << 20;
constexpr std::uint64_t kReadAhead = 4 << 20;

// The disk starts writing the file's written pages without the program waiting for it. Only a
// hint: a failure of that write-back is reported by the flush at the close, as any other.
void StartWriteBack(int fd) { sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }

// The disk starts reading the stretch, so that the reads find it in memory. Only a hint, as the
// write-back.
void StartReadAhead(int fd, std::uint64_t from, std::uint64_t length) {
  posix_fadvise(fd, static_cast<off_t>(from), static_cast<off_t>(length), POSIX_FADV_WILLNEED);
}

}  // namespace

void FileRecord::ResetBuffer() {
  writing_ = false;
  bufferPos_ = 0;
  bufferLen_ = 0;
}

// Writes out the buffered bytes; false on a write error (the bytes are dropped then).
bool FileRecord::Flush() {
  if (!writing_) return true;
  const bool ok = Shell::WriteAll(fd_, buffer_.data(), bufferLen_);
  if (!ok) Tell(diskName_, errno);
  notWrittenBack_ += ok ? bufferLen_ : 0;
  if (notWrittenBack_ >= kWriteBackStretch) {
    StartWriteBack(fd_);
    notWrittenBack_ = 0;
  }
  ResetBuffer();
  return ok;
}

// Before the first write after reading: the bytes read ahead are given back, so that writing goes
// on at the reading position.
bool FileRecord::StopReading() {
  const std::size_t unread = bufferLen_ - bufferPos_;
  ResetBuffer();
  if (unread == 0 || lseek(fd_, -static_cast<off_t>(unread), SEEK_CUR) >= 0) return true;
  Tell(diskName_, errno);
  return false;
}

// Makes the buffer ready for bytes to write; false where nothing can be written.
bool FileRecord::StartWriting() {
  if (fd_ < 0 || readOnly_) {
    Tell(diskName_, EBADF);
    return false;
  }
  if (!writing_) {
    if (!StopReading()) return false;
    writing_ = true;
    written_ = true;
  }
  return true;
}

bool FileRecord::Put(char byte) {
  if (!StartWriting()) return false;
  buffer_[bufferLen_++] = byte;
  return bufferLen_ < buffer_.size() || Flush();
}

// The next buffer full of the file: false when the read failed; an empty buffer means the end. A
// read that waits (a network file system, a slow device) and is interrupted by a stop request ends
// the program, with the signal as its reason, as a wait for a key would.
bool FileRecord::Refill() {
  ssize_t got = 0;
  do {
    got = read(fd_, buffer_.data(), buffer_.size());
    if (got < 0 && errno == EINTR && StopRequested()) StopBySignal();
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    Tell(diskName_, errno);
    return false;
  }
  bufferPos_ = 0;
  bufferLen_ = static_cast<std::size_t>(got);
  // A file opened for reading only is read from its start to its end: once a stretch of it has
  // been read, what follows is fetched ahead, the whole window at first and after that the stretch
  // that has come into it (pages asked for again cost a look each).
  if (readOnly_) {
    const std::uint64_t stretches = readSoFar_ / kReadAheadStretch;
    readSoFar_ += bufferLen_;
    if (readSoFar_ / kReadAheadStretch != stretches) {
      if (stretches == 0) {
        StartReadAhead(fd_, readSoFar_, kReadAhead);
      } else {
        StartReadAhead(fd_, readSoFar_ + kReadAhead - kReadAheadStretch, kReadAheadStretch);
      }
    }
  }
  return true;
}

bool FileGetByte(FileRecord& f, char& byte) {
  std::size_t count = 0;
  byte = 0;
  return FileGetBytes(f, std::span(&byte, 1), count);
}

bool FilePutByte(FileRecord& f, char byte) { return f.Put(byte); }

std::optional<std::uint64_t> FileGetSize(const FileRecord& f) {
  struct stat info {};
  if (f.fd_ < 0) return std::nullopt;
  if (fstat(f.fd_, &info) != 0) {
    Tell(f.diskName_, errno);
    return std::nullopt;
  }
  auto size = static_cast<std::uint64_t>(info.st_size);
  // Bytes still in the buffer count, without writing them out here.
  if (f.writing_) {
    const off_t position = lseek(f.fd_, 0, SEEK_CUR);
    if (position >= 0) size = std::max(size, static_cast<std::uint64_t>(position) + f.bufferLen_);
  }
  return size;
}

std::optional<std::uint64_t> FileBytesLeft(const FileRecord& f) {
  const std::optional<std::uint64_t> size = FileGetSize(f);
  const off_t read = f.writing_ || !size ? -1 : lseek(f.fd_, 0, SEEK_CUR);
  if (read < 0) return std::nullopt;
  // The bytes read into the buffer and not yet taken are still to come.
  const std::uint64_t position = static_cast<std::uint64_t>(read) - (f.bufferLen_ - f.bufferPos_);
  return *size > position ? *size - position : 0;
}

bool FileGetBytes(FileRecord& f, std::span<char> bytes, std::size_t& count) {
  count = 0;
  if (f.fd_ < 0 || !f.Flush()) return false;
  while (count < bytes.size()) {
    if (f.bufferPos_ == f.bufferLen_) {
      if (f.atEnd_) {
        Tell(f.diskName_, "the file ends before what it should hold");
        return false;
      }
      if (!f.Refill()) return false;
      if (f.bufferLen_ == 0) {
        // The first read past the end is not a failure.
        f.atEnd_ = true;
        return true;
      }
    }
    const std::size_t take = std::min(bytes.size() - count, f.bufferLen_ - f.bufferPos_);
    std::copy_n(f.buffer_.begin() + static_cast<std::ptrdiff_t>(f.bufferPos_), take,
                bytes.begin() + static_cast<std::ptrdiff_t>(count));
    f.bufferPos_ += take;
    count += take;
  }
  return true;
}

bool FilePutBytes(FileRecord& f, std::span<const char> bytes) {
  std::size_t count = 0;
  return FilePutBytes(f, bytes, count);
}

bool FilePutBytes(FileRecord& f, std::span<const char> bytes, std::size_t& count) {
  count = 0;
  if (f.fd_ < 0) return false;
  while (count < bytes.size()) {
    if (!f.StartWriting()) return false;
    const std::size_t take = std::min(bytes.size() - count, f.buffer_.size() - f.bufferLen_);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(count), take,
                f.buffer_.begin() + static_cast<std::ptrdiff_t>(f.bufferLen_));
    f.bufferLen_ += take;
    // Written out as soon as the buffer is full, as FilePutByte does: the put of the byte that
    // filled it is the one that failed.
    if (f.bufferLen_ == f.buffer_.size() && !f.Flush()) {
      count += take - 1;
      return false;
    }
    count += take;
  }
  return true;
}

}  // namespace Shell
