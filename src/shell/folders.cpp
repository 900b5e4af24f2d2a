// Folders: the one that holds a name, its flush, and the walk through real folders below the
// current one that an output named in a received file must take.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "shell/file_system.h"
#include "shell/file_system_internal.h"

namespace Shell {

namespace Internal {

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

}  // namespace Internal

bool InRealFoldersBelowHere(std::span<const char> name) {
  Internal::Path path;
  NameMatch match = NameMatch::kMissing;
  if (!Internal::ToDiskPath(name, path, match)) return false;
  const std::size_t slash = std::string_view(path.data()).rfind('/');
  if (slash == std::string_view::npos) return path[0] != 0;
  const int fd = Internal::OpenFoldersBelowHere(path, slash);
  if (fd < 0) return false;
  close(fd);
  return true;
}

}  // namespace Shell
