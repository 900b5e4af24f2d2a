#include "shell/name_resolution.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace Shell {

namespace {

char FoldCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool SameIgnoringCase(const char* entry, std::span<const char> component) {
  if (std::strlen(entry) != component.size()) return false;
  return std::equal(component.begin(), component.end(), entry,
                    [](char a, char b) { return FoldCase(a) == FoldCase(b); });
}

bool IsDotName(std::span<const char> component) {
  return (component.size() == 1 && component[0] == '.') ||
         (component.size() == 2 && component[0] == '.' && component[1] == '.');
}

// Whether path, cut off at end, names an entry; errno tells why not. The cut is undone.
bool EntryExists(std::span<char> path, std::size_t end, int& error) {
  const char saved = path[end];
  path[end] = 0;
  struct stat info;
  const bool exists = lstat(path.data(), &info) == 0;
  error = exists ? 0 : errno;
  path[end] = saved;
  return exists;
}

// The component path[start, end), exact name missing, looked up in the directory before it.
NameMatch MatchInDirectory(std::span<char> path, std::size_t start, std::size_t end) {
  const char saved = path[start];
  path[start] = 0;
  DIR* directory = opendir(start == 0 ? "." : path.data());
  path[start] = saved;
  if (directory == nullptr) return NameMatch::kMissing;

  const std::span<char> component = path.subspan(start, end - start);
  std::array<char, 256> found{};
  int matches = 0;
  while (const dirent* entry = readdir(directory)) {
    if (!SameIgnoringCase(entry->d_name, component)) continue;
    if (++matches == 1) std::copy_n(entry->d_name, component.size(), found.begin());
  }
  closedir(directory);
  if (matches != 1) return matches == 0 ? NameMatch::kMissing : NameMatch::kAmbiguous;
  std::copy_n(found.begin(), component.size(), component.begin());
  return NameMatch::kFound;
}

}  // namespace

NameMatch ResolveName(std::span<char> path) {
  const auto length = static_cast<std::size_t>(std::find(path.begin(), path.end(), '\0') - path.begin());
  if (length == path.size()) return NameMatch::kMissing;
  std::size_t start = 0;
  while (start < length) {
    if (path[start] == '/') {
      ++start;
      continue;
    }
    std::size_t end = start;
    while (end < length && path[end] != '/') ++end;
    int error = 0;
    if (!IsDotName(path.subspan(start, end - start)) && !EntryExists(path, end, error)) {
      // Only a name that is not there is looked for in another case; a directory that may not be
      // searched, or a file used as a directory, makes the rest of the path unreachable anyway.
      if (error != ENOENT) return NameMatch::kMissing;
      const NameMatch match = MatchInDirectory(path, start, end);
      if (match != NameMatch::kFound) return match;
    }
    start = end;
  }
  return NameMatch::kFound;
}

}  // namespace Shell
