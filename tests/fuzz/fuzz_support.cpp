/*
 * Gives a fuzz target a private working directory, keys on standard input, and plain file reads,
 * writes and checks. Setup has to come first: the relative names used afterwards resolve in the
 * directory it enters. StartConsole goes before a run that reads keys and leaves the signal
 * handling as it found it. A step that cannot be done ends in Fail, which reports on standard
 * error, the stream Setup does not redirect.
 */
#include "fuzz/fuzz_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <iterator>

#include "shell/terminal.h"

namespace FuzzSupport {

namespace {

std::string directory;

void RemoveDirectory() {
  std::error_code ignored;
  if (!directory.empty()) std::filesystem::remove_all(directory, ignored);
}

}  // namespace

void Setup() {
  std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  pattern += "/quorvanel-fuzz-XXXXXX";
  // mkdtemp writes the unique name over the X's in place, so pattern is the real path for chdir
  // and for the later removal.
  if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) Fail("no work directory");
  directory = pattern;
  // Runs at a normal exit only; abort in Fail skips it, so the directory then stays behind.
  std::atexit(RemoveDirectory);
  const int null = open("/dev/null", O_WRONLY);
  if (null < 0 || dup2(null, STDOUT_FILENO) < 0) Fail("no /dev/null");
  close(null);
}

void StartConsole(std::string_view keys) {
  WriteBytes(".KEYS", keys);
  // A new open file starts at offset 0, so keys the previous input left unread are not seen again.
  const int fd = open(".KEYS", O_RDONLY);
  if (fd < 0 || dup2(fd, STDIN_FILENO) < 0) Fail("no key script");
  close(fd);
  static char name[] = "quorvanel";
  static char* argv[] = {name, nullptr};
  // The program catches the stop signals for itself; the fuzzer's own handlers must stay in
  // charge, or an interrupted fuzz run would go on stopping every input until its time is up.
  constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction saved[std::size(kStopSignals)];
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], nullptr, &saved[i]);
  Shell::ConsoleInit(1, argv);
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &saved[i], nullptr);
}

void WriteBytes(const char* name, std::string_view bytes) {
  const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) Fail("cannot write a file");
  std::size_t done = 0;
  // write may take fewer bytes than asked, so each turn goes on from done; empty bytes leave an
  // empty file.
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) Fail("short write");
    done += static_cast<std::size_t>(n);
  }
  close(fd);
}

std::string ReadBytes(const char* name) {
  std::string bytes;
  const int fd = open(name, O_RDONLY);
  // A missing file reads as empty; Exists tells the two apart.
  if (fd < 0) return bytes;
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return bytes;
}

bool Exists(const char* name) { return access(name, F_OK) == 0; }

bool OnlyTheseEntries(std::initializer_list<std::string_view> names) {
  DIR* dir = opendir(".");
  if (dir == nullptr) Fail("cannot list the work directory");
  bool only = true;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    // StartConsole's own file is not counted, and a listed name need not be present.
    if (name == "." || name == ".." || name == ".KEYS") continue;
    bool known = false;
    for (const std::string_view n : names) known = known || n == name;
    only = only && known;
  }
  closedir(dir);
  return only;
}

void Fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

}  // namespace FuzzSupport
