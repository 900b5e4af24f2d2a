// The open of a file without a name in a folder, alone in its object file so that a test build can
// put one in its place that refuses it, as FAT, NTFS through FUSE and network shares do.
#include <fcntl.h>

#include "shell/file_system_internal.h"

namespace Shell::Internal {

int OpenUnnamed(int folder) { return openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666); }

}  // namespace Shell::Internal
