// Placing an output: its file (unnamed, else under a temporary name), how it takes its name when
// complete (the unnamed file linked there, else a rename that replaces nothing, else a link, else a
// last look before the rename), and how it goes after a failure or a stop.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "shell/file_system.h"
#include "shell/file_system_internal.h"
#include "shell/interrupts.h"
#include "shell/stop_reason.h"

namespace Shell {

using Internal::FlushFolderAt;
using Internal::kNotRegular;
using Internal::kSeveralSpellings;
using Internal::OpenFolderAt;
using Internal::OpenFoldersBelowHere;
using Internal::Path;
using Internal::SetFolder;
using Internal::SlotFree;
using Internal::Tell;

namespace {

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

// The permission bits a default ACL of the folder gives a file created there with 0666, which no
// umask changes: the owner's, the mask's (else the owning group's) and the others' entries. False
// where the folder has none, or the file system keeps no ACLs.
bool DefaultAclMode(int folder, mode_t& mode) {
  std::array<unsigned char, 4 + 8 * 64> acl{};
  ssize_t got = fgetxattr(folder, "system.posix_acl_default", acl.data(), acl.size());
  if (got < 0 && errno == EBADF) {
    // A folder open only as a path: its xattrs are reached through its name in /proc.
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", folder);
    got = getxattr(link, "system.posix_acl_default", acl.data(), acl.size());
  }
  if (got < 4 || (got - 4) % 8 != 0) return false;
  // Little-endian whatever the processor: a version word, then entries of a 16-bit tag, 16-bit
  // permissions and a 32-bit id.
  const auto word = [&](std::size_t at) { return static_cast<unsigned>(acl[at] | acl[at + 1] << 8); };
  unsigned owner = 0;
  unsigned group = 0;
  unsigned others = 0;
  bool masked = false;
  for (std::size_t at = 4; at + 8 <= static_cast<std::size_t>(got); at += 8) {
    const unsigned tag = word(at);
    const unsigned permissions = word(at + 2) & 7;
    if (tag == 0x01) owner = permissions;
    if (tag == 0x04 && !masked) group = permissions;
    if (tag == 0x10) {
      group = permissions;
      masked = true;
    }
    if (tag == 0x20) others = permissions;
  }
  mode = static_cast<mode_t>((owner << 6 | group << 3 | others) & 0666);
  return true;
}

// The permissions open(2) gives a file it creates in the folder with 0666: those of the folder's
// default ACL, else 0666 under the current umask, which can only be had by setting it (no other
// thread creates files meanwhile). For the temporary file of a file system without unnamed files,
// created for its owner alone: set at the close, they make its ACL that of any new file there.
mode_t CreationMode(int folder) {
  mode_t mode = 0;
  if (DefaultAclMode(folder, mode)) return mode;
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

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
  int fd = Internal::OpenUnnamed(folderFd_);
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
  if (!unnamed_) fchmod(fd_, CreationMode(folderFd_));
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

}  // namespace Shell
