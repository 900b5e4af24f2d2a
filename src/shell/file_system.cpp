#include "shell/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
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
  f.temporary[0] = 0;
  ResetBuffer(f);
}

constexpr int kOpenFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// Opens the regular file at path, for reading and writing where allowed (forWriting), else for
// reading only (a read-only file, a read-only mount); -1 with errno ENOENT when there is no such
// file. Anything but a regular file is refused before it is opened: opening a named pipe would
// hand a waiting writer's data to this program, a device might do anything, and neither has a size
// that says what it holds. O_NONBLOCK and the check that the open reached the file looked at keep
// one put there in between from being waited on or read.
int OpenRegular(const Path& path, bool forWriting, bool& readOnly) {
  readOnly = false;
  struct stat before;
  if (stat(path.data(), &before) != 0) return -1;
  if (!S_ISREG(before.st_mode)) {
    errno = EINVAL;
    return -1;
  }
  int fd = forWriting ? open(path.data(), O_RDWR | kOpenFlags) : -1;
  if (fd < 0) {
    if (forWriting && errno == ENOENT) return -1;
    fd = open(path.data(), O_RDONLY | kOpenFlags);
    if (fd < 0) return -1;
    readOnly = true;
  }
  struct stat after;
  if (fstat(fd, &after) != 0 || after.st_dev != before.st_dev || after.st_ino != before.st_ino) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Opens path, spelled as the disk holds it; creates it when it is missing and createAllowed.
void OpenPath(FileRecord& f, const Path& path, bool forWriting, bool createAllowed, bool ownerOnly) {
  FileRecord** slot = FindSlot(nullptr);
  if (slot == nullptr) return;
  int fd = OpenRegular(path, forWriting, f.readOnly);
  if (fd < 0 && errno == ENOENT && createAllowed) {
    fd = open(path.data(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, ownerOnly ? 0600 : 0666);
    if (fd >= 0) {
      f.created = true;
      SetFolder(path, f.folder);
    } else if (errno == EEXIST) {
      fd = OpenRegular(path, forWriting, f.readOnly);  // made by someone else in between
    }
  }
  if (fd < 0) return;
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

// The output's temporary file and its descriptor go; nothing is written. Only close(2) and
// unlink(2), so that a stop may do this from anywhere, a signal handler included.
void DropOutput(FileRecord& f) {
  close(f.fd);
  f.fd = -1;
  unlink(f.temporary.data());
  f.temporary[0] = 0;
}

// Every open starts here: a record still open from before is closed rather than leaked (an output
// dropped, never put in place half written), and the name is looked up.
bool StartOpen(FileRecord& f, std::span<const char> name, Path& path, NameMatch& match) {
  if (f.fd >= 0 && f.temporary[0] != 0) {
    if (FileRecord** slot = FindSlot(&f)) *slot = nullptr;
    DropOutput(f);
  }
  if (f.fd >= 0) FileClose(f);
  ResetRecord(f);
  f.diskName[0] = 0;
  match = NameMatch::kMissing;
  if (!ToDiskPath(name, path, match)) return false;
  f.diskName = path;
  return true;
}

// What a temporary file is called: a dot, the output's own name, this mark, in the output's folder.
constexpr std::string_view kTemporaryMark = ".quorvanel-XXXXXX";

// Opens the temporary file for the output named diskName.
void StartOutput(FileRecord& f) {
  f.result = kFailed;
  FileRecord** slot = FindSlot(nullptr);
  const std::string_view target(f.diskName.data());
  if (slot == nullptr || target.size() + 1 + kTemporaryMark.size() >= kMaxPath) return;
  const std::size_t nameAt = target.rfind('/') + 1;  // 0 when there is no '/'
  char* at = std::copy_n(target.begin(), nameAt, f.temporary.begin());
  *at++ = '.';
  at = std::copy(target.begin() + static_cast<std::ptrdiff_t>(nameAt), target.end(), at);
  at = std::copy(kTemporaryMark.begin(), kTemporaryMark.end(), at);
  *at = 0;
  // Created exclusively, mode 0600, with a name no other run can pick; the six characters come
  // from the C library, so the program's own random numbers are left alone.
  const int fd = mkostemp(f.temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    f.temporary[0] = 0;
    return;
  }
  f.fd = fd;
  *slot = &f;
  SetFolder(f.diskName, f.folder);
  f.result = 0;
}

// The permissions open(2) gives a file it creates with 0666 under the current umask, which can
// only be had by setting it; no other thread creates files meanwhile.
mode_t CreationMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// A closed output becomes the file of its name, or goes when it is not complete.
bool PutInPlace(FileRecord& f, bool complete) {
  const bool ok = complete && rename(f.temporary.data(), f.diskName.data()) == 0;
  if (!ok) unlink(f.temporary.data());
  f.temporary[0] = 0;
  return ok;
}

}  // namespace

void FileOpen(FileRecord& f, std::span<const char> name, bool createAllowed, bool ownerOnly) {
  Path path;
  NameMatch match;
  if (!StartOpen(f, name, path, match)) return;
  // Never a new spelling beside two existing ones.
  OpenPath(f, path, true, createAllowed && match != NameMatch::kAmbiguous, ownerOnly);
}

void FileOpenForReading(FileRecord& f, std::span<const char> name) {
  Path path;
  NameMatch match;
  if (StartOpen(f, name, path, match)) OpenPath(f, path, false, false, false);
}

void FileOpenOutput(FileRecord& f, std::span<const char> name) {
  Path path;
  NameMatch match;
  if (!StartOpen(f, name, path, match) || match == NameMatch::kAmbiguous) return;
  if (std::string_view(path.data()).back() == '/') return;  // a folder's name
  struct stat info;
  if (stat(path.data(), &info) == 0) {
    // Taken: by a regular file (or a link to one), which FileReplace may replace.
    if (S_ISREG(info.st_mode)) f.result = 0;
    return;
  }
  // A link that leads nowhere does not leave the name free.
  if (errno != ENOENT || lstat(path.data(), &info) == 0) return;
  f.created = true;
  StartOutput(f);
}

void FileReplace(FileRecord& f) {
  f.result = kFailed;
  if (f.fd >= 0 || f.created || f.diskName[0] == 0) return;
  StartOutput(f);
}

void FileClose(FileRecord& f) {
  if (f.fd < 0) {
    f.result = kFailed;
    return;
  }
  bool ok = !f.textTail || Put(f, kEndOfText);
  ok = Flush(f) && ok;
  const bool output = f.temporary[0] != 0;
  // A file system without permissions (FAT) refuses the change, and the bytes are what counts.
  if (output) fchmod(f.fd, CreationMode());
  // Success is reported only after the close: flushed here, the bytes and the name of a new file
  // survive a crash that follows. A file created empty counts too: its name must stay taken.
  const bool created = f.folder[0] != 0;
  ok = ok && (!(f.written || created) || fsync(f.fd) == 0);
  ok = close(f.fd) == 0 && ok;
  if (FileRecord** slot = FindSlot(&f)) *slot = nullptr;
  f.fd = -1;
  if (output) ok = PutInPlace(f, ok);
  ok = ok && (!created || FlushFolder(f.folder));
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

void DropUnfinishedOutputs() {
  for (FileRecord*& record : openFiles) {
    if (record == nullptr || record->temporary[0] == 0) continue;
    FileRecord& f = *record;
    record = nullptr;
    DropOutput(f);
  }
}

void UnlinkUnfinishedOutputs() {
  for (const FileRecord* record : openFiles) {
    if (record != nullptr && record->temporary[0] != 0) unlink(record->temporary.data());
  }
}

// Files still open here belong to an operation that was stopped and reports no success: a flush
// would promise nothing and only hold up the stop (a Ctrl-C in a long output) while the disk works.
void CloseAllFiles() {
  DropUnfinishedOutputs();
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
  std::size_t count = 0;
  FilePutBytes(f, bytes, count);
}

void FilePutBytes(FileRecord& f, std::span<const char> bytes, std::size_t& count) {
  count = 0;
  f.result = f.fd < 0 ? kFailed : 0;
  if (f.fd < 0 || bytes.empty()) return;
  f.result = kFailed;
  f.textTail = false;
  while (count < bytes.size()) {
    if (!StartWriting(f)) return;
    const std::size_t take = std::min(bytes.size() - count, f.buffer.size() - f.bufferLen);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(count), take,
                f.buffer.begin() + static_cast<std::ptrdiff_t>(f.bufferLen));
    f.bufferLen += take;
    // Written out as soon as the buffer is full, as FilePutByte does: the put of the byte that
    // filled it is the one that failed.
    if (f.bufferLen == f.buffer.size() && !Flush(f)) {
      count += take - 1;
      return;
    }
    count += take;
  }
  f.result = 0;
}

}  // namespace FileSystem
