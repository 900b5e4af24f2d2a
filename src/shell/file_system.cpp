#include "shell/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "shell/name_resolution.h"
#include "shell/file_system_internal.h"
#include "shell/terminal.h"
#include "shell/write_all.h"

namespace FileSystem {

namespace {

constexpr char kEndOfText = 0x1A;
constexpr std::uint8_t kFailed = 1;

// Every open record, so that any end of the program can write out and close what is left.
constexpr std::size_t kMaxOpenFiles = 16;
std::array<FileRecord*, kMaxOpenFiles> openFiles{};

using Path = std::array<char, kMaxPath>;

// The name as a 0-terminated path; false when it is empty or longer than any path can be.
bool ToPath(std::span<const char> name, Path& path) {
  const auto length = static_cast<std::size_t>(std::find(name.begin(), name.end(), '\0') - name.begin());
  if (length == 0 || length >= path.size()) return false;
  std::copy_n(name.begin(), length, path.begin());
  path[length] = 0;
  return true;
}

FileRecord** FindSlot(const FileRecord* record) {
  const auto slot = std::find(openFiles.begin(), openFiles.end(), record);
  return slot == openFiles.end() ? nullptr : &*slot;
}

void ResetBuffer(FileRecord& f) {
  f.writing = false;
  f.bufferPos = 0;
  f.bufferLen = 0;
}

// Writes out the buffered bytes; false on a write error (the bytes are dropped then).
bool Flush(FileRecord& f) {
  if (!f.writing) return true;
  const bool ok = System::WriteAll(f.fd, f.buffer.data(), f.bufferLen);
  ResetBuffer(f);
  return ok;
}

// Before the first write after reading: the bytes read ahead are given back, so that writing goes
// on at the reading position.
bool StopReading(FileRecord& f) {
  const std::size_t unread = f.bufferLen - f.bufferPos;
  ResetBuffer(f);
  return unread == 0 || lseek(f.fd, -static_cast<off_t>(unread), SEEK_CUR) >= 0;
}

// Makes the buffer ready for bytes to write; false where nothing can be written.
bool StartWriting(FileRecord& f) {
  if (f.fd < 0 || f.readOnly) return false;
  if (!f.writing) {
    if (!StopReading(f)) return false;
    f.writing = true;
    f.written = true;
  }
  return true;
}

bool Put(FileRecord& f, char byte) {
  if (!StartWriting(f)) return false;
  f.buffer[f.bufferLen++] = byte;
  return f.bufferLen < f.buffer.size() || Flush(f);
}

// The folder that holds the name path: what stands before its last '/', "/" for a name at the
// root, "." for a bare name.
void SetFolder(const Path& path, Path& folder) {
  const std::string_view name(path.data());
  const std::size_t slash = name.rfind('/');
  const std::string_view parent =
      slash == std::string_view::npos ? "." : name.substr(0, std::max<std::size_t>(slash, 1));
  parent.copy(folder.data(), parent.size());
  folder[parent.size()] = 0;
}

// A folder that this user may write to but not read cannot be opened, and some file systems
// cannot flush a folder (EINVAL): the system offers no way to do it there, which is not a failure.
bool FlushFolder(const Path& folder) {
  const int fd = open(folder.data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno == EACCES;
  const bool ok = fsync(fd) == 0 || errno == EINVAL;
  close(fd);
  return ok;
}

// A closed record made ready for an open: every open starts from a failure.
void ResetRecord(FileRecord& f) {
  f.result = kFailed;
  f.atEnd = false;
  f.created = false;
  f.tooLarge = false;
  f.textTail = false;
  f.readOnly = false;
  f.written = false;
  f.folder[0] = 0;
  ResetBuffer(f);
}

// Reading and writing where allowed, else reading only (a read-only file, a read-only mount); -1
// with errno ENOENT when there is no such file.
int OpenExisting(const Path& path, bool& readOnly) {
  readOnly = false;
  int fd = open(path.data(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd >= 0 || errno == ENOENT) return fd;
  // Not waiting for a writer when this is a named pipe; it is refused below in any case.
  fd = open(path.data(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return fd;
  readOnly = true;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Opens path, spelled as the disk holds it; creates it when it is missing and createAllowed.
void OpenPath(FileRecord& f, const Path& path, bool createAllowed, bool ownerOnly) {
  FileRecord** slot = FindSlot(nullptr);
  if (slot == nullptr) return;
  int fd = OpenExisting(path, f.readOnly);
  if (fd < 0 && errno == ENOENT && createAllowed) {
    fd = open(path.data(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, ownerOnly ? 0600 : 0666);
    if (fd >= 0) {
      f.created = true;
      SetFolder(path, f.folder);
    } else if (errno == EEXIST) {
      fd = OpenExisting(path, f.readOnly);  // made by someone else in between
    }
  }
  if (fd < 0) return;
  // Only regular files: reading a named pipe or a device could wait for ever, and their sizes say
  // nothing about what they hold.
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    f.created = false;
    return;
  }
  f.fd = fd;
  *slot = &f;
  f.result = 0;
}

// The name as a path with each component in the case the disk has; false when it is no path.
bool ToDiskPath(std::span<const char> name, Path& path, NameMatch& match) {
  if (!ToPath(name, path)) return false;
  match = ResolveName(path);
  return true;
}

}  // namespace

void FileOpen(FileRecord& f, std::span<const char> name, bool createAllowed, bool ownerOnly) {
  // A record still open from before is closed rather than leaked.
  if (f.fd >= 0) FileClose(f);
  ResetRecord(f);
  f.diskName[0] = 0;
  Path path;
  NameMatch match = NameMatch::kMissing;
  if (!ToDiskPath(name, path, match)) return;
  f.diskName = path;
  // Never a new spelling beside two existing ones.
  OpenPath(f, path, createAllowed && match != NameMatch::kAmbiguous, ownerOnly);
}

void FileClose(FileRecord& f) {
  if (f.fd < 0) {
    f.result = kFailed;
    return;
  }
  bool ok = !f.textTail || Put(f, kEndOfText);
  ok = Flush(f) && ok;
  // Success is reported only after the close: flushed here, the bytes and the name of a new file
  // survive a crash that follows. A file created empty counts too: its name must stay taken.
  const bool created = f.folder[0] != 0;
  ok = ok && (!(f.written || created) || fsync(f.fd) == 0);
  ok = close(f.fd) == 0 && ok;
  ok = ok && (!created || FlushFolder(f.folder));
  if (FileRecord** slot = FindSlot(&f)) *slot = nullptr;
  f.fd = -1;
  f.textTail = false;
  ResetBuffer(f);
  f.result = ok ? 0 : kFailed;
}

void Internal::CloseUnflushed(FileRecord& f) {
  f.written = false;
  f.folder[0] = 0;
  FileClose(f);
}

void FileRemove(std::span<const char> name, FileRecord& f) {
  Path path;
  NameMatch match = NameMatch::kMissing;
  f.result = ToDiskPath(name, path, match) && unlink(path.data()) == 0 ? 0 : kFailed;
}

void FileRecreate(FileRecord& f) {
  const Path path = f.diskName;
  f.result = kFailed;
  if (f.fd >= 0 || path[0] == 0 || unlink(path.data()) != 0) return;
  ResetRecord(f);
  OpenPath(f, path, true, false);
}

void FileGetByte(FileRecord& f, char& byte) {
  byte = 0;
  if (f.fd < 0 || !Flush(f)) {
    f.result = kFailed;
    return;
  }
  if (f.bufferPos == f.bufferLen) {
    if (f.atEnd) {
      f.result = kFailed;
      return;
    }
    ssize_t got = 0;
    do {
      got = read(f.fd, f.buffer.data(), f.buffer.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      f.result = kFailed;
      return;
    }
    f.bufferPos = 0;
    f.bufferLen = static_cast<std::size_t>(got);
    if (got == 0) {
      // The first read past the end is not a failure; result stays as it was.
      f.atEnd = true;
      return;
    }
  }
  byte = f.buffer[f.bufferPos++];
  f.result = 0;
}

void FilePutByte(FileRecord& f, char byte) {
  f.result = Put(f, byte) ? 0 : kFailed;
  f.textTail = false;
}

void FilePutTextChar(FileRecord& f, char c) {
  const bool ok = c == Terminal::kEndOfLine ? Put(f, '\r') && Put(f, '\n') : Put(f, c);
  f.result = ok ? 0 : kFailed;
  f.textTail = true;
}

void FileGetSize(FileRecord& f, std::uint16_t& high, std::uint16_t& low) {
  high = 0;
  low = 0;
  f.tooLarge = false;
  struct stat info {};
  if (f.fd < 0 || fstat(f.fd, &info) != 0) {
    f.result = kFailed;
    return;
  }
  auto size = static_cast<std::uint64_t>(info.st_size);
  // Bytes still in the buffer count, without writing them out here.
  if (f.writing) {
    const off_t position = lseek(f.fd, 0, SEEK_CUR);
    if (position >= 0) size = std::max(size, static_cast<std::uint64_t>(position) + f.bufferLen);
  }
  f.tooLarge = size > 0xFFFF'FFFFu;
  high = static_cast<std::uint16_t>(size >> 16);
  low = static_cast<std::uint16_t>(size);
  f.result = 0;
}

// Files still open here belong to an operation that was stopped and reports no success: a flush
// would promise nothing and only hold up the stop (a Ctrl-C in a long output) while the disk works.
void CloseAllFiles() {
  for (FileRecord* record : openFiles) {
    if (record != nullptr) Internal::CloseUnflushed(*record);
  }
}

namespace {

// The next buffer full of the file: false when the read failed; an empty buffer means the end.
bool Refill(FileRecord& f) {
  ssize_t got = 0;
  do {
    got = read(f.fd, f.buffer.data(), f.buffer.size());
  } while (got < 0 && errno == EINTR);
  if (got < 0) return false;
  f.bufferPos = 0;
  f.bufferLen = static_cast<std::size_t>(got);
  return true;
}

}  // namespace

void FileGetBytes(FileRecord& f, std::span<char> bytes, std::size_t& count) {
  count = 0;
  if (f.fd < 0 || !Flush(f)) {
    f.result = kFailed;
    return;
  }
  while (count < bytes.size()) {
    if (f.bufferPos == f.bufferLen) {
      if (f.atEnd || !Refill(f)) {
        f.result = kFailed;
        return;
      }
      if (f.bufferLen == 0) {
        f.atEnd = true;
        return;
      }
    }
    const std::size_t take = std::min(bytes.size() - count, f.bufferLen - f.bufferPos);
    std::copy_n(f.buffer.begin() + static_cast<std::ptrdiff_t>(f.bufferPos), take,
                bytes.begin() + static_cast<std::ptrdiff_t>(count));
    f.bufferPos += take;
    count += take;
    f.result = 0;
  }
  f.result = 0;
}

void FilePutBytes(FileRecord& f, std::span<const char> bytes) {
  f.result = f.fd < 0 ? kFailed : 0;
  if (f.fd < 0 || bytes.empty()) return;
  f.result = kFailed;
  f.textTail = false;
  for (std::size_t done = 0; done < bytes.size();) {
    if (!StartWriting(f)) return;
    const std::size_t take = std::min(bytes.size() - done, f.buffer.size() - f.bufferLen);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(done), take,
                f.buffer.begin() + static_cast<std::ptrdiff_t>(f.bufferLen));
    f.bufferLen += take;
    done += take;
    // Written out as soon as the buffer is full, as FilePutByte does.
    if (f.bufferLen == f.buffer.size() && !Flush(f)) return;
  }
  f.result = 0;
}

}  // namespace FileSystem
