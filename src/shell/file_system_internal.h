// For the file services and the benchmark that measures what the flush to stable storage costs;
// the program's modules close through FileClose.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "shell/file_system.h"
#include "shell/name_resolution.h"

namespace Shell::Internal {

// FileClose without the flush of the file and of its folder.
bool CloseUnflushed(FileRecord& f);

using Path = std::array<char, kMaxPath>;

inline constexpr std::string_view kNotRegular = "not a regular file";
inline constexpr std::string_view kSeveralSpellings = "several files have this name in another letter case";

// The name as a 0-terminated path; false when it is empty or longer than any path can be.
bool ToPath(std::span<const char> name, Path& path);

// The name as a path with each component in the case the disk has; false when it is no path.
bool ToDiskPath(std::span<const char> name, Path& path, NameMatch& match);

// The reason of a failure for the stop: the file's name and the system's text for the error, or a
// text of this program's own where the system has none that fits.
void Tell(const Path& name, int error);
void Tell(const Path& name, std::string_view text);

// Whether the table of open files has room for one more; checked before anything is opened.
bool SlotFree();

// The folder that holds the name path: what stands before its last '/', "/" for a name at the
// root, "." for a bare name.
void SetFolder(const Path& path, Path& folder);

// A folder opened for its flush, or only as a path (O_PATH) where this user may not read it.
int OpenFolderAt(int at, const char* name, int flags);

// A flush of the folder, or true where the system offers no way to flush it.
bool FlushFolderAt(int fd);
bool FlushFolder(const Path& folder);

// The folders of the first `length` bytes of path, one at a time from the current folder, each
// opened without following a link: -1 at the first that is missing, is no folder or is a link, and
// for a path that starts anywhere else (absolute, or through "..").
int OpenFoldersBelowHere(const Path& path, std::size_t length);

// A file without a name in the folder, open for reading and writing, created as any new file there
// is; -1 with errno where the file system makes none (EOPNOTSUPP, EISDIR, EINVAL).
int OpenUnnamed(int folder);

}  // namespace Shell::Internal
