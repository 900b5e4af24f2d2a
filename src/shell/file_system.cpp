#include "shell/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "shell/name_resolution.h"
#include "shell/file_system_internal.h"
#include "shell/write_all.h"

namespace Shell {

namespace {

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

// Checked before anything is opened: with every slot taken, the open fails.
bool SlotFree() { return FindSlot(nullptr) != nullptr; }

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

// The name as a path with each component in the case the disk has; false when it is no path.
bool ToDiskPath(std::span<const char> name, Path& path, NameMatch& match) {
  if (!ToPath(name, path)) return false;
  match = ResolveName(path);
  return true;
}

// What a temporary file is called: a dot, the output's own name, this mark, in the output's folder.
constexpr std::string_view kTemporaryMark = ".quorvanel-XXXXXX";

// The permissions open(2) gives a file it creates with 0666 under the current umask, which can
// only be had by setting it; no other thread creates files meanwhile.
mode_t CreationMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

// Only close(2) and unlink(2) where a stop may reach: a signal handler included.
FileRecord::~FileRecord() {
  if (fd_ < 0) return;
  if (temporary_[0] != 0) {
    Unregister();
    DropOutput();
  } else {
    Internal::CloseUnflushed(*this);
  }
}

// After SlotFree, on the one thread that opens files.
void FileRecord::Register() { *FindSlot(nullptr) = this; }

void FileRecord::Unregister() {
  if (FileRecord** slot = FindSlot(this)) *slot = nullptr;
}

void FileRecord::ResetBuffer() {
  writing_ = false;
  bufferPos_ = 0;
  bufferLen_ = 0;
}

// Writes out the buffered bytes; false on a write error (the bytes are dropped then).
bool FileRecord::Flush() {
  if (!writing_) return true;
  const bool ok = Shell::WriteAll(fd_, buffer_.data(), bufferLen_);
  ResetBuffer();
  return ok;
}

// Before the first write after reading: the bytes read ahead are given back, so that writing goes
// on at the reading position.
bool FileRecord::StopReading() {
  const std::size_t unread = bufferLen_ - bufferPos_;
  ResetBuffer();
  return unread == 0 || lseek(fd_, -static_cast<off_t>(unread), SEEK_CUR) >= 0;
}

// Makes the buffer ready for bytes to write; false where nothing can be written.
bool FileRecord::StartWriting() {
  if (fd_ < 0 || readOnly_) return false;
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

// The next buffer full of the file: false when the read failed; an empty buffer means the end.
bool FileRecord::Refill() {
  ssize_t got = 0;
  do {
    got = read(fd_, buffer_.data(), buffer_.size());
  } while (got < 0 && errno == EINTR);
  if (got < 0) return false;
  bufferPos_ = 0;
  bufferLen_ = static_cast<std::size_t>(got);
  return true;
}

// Every open starts here: a record still open from before is closed rather than leaked (an output
// dropped, never put in place half written), the record is made ready, and the name is looked up.
bool FileRecord::StartOpen(std::span<const char> name, Path& path, bool& ambiguous) {
  if (fd_ >= 0 && temporary_[0] != 0) {
    Unregister();
    DropOutput();
  }
  if (fd_ >= 0) FileClose(*this);
  atEnd_ = false;
  created_ = false;
  readOnly_ = false;
  written_ = false;
  folder_[0] = 0;
  temporary_[0] = 0;
  ResetBuffer();
  diskName_[0] = 0;
  NameMatch match = NameMatch::kMissing;
  if (!ToDiskPath(name, path, match)) return false;
  ambiguous = match == NameMatch::kAmbiguous;
  diskName_ = path;
  return true;
}

// Opens path, spelled as the disk holds it; creates it when it is missing and createAllowed.
Opened FileRecord::OpenPath(const Path& path, bool forWriting, bool createAllowed, bool ownerOnly) {
  if (!SlotFree()) return Opened::kFailed;
  int fd = OpenRegular(path, forWriting, readOnly_);
  if (fd < 0 && errno == ENOENT && createAllowed) {
    fd = open(path.data(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, ownerOnly ? 0600 : 0666);
    if (fd >= 0) {
      created_ = true;
      SetFolder(path, folder_);
    } else if (errno == EEXIST) {
      fd = OpenRegular(path, forWriting, readOnly_);  // made by someone else in between
    }
  }
  if (fd < 0) return Opened::kFailed;
  fd_ = fd;
  Register();
  return created_ ? Opened::kCreated : Opened::kExisting;
}

// Opens the temporary file for the output named diskName_.
bool FileRecord::StartOutput() {
  const std::string_view target(diskName_.data());
  if (!SlotFree() || target.size() + 1 + kTemporaryMark.size() >= kMaxPath) return false;
  const std::size_t nameAt = target.rfind('/') + 1;  // 0 when there is no '/'
  char* at = std::copy_n(target.begin(), nameAt, temporary_.begin());
  *at++ = '.';
  at = std::copy(target.begin() + static_cast<std::ptrdiff_t>(nameAt), target.end(), at);
  at = std::copy(kTemporaryMark.begin(), kTemporaryMark.end(), at);
  *at = 0;
  // Created exclusively, mode 0600, with a name no other run can pick; the six characters come
  // from the C library, so the program's own random numbers are left alone.
  const int fd = mkostemp(temporary_.data(), O_CLOEXEC);
  if (fd < 0) {
    temporary_[0] = 0;
    return false;
  }
  fd_ = fd;
  Register();
  SetFolder(diskName_, folder_);
  return true;
}

// The output's temporary file and its descriptor go; nothing is written. Only close(2) and
// unlink(2), so that a stop may do this from anywhere, a signal handler included.
void FileRecord::DropOutput() {
  close(fd_);
  fd_ = -1;
  unlink(temporary_.data());
  temporary_[0] = 0;
}

// A closed output becomes the file of its name, or goes when it is not complete.
bool FileRecord::PutInPlace(bool complete) {
  const bool ok = complete && rename(temporary_.data(), diskName_.data()) == 0;
  if (!ok) unlink(temporary_.data());
  temporary_[0] = 0;
  return ok;
}

Opened FileOpen(FileRecord& f, std::span<const char> name, bool createAllowed, bool ownerOnly) {
  FileRecord::Path path;
  bool ambiguous = false;
  if (!f.StartOpen(name, path, ambiguous)) return Opened::kFailed;
  // Never a new spelling beside two existing ones.
  return f.OpenPath(path, true, createAllowed && !ambiguous, ownerOnly);
}

Opened FileOpenForReading(FileRecord& f, std::span<const char> name) {
  FileRecord::Path path;
  bool ambiguous = false;
  if (!f.StartOpen(name, path, ambiguous)) return Opened::kFailed;
  return f.OpenPath(path, false, false, false);
}

Opened FileOpenOutput(FileRecord& f, std::span<const char> name) {
  FileRecord::Path path;
  bool ambiguous = false;
  if (!f.StartOpen(name, path, ambiguous) || ambiguous) return Opened::kFailed;
  if (std::string_view(path.data()).back() == '/') return Opened::kFailed;  // a folder's name
  struct stat info;
  if (stat(path.data(), &info) == 0) {
    // Taken: by a regular file (or a link to one), which FileReplace may replace.
    return S_ISREG(info.st_mode) ? Opened::kExisting : Opened::kFailed;
  }
  // A link that leads nowhere does not leave the name free.
  if (errno != ENOENT || lstat(path.data(), &info) == 0) return Opened::kFailed;
  f.created_ = true;
  return f.StartOutput() ? Opened::kCreated : Opened::kFailed;
}

bool FileReplace(FileRecord& f) {
  if (f.fd_ >= 0 || f.created_ || f.diskName_[0] == 0) return false;
  return f.StartOutput();
}

bool FileClose(FileRecord& f) {
  if (f.fd_ < 0) return false;
  bool ok = f.Flush();
  const bool output = f.temporary_[0] != 0;
  // A file system without permissions (FAT) refuses the change, and the bytes are what counts.
  if (output) fchmod(f.fd_, CreationMode());
  // Success is reported only after the close: flushed here, the bytes and the name of a new file
  // survive a crash that follows. A file created empty counts too: its name must stay taken.
  const bool created = f.folder_[0] != 0;
  ok = ok && (!(f.written_ || created) || fsync(f.fd_) == 0);
  ok = close(f.fd_) == 0 && ok;
  f.Unregister();
  f.fd_ = -1;
  if (output) ok = f.PutInPlace(ok);
  ok = ok && (!created || FlushFolder(f.folder_));
  f.ResetBuffer();
  return ok;
}

bool Internal::CloseUnflushed(FileRecord& f) {
  f.written_ = false;
  f.folder_[0] = 0;
  return FileClose(f);
}

bool FileRemove(std::span<const char> name) {
  Path path;
  NameMatch match = NameMatch::kMissing;
  return ToDiskPath(name, path, match) && unlink(path.data()) == 0;
}

bool FileGetByte(FileRecord& f, char& byte) {
  std::size_t count = 0;
  byte = 0;
  return FileGetBytes(f, std::span(&byte, 1), count);
}

bool FilePutByte(FileRecord& f, char byte) { return f.Put(byte); }

std::optional<std::uint64_t> FileGetSize(const FileRecord& f) {
  struct stat info {};
  if (f.fd_ < 0 || fstat(f.fd_, &info) != 0) return std::nullopt;
  auto size = static_cast<std::uint64_t>(info.st_size);
  // Bytes still in the buffer count, without writing them out here.
  if (f.writing_) {
    const off_t position = lseek(f.fd_, 0, SEEK_CUR);
    if (position >= 0) size = std::max(size, static_cast<std::uint64_t>(position) + f.bufferLen_);
  }
  return size;
}

void DropUnfinishedOutputs() {
  for (FileRecord*& record : openFiles) {
    if (record == nullptr || record->temporary_[0] == 0) continue;
    FileRecord& f = *record;
    record = nullptr;
    f.DropOutput();
  }
}

void UnlinkUnfinishedOutputs() {
  for (const FileRecord* record : openFiles) {
    if (record != nullptr && record->temporary_[0] != 0) unlink(record->temporary_.data());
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

bool FileGetBytes(FileRecord& f, std::span<char> bytes, std::size_t& count) {
  count = 0;
  if (f.fd_ < 0 || !f.Flush()) return false;
  while (count < bytes.size()) {
    if (f.bufferPos_ == f.bufferLen_) {
      if (f.atEnd_ || !f.Refill()) return false;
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
