// The open of an output's file without a name, refused as FAT, NTFS through FUSE and network
// shares refuse it: linked as an object ahead of the shell library, this definition is the one the
// library's calls find (its own is alone in unnamed_file.cpp), so every output takes the road of a
// named temporary file.
#include <cerrno>

#include "shell/file_system_internal.h"

namespace Shell::Internal {

int OpenUnnamed(int) {
  errno = EOPNOTSUPP;
  return -1;
}

}  // namespace Shell::Internal
