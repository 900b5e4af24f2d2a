// The table of open files, and the opening and closing of regular files by name: what every other
// part of the file services starts from, and what a stop walks to close what is left.
#include "shell/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "shell/file_system_internal.h"
#include "shell/name_resolution.h"
#include "shell/stop_reason.h"

namespace Shell {

using Internal::FlushFolder;
using Internal::kNotRegular;
using Internal::kSeveralSpellings;
using Internal::Path;
using Internal::SetFolder;
using Internal::SlotFree;
using Internal::Tell;
using Internal::ToDiskPath;

namespace {

// Every open record, so that any end of the program can write out and close what is left.
constexpr std::size_t kMaxOpenFiles = 16;
std::array<FileRecord*, kMaxOpenFiles> openFiles{};

FileRecord** FindSlot(const FileRecord* record) {
  const auto slot = std::find(openFiles.begin(), openFiles.end(), record);
  return slot == openFiles.end() ? nullptr : &*slot;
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

}  // namespace

namespace Internal {

bool ToPath(std::span<const char> name, Path& path) {
  const auto length = static_cast<std::size_t>(std::find(name.begin(), name.end(), '\0') - name.begin());
  if (length == 0 || length >= path.size()) return false;
  std::copy_n(name.begin(), length, path.begin());
  path[length] = 0;
  return true;
}

bool SlotFree() { return FindSlot(nullptr) != nullptr; }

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

bool ToDiskPath(std::span<const char> name, Path& path, NameMatch& match) {
  if (!ToPath(name, path)) return false;
  match = ResolveName(path);
  return true;
}

}  // namespace Internal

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
  notWrittenBack_ = 0;
  readSoFar_ = 0;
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

}  // namespace Shell
