#include "shell/file_system.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "shell/file_system_internal.h"
#include "shell/interrupts.h"
#include "shell/name_resolution.h"
#include "shell/stop_reason.h"
#include "shell/system.h"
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

// The reason of a failure for the stop: the file's name and the system's text for the error, or a
// text of this program's own where the system has none that fits.
void Tell(const Path& name, int error) { SetFileStopReason(name.data(), error); }

void Tell(const Path& name, std::string_view text) {
  std::array<char, kMaxStopReason> line{};
  const std::string_view parts[] = {name.data(), ": ", text};
  std::size_t length = 0;
  for (const std::string_view part : parts) {
    const std::size_t take = std::min(part.size(), line.size() - length);
    part.copy(line.data() + length, take);
    length += take;
  }
  SetStopReason({line.data(), length});
}

constexpr std::string_view kNotRegular = "not a regular file";
constexpr std::string_view kSeveralSpellings = "several files have this name in another letter case";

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

// A folder that this user may write to but not read opens only as a path (O_PATH), which cannot
// be flushed (EBADF), and some file systems cannot flush a folder (EINVAL): the system offers no
// way to do it there, which is not a failure.
bool FlushFolderAt(int fd) { return fsync(fd) == 0 || errno == EINVAL || errno == EBADF; }

int OpenFolderAt(int at, const char* name, int flags) {
  int fd = openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags);
  if (fd < 0 && errno == EACCES) fd = openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC | flags);
  return fd;
}

bool FlushFolder(const Path& folder) {
  const int fd = OpenFolderAt(AT_FDCWD, folder.data(), 0);
  if (fd < 0) return errno == EACCES;
  const bool ok = FlushFolderAt(fd);
  const int error = errno;
  close(fd);
  errno = error;
  return ok;
}

// The folders of the first `length` bytes of path, one at a time from the current folder, each
// opened without following a link: -1 at the first that is missing, is no folder or is a link, and
// for a path that starts anywhere else (absolute, or through "..").
int OpenFoldersBelowHere(const Path& path, std::size_t length) {
  if (path[0] == '/') {
    errno = EXDEV;
    return -1;
  }
  int fd = OpenFolderAt(AT_FDCWD, ".", 0);
  std::array<char, kMaxPath> component{};
  for (std::size_t start = 0; fd >= 0 && start < length;) {
    const std::string_view rest(path.data() + start, length - start);
    const std::size_t end = std::min(rest.find('/'), rest.size());
    const std::string_view name = rest.substr(0, end);
    start += end + 1;
    if (name.empty() || name == ".") continue;
    int next = -1;
    if (name == "..") {
      errno = EXDEV;
    } else {
      name.copy(component.data(), name.size());
      component[name.size()] = 0;
      next = OpenFolderAt(fd, component.data(), O_NOFOLLOW);
    }
    const int error = errno;
    close(fd);
    errno = error;
    fd = next;
  }
  return fd;
}

constexpr int kOpenFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// Opens the regular file at path, for reading and writing where allowed (forWriting), else for
// reading only (a read-only file, a read-only mount); -1 with errno ENOENT when there is no such
// file. Anything but a regular file is refused before it is opened: opening a named pipe would
// hand a waiting writer's data to this program, a device might do anything, and neither has a size
// that says what it holds. O_NONBLOCK and the check that the open reached the file looked at keep
// one put there in between from being waited on or read.
// Tells the reason of every failure but a missing file (ENOENT), which the caller may create.
int OpenRegular(const Path& path, bool forWriting, bool& readOnly) {
  readOnly = false;
  struct stat before;
  if (stat(path.data(), &before) != 0) {
    if (errno != ENOENT) Tell(path, errno);
    return -1;
  }
  if (!S_ISREG(before.st_mode)) {
    if (S_ISDIR(before.st_mode)) {
      Tell(path, EISDIR);
    } else {
      Tell(path, kNotRegular);
    }
    errno = EINVAL;
    return -1;
  }
  int fd = forWriting ? open(path.data(), O_RDWR | kOpenFlags) : -1;
  if (fd < 0) {
    if (forWriting && errno == ENOENT) return -1;
    fd = open(path.data(), O_RDONLY | kOpenFlags);
    if (fd < 0) {
      if (errno != ENOENT) Tell(path, errno);
      return -1;
    }
    readOnly = true;
  }
  struct stat after;
  if (fstat(fd, &after) != 0 || after.st_dev != before.st_dev || after.st_ino != before.st_ino) {
    close(fd);
    Tell(path, "replaced by another file while it was being opened");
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
constexpr std::size_t kTemporaryTries = 100;

// Replaces the six X at the end of name with letters and digits no other run can foresee; they come
// from the system, so the program's own random numbers are left alone.
void RandomizeEnd(Path& name) {
  constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::array<unsigned char, 6> bytes{};
  if (getrandom(bytes.data(), bytes.size(), GRND_NONBLOCK) != static_cast<ssize_t>(bytes.size())) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    auto mix = static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(getpid()) << 20);
    for (unsigned char& b : bytes) {
      b = static_cast<unsigned char>(mix);
      mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
      b ^= static_cast<unsigned char>(mix >> 33);
    }
  }
  const std::size_t end = std::string_view(name.data()).size();
  for (std::size_t i = 0; i < bytes.size(); ++i) name[end - bytes.size() + i] = kLetters[bytes[i] % kLetters.size()];
}

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

// Gives from the name to without replacing anything there: EEXIST when a name is taken. Where the
// file system cannot rename so, a link refuses a taken name as well; where it has no links either
// (FAT), a look just before the rename is the best there is.
int RenameNoReplace(int folder, const char* from, const char* to) {
#ifdef SYS_renameat2
  if (syscall(SYS_renameat2, folder, from, folder, to, RENAME_NOREPLACE) == 0) return 0;
#else
  errno = ENOSYS;
#endif
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (linkat(folder, from, folder, to, 0) == 0) {
    unlinkat(folder, from, 0);
    return 0;
  }
  if (errno != EPERM && errno != EOPNOTSUPP) return -1;
  struct stat info;
  if (fstatat(folder, to, &info, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return -1;
  }
  return renameat(folder, from, folder, to);
}

// Whether a file without a name can be given one by an unprivileged process: through its link in
// /proc, which must lead to the file itself.
bool LinkableThroughProc(int fd) {
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  struct stat there;
  struct stat file;
  return stat(link, &there) == 0 && fstat(fd, &file) == 0 && there.st_dev == file.st_dev &&
         there.st_ino == file.st_ino;
}

// The permissions open(2) gives a file it creates with 0666 under the current umask, which can
// only be had by setting it; no other thread creates files meanwhile. For the temporary file of a
// file system without unnamed files, which therefore ignores a default ACL of the folder.
mode_t CreationMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

// Only close(2) and unlinkat(2) where a stop may reach: a signal handler included.
FileRecord::~FileRecord() {
  if (output_) {
    Unregister();
    DropOutput();
  } else if (fd_ >= 0) {
    Close(false, false);
  }
  CloseFolder();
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
  if (!ok) Tell(diskName_, errno);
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
  return true;
}

// Every open starts here: a record still open from before is closed rather than leaked (an output
// dropped, never put in place half written), the record is made ready, and the name is looked up.
bool FileRecord::StartOpen(std::span<const char> name, Path& path, bool& ambiguous) {
  if (output_) {
    Unregister();
    DropOutput();
  }
  if (fd_ >= 0) FileClose(*this);
  CloseFolder();
  atEnd_ = false;
  created_ = false;
  readOnly_ = false;
  written_ = false;
  output_ = false;
  unnamed_ = false;
  folder_[0] = 0;
  temporary_[0] = 0;
  ResetBuffer();
  diskName_[0] = 0;
  NameMatch match = NameMatch::kMissing;
  if (!ToDiskPath(name, path, match)) {
    const auto length = static_cast<std::size_t>(std::find(name.begin(), name.end(), '\0') - name.begin());
    const std::size_t shown = std::min(length, path.size() - 1);
    std::copy_n(name.begin(), shown, path.begin());
    path[shown] = 0;
    Tell(path, length == 0 ? ENOENT : ENAMETOOLONG);
    return false;
  }
  ambiguous = match == NameMatch::kAmbiguous;
  diskName_ = path;
  return true;
}

// Opens path, spelled as the disk holds it; creates it when it is missing and createAllowed.
Opened FileRecord::OpenPath(const Path& path, bool forWriting, bool createAllowed, bool ownerOnly) {
  if (!SlotFree()) {
    Tell(path, EMFILE);
    return Opened::kFailed;
  }
  int fd = OpenRegular(path, forWriting, readOnly_);
  if (fd < 0 && errno == ENOENT) {
    if (!createAllowed) {
      Tell(path, ENOENT);
      return Opened::kFailed;
    }
    fd = open(path.data(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, ownerOnly ? 0600 : 0666);
    if (fd >= 0) {
      created_ = true;
      SetFolder(path, folder_);
    } else if (errno == EEXIST) {
      fd = OpenRegular(path, forWriting, readOnly_);  // made by someone else in between
    } else {
      Tell(path, errno);
    }
  }
  if (fd < 0) return Opened::kFailed;
  fd_ = fd;
  Register();
  return created_ ? Opened::kCreated : Opened::kExisting;
}

// The output's folder, and where its own name starts in diskName_.
bool FileRecord::OpenFolder(Place place) {
  const std::string_view name(diskName_.data());
  leafAt_ = name.rfind('/') + 1;  // 0 when there is no '/'
  if (leafAt_ == name.size()) {
    Tell(diskName_, EISDIR);  // a folder's name
    return false;
  }
  if (place == Place::kBelowHere) {
    folderFd_ = OpenFoldersBelowHere(diskName_, leafAt_);
  } else {
    Path folder;
    SetFolder(diskName_, folder);
    folderFd_ = OpenFolderAt(AT_FDCWD, folder.data(), 0);
  }
  if (folderFd_ < 0) {
    if (place == Place::kBelowHere && (errno == ELOOP || errno == ENOTDIR)) {
      Tell(diskName_, "a folder on the way is a symbolic link or no folder");
    } else if (errno == EXDEV) {
      Tell(diskName_, "not below the current folder");
    } else {
      Tell(diskName_, errno);
    }
    return false;
  }
  return true;
}

void FileRecord::CloseFolder() {
  if (folderFd_ >= 0) close(folderFd_);
  folderFd_ = -1;
}

// The output's file: without a name where the file system can make one and this process can name
// it later, else a temporary file.
bool FileRecord::StartOutput() {
  if (!SlotFree()) {
    Tell(diskName_, EMFILE);
    return false;
  }
  int fd = openat(folderFd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd >= 0 && !LinkableThroughProc(fd)) {
    close(fd);
    fd = -1;
  }
  if (fd >= 0) {
    fd_ = fd;
    unnamed_ = true;
  } else if (!CreateTemporary()) {
    return false;
  }
  output_ = true;
  Register();
  return true;
}

// Created exclusively, mode 0600, under a name no other run can pick.
bool FileRecord::CreateTemporary() {
  const std::string_view leaf(diskName_.data() + leafAt_);
  if (1 + leaf.size() + kTemporaryMark.size() >= temporary_.size()) {
    Tell(diskName_, ENAMETOOLONG);
    return false;
  }
  char* at = temporary_.data();
  *at++ = '.';
  at = std::copy(leaf.begin(), leaf.end(), at);
  at = std::copy(kTemporaryMark.begin(), kTemporaryMark.end(), at);
  *at = 0;
  int fd = -1;
  for (std::size_t tries = 0; fd < 0 && tries < kTemporaryTries; ++tries) {
    RandomizeEnd(temporary_);
    fd = openat(folderFd_, temporary_.data(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    Tell(diskName_, errno);
    temporary_[0] = 0;
    return false;
  }
  fd_ = fd;
  return true;
}

// The output's file and its descriptor go; nothing is written. Only close(2) and unlinkat(2), so
// that a stop may do this from anywhere, a signal handler included.
void FileRecord::DropOutput() {
  close(fd_);
  fd_ = -1;
  if (temporary_[0] != 0) unlinkat(folderFd_, temporary_.data(), 0);
  temporary_[0] = 0;
  output_ = false;
  if (folderFd_ >= 0) close(folderFd_);
  folderFd_ = -1;
}

// Gives the unnamed output the name in its folder: as any process may, through /proc, or as a
// privileged one may, straight from the descriptor.
bool FileRecord::LinkUnnamed(const char* name) {
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd_);
  if (linkat(AT_FDCWD, link, folderFd_, name, AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno == EEXIST) return false;
  return linkat(fd_, "", folderFd_, name, AT_EMPTY_PATH) == 0;
}

// The complete output takes its name: a new one only where the name is still free, one that
// replaces a file whatever stands there now. False, with the reason, when it could not; nothing
// of the output stays then.
bool FileRecord::PutInPlace() {
  const char* leaf = diskName_.data() + leafAt_;
  bool ok = false;
  if (unnamed_ && created_) {
    ok = LinkUnnamed(leaf);
  } else {
    if (unnamed_) {
      // A name of its own first, which the rename then gives to the name it replaces.
      const std::string_view own(leaf);
      Path name{};
      name[0] = '.';
      const std::size_t kept = own.copy(name.data() + 1, name.size() - 2 - kTemporaryMark.size());
      kTemporaryMark.copy(name.data() + 1 + kept, kTemporaryMark.size());
      bool linked = false;
      for (std::size_t tries = 0; !linked && tries < kTemporaryTries; ++tries) {
        RandomizeEnd(name);
        linked = LinkUnnamed(name.data());
        if (!linked && errno != EEXIST) break;
      }
      if (!linked) {
        Tell(diskName_, errno);
        return false;
      }
      temporary_ = name;
    }
    ok = created_ ? RenameNoReplace(folderFd_, temporary_.data(), leaf) == 0
                  : renameat(folderFd_, temporary_.data(), folderFd_, leaf) == 0;
  }
  if (ok) {
    temporary_[0] = 0;
    return true;
  }
  if (errno == EEXIST) {
    Tell(diskName_, "a file appeared at this name while the output was written; it is left as it is");
  } else {
    Tell(diskName_, errno);
  }
  if (temporary_[0] != 0) unlinkat(folderFd_, temporary_.data(), 0);
  temporary_[0] = 0;
  return false;
}

// The output's end: flushed, put in place with stops held, its folder flushed. durable false skips
// the flushes (for the benchmark of what they cost).
bool FileRecord::CloseOutput(bool durable) {
  bool ok = Flush();
  // A file system without permissions (FAT) refuses the change, and the bytes are what counts.
  if (!unnamed_) fchmod(fd_, CreationMode());
  if (ok && durable && fsync(fd_) != 0) {
    Tell(diskName_, errno);
    ok = false;
  }
  if (!ok) {
    Unregister();
    DropOutput();
    ResetBuffer();
    return false;
  }
  // From here until the success has been reported, a stop would split the rename from what the
  // screen and the status say.
  HoldStops();
  ok = PutInPlace();
  if (close(fd_) != 0 && ok) {
    Tell(diskName_, errno);
    ok = false;
  }
  Unregister();
  fd_ = -1;
  output_ = false;
  if (ok && durable && !FlushFolderAt(folderFd_)) {
    // The output is in place, and what stood at its name is gone: nothing can give the folder
    // back as it was.
    std::array<char, kMaxPath> folder{};
    constexpr std::string_view kFolderOf = "the folder of ";
    kFolderOf.copy(folder.data(), kFolderOf.size());
    std::string_view(diskName_.data()).copy(folder.data() + kFolderOf.size(), folder.size() - kFolderOf.size() - 1);
    SetFileStopReason(folder.data(), errno);
    ok = false;
  }
  CloseFolder();
  ResetBuffer();
  if (!ok) ReleaseStops();
  return ok;
}

// tell false: the stop's own closes, which give no reason of their own (the stop has one).
bool FileRecord::Close(bool durable, bool tell) {
  if (fd_ < 0) return false;
  if (output_) return CloseOutput(durable);
  bool ok = Flush();
  // Success is reported only after the close: flushed here, the bytes and the name of a new file
  // survive a crash that follows. A file created empty counts too: its name must stay taken.
  const bool created = durable && folder_[0] != 0;
  const bool flush = durable && (written_ || created);
  if (ok && flush && fsync(fd_) != 0) {
    if (tell) Tell(diskName_, errno);
    ok = false;
  }
  if (close(fd_) != 0 && ok) {
    if (tell) Tell(diskName_, errno);
    ok = false;
  }
  Unregister();
  fd_ = -1;
  if (ok && created && !FlushFolder(folder_)) {
    if (tell) Tell(folder_, errno);
    ok = false;
  }
  ResetBuffer();
  return ok;
}

Opened FileOpen(FileRecord& f, std::span<const char> name, bool createAllowed, bool ownerOnly) {
  FileRecord::Path path;
  bool ambiguous = false;
  if (!f.StartOpen(name, path, ambiguous)) return Opened::kFailed;
  // Never a new spelling beside two existing ones.
  const Opened opened = f.OpenPath(path, true, createAllowed && !ambiguous, ownerOnly);
  if (opened == Opened::kFailed && ambiguous) Tell(path, kSeveralSpellings);
  return opened;
}

Opened FileOpenForReading(FileRecord& f, std::span<const char> name) {
  FileRecord::Path path;
  bool ambiguous = false;
  if (!f.StartOpen(name, path, ambiguous)) return Opened::kFailed;
  const Opened opened = f.OpenPath(path, false, false, false);
  if (opened == Opened::kFailed && ambiguous) Tell(path, kSeveralSpellings);
  return opened;
}

Opened FileOpenOutput(FileRecord& f, std::span<const char> name, Place place) {
  FileRecord::Path path;
  bool ambiguous = false;
  if (!f.StartOpen(name, path, ambiguous)) return Opened::kFailed;
  if (ambiguous) {
    Tell(path, kSeveralSpellings);
    return Opened::kFailed;
  }
  if (!f.OpenFolder(place)) return Opened::kFailed;
  const char* leaf = path.data() + f.leafAt_;
  struct stat info;
  if (fstatat(f.folderFd_, leaf, &info, 0) == 0) {
    // Taken: by a regular file (or a link to one), which FileReplace may replace.
    if (S_ISREG(info.st_mode)) return Opened::kExisting;
    if (S_ISDIR(info.st_mode)) {
      Tell(path, EISDIR);
    } else {
      Tell(path, kNotRegular);
    }
  } else if (errno != ENOENT) {
    Tell(path, errno);
  } else if (fstatat(f.folderFd_, leaf, &info, AT_SYMLINK_NOFOLLOW) == 0) {
    // A link that leads nowhere does not leave the name free.
    Tell(path, "a symbolic link that leads nowhere stands at this name");
  } else {
    f.created_ = true;
    if (f.StartOutput()) return Opened::kCreated;
  }
  f.CloseFolder();
  return Opened::kFailed;
}

bool FileReplace(FileRecord& f) {
  if (f.fd_ >= 0 || f.created_ || f.diskName_[0] == 0 || f.folderFd_ < 0) return false;
  return f.StartOutput();
}

bool InRealFoldersBelowHere(std::span<const char> name) {
  Path path;
  NameMatch match = NameMatch::kMissing;
  if (!ToDiskPath(name, path, match)) return false;
  const std::size_t slash = std::string_view(path.data()).rfind('/');
  if (slash == std::string_view::npos) return path[0] != 0;
  const int fd = OpenFoldersBelowHere(path, slash);
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool FileClose(FileRecord& f) { return f.Close(true, true); }

bool Internal::CloseUnflushed(FileRecord& f) { return f.Close(false, true); }

bool FileRemove(std::span<const char> name) {
  Path path;
  NameMatch match = NameMatch::kMissing;
  if (!ToDiskPath(name, path, match)) return false;
  if (unlink(path.data()) == 0) return true;
  Tell(path, errno);
  return false;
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

void DropUnfinishedOutputs() {
  for (FileRecord*& record : openFiles) {
    if (record == nullptr || !record->output_) continue;
    FileRecord& f = *record;
    record = nullptr;
    f.DropOutput();
  }
}

// An output without a name goes with the process on its own.
void UnlinkUnfinishedOutputs() {
  for (const FileRecord* record : openFiles) {
    if (record != nullptr && record->output_ && record->temporary_[0] != 0) {
      unlinkat(record->folderFd_, record->temporary_.data(), 0);
    }
  }
}

// Files still open here belong to an operation that was stopped and reports no success: a flush
// would promise nothing and only hold up the stop (a Ctrl-C in a long output) while the disk works.
void CloseAllFiles() {
  DropUnfinishedOutputs();
  for (FileRecord* record : openFiles) {
    if (record != nullptr) record->Close(false, false);
  }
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
