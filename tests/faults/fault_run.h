// What the fault tests share: a key pair in a directory, the program run on it with the dialogue
// piped in (optionally under a command that sets up the fault), and the directory's contents
// before and after, to show what a run changed and what it left as it was.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "oracle/gmp_format.h"
#include "oracle/some_bytes.h"
#include "support/run_program.h"
#include "support/syscall_trace.h"
#include "support/temp_dir.h"

namespace Faults {

using TestSupport::kStopped;

inline const GmpFormat::Key& TestKey() {
  static const GmpFormat::Key key = GmpFormat::MakeKey(20, 7);
  return key;
}

inline void WriteKeyFiles(const TestSupport::TempDir& dir) {
  TestSupport::WriteFile(dir / "K.KEY", GmpFormat::KeyFileText(TestKey().n, 'e', TestKey().e));
  TestSupport::WriteFile(dir / "K.KDY", GmpFormat::KeyFileText(TestKey().n, 'd', TestKey().d));
}

using Oracle::SomeBytes;

// The file the program would write for data stored under name, encrypted under K.KEY; the filler
// is 0 here, which decryption never looks at.
inline std::string EncryptedFile(const std::string& name, const std::string& data) {
  return GmpFormat::Encode(TestKey(), "K.KEY", GmpFormat::StreamHead(name, data), [] { return 0; });
}

// Every file below dir (names relative to it, hidden ones included) with what valueOf gives for
// its path.
template <typename ValueOf>
std::map<std::string, std::string> Listing(const std::string& dir, const ValueOf& valueOf,
                                           const std::string& below = "") {
  std::map<std::string, std::string> files;
  DIR* d = opendir((dir + "/" + below).c_str());
  if (d == nullptr) return files;
  while (const dirent* entry = readdir(d)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string relative = below.empty() ? name : below + "/" + name;
    struct stat info {};
    if (lstat((dir + "/" + relative).c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      files.merge(Listing(dir, valueOf, relative));
    } else {
      files[relative] = valueOf(dir + "/" + relative);
    }
  }
  closedir(d);
  return files;
}

// Every file below dir with its contents.
inline std::map<std::string, std::string> Contents(const std::string& dir) {
  return Listing(dir, [](const std::string& path) { return TestSupport::ReadFile(path); });
}

// Every file below dir with its length and a hash of its bytes: for folders of big files.
inline std::map<std::string, std::string> Digests(const std::string& dir) {
  return Listing(dir, [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> chunk(1 << 20);
    std::uint64_t hash = 1469598103934665603u;
    std::uint64_t size = 0;
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
      for (std::streamsize i = 0; i < in.gcount(); ++i) {
        hash = (hash ^ static_cast<unsigned char>(chunk[static_cast<std::size_t>(i)])) * 1099511628211u;
      }
      size += static_cast<std::uint64_t>(in.gcount());
    }
    return std::to_string(size) + " bytes, hash " + std::to_string(hash);
  });
}

// Names of files that were there before and are gone or changed, and of files that appeared
// without being in mayAppear: empty when the run changed nothing else.
inline std::vector<std::string> Differences(const std::map<std::string, std::string>& before,
                                            const std::map<std::string, std::string>& after,
                                            const std::vector<std::string>& mayAppear = {}) {
  std::vector<std::string> changed;
  for (const auto& [name, bytes] : before) {
    const auto found = after.find(name);
    if (found == after.end() || found->second != bytes) changed.push_back(name);
  }
  for (const auto& [name, bytes] : after) {
    if (before.count(name) == 0 && std::find(mayAppear.begin(), mayAppear.end(), name) == mayAppear.end()) {
      changed.push_back(name);
    }
  }
  return changed;
}

// Runs under a limit on the size of any file the program writes (in the shell's blocks).
inline std::vector<std::string> FileSizeLimit(int blocks) {
  return {"sh", "-c", "ulimit -f " + std::to_string(blocks) + "; exec \"$0\" \"$@\""};
}

inline std::vector<std::string> AsNobody() {
  return {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
}

// The program run in dir as the unprivileged user, with the answers typed.
inline TestSupport::RunResult RunAsNobody(const std::string& dir, const std::string& answers) {
  TestSupport::RunOptions options;
  options.directory = dir;
  options.prefix = AsNobody();
  return TestSupport::RunProgram(TestSupport::ProgramPath(), {}, answers, options);
}

// The same, typed at a terminal: there a refused answer is asked for again.
inline TestSupport::RunResult RunAsNobodyTyped(const std::string& dir, const std::string& answers) {
  TestSupport::RunOptions options;
  options.directory = dir;
  options.prefix = AsNobody();
  return TestSupport::RunTyped(TestSupport::ProgramPath(), {}, answers, options);
}

inline bool GiveToNobody(const std::string& path) {
  const passwd* nobody = getpwnam("nobody");
  return nobody != nullptr && chown(path.c_str(), nobody->pw_uid, nobody->pw_gid) == 0;
}

// The temporary file under which the program writes the output dir/name, or "" when there is none.
inline std::string TemporaryOf(const TestSupport::TempDir& dir, const std::string& name) {
  std::string found;
  const std::size_t slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? dir.path() : dir / name.substr(0, slash);
  DIR* d = opendir(folder.c_str());
  while (const dirent* entry = d != nullptr ? readdir(d) : nullptr) {
    if (TestSupport::IsTemporaryOf(folder + "/" + entry->d_name, dir / name)) found = folder + "/" + entry->d_name;
  }
  if (d != nullptr) closedir(d);
  return found;
}

// The file under which the process pid writes the output dir/name while it is not yet in place:
// its temporary file, or its file without a name (O_TMPFILE), reached through the process's
// descriptor for it; "" when there is none.
inline std::string OutputBeingWritten(const TestSupport::TempDir& dir, const std::string& name, pid_t pid) {
  const std::string named = TemporaryOf(dir, name);
  if (!named.empty()) return named;
  char resolved[PATH_MAX];
  if (realpath(dir.path().c_str(), resolved) == nullptr) return "";
  const std::string unnamed = std::string(resolved) + "/" + name.substr(0, name.rfind('/') + 1) + "#";
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  std::string found;
  DIR* d = opendir(fds.c_str());
  while (const dirent* entry = d != nullptr ? readdir(d) : nullptr) {
    const std::string link = fds + "/" + entry->d_name;
    char target[PATH_MAX];
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0) continue;
    const std::string to(target, static_cast<std::size_t>(length));
    if (to.starts_with(unnamed) && to.ends_with(" (deleted)")) found = link;
  }
  if (d != nullptr) closedir(d);
  return found;
}

// Whether the text ends with before and the stop, its notice with or without one reason line in
// front of it: for stops whose reason a test does not look at (the input ending at a question
// asked again after a failure).
inline bool EndsWithStop(const std::string& text, const std::string& before) {
  const std::string& stopped = TestSupport::kStopped;
  if (text.size() < stopped.size() || text.compare(text.size() - stopped.size(), stopped.size(), stopped) != 0) {
    return false;
  }
  std::string head = text.substr(0, text.size() - stopped.size());
  const std::size_t reason = head.rfind("quorvanel: ");
  if (reason != std::string::npos && !head.empty() && head.back() == '\n' && head.find('\n', reason) == head.size() - 1) {
    head.resize(reason);
  }
  return head.size() >= before.size() && head.compare(head.size() - before.size(), before.size(), before) == 0;
}

// Whether path, as a trace names a descriptor, is the output target while it is written: its
// temporary file, or a file without a name in its folder ("#" and a number).
inline bool IsOutputBeingWritten(const std::string& path, const std::string& target) {
  const std::string folder = target.substr(0, target.rfind('/') + 1);
  return TestSupport::IsTemporaryOf(path, target) ||
         (path.starts_with(folder + "#") && path.find('/', folder.size()) == std::string::npos);
}

inline bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The program with its standard output and error on a pipe that this test never reads; standard
// input closed, the dialogue given as words.
inline pid_t StartWithUnreadPipe(const TestSupport::TempDir& dir, const std::vector<std::string>& words, int& reader) {
  int screen[2];
  if (pipe2(screen, O_CLOEXEC) != 0) return -1;
  const std::string binary = TestSupport::ProgramPath();
  std::vector<char*> argv = {const_cast<char*>(binary.c_str())};
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDONLY);
    if (null < 0 || dup2(null, 0) < 0 || dup2(screen[1], 1) < 0 || dup2(screen[1], 2) < 0) _exit(126);
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                          SIGXCPU, SIGXFSZ}) {
      ::signal(sig, SIG_DFL);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(screen[1]);
  reader = screen[0];
  return pid;
}

// Waits up to a minute for the encryption of an input of inputSize bytes as BIG.BIN under K.KEY
// (TestKey) into BIG.QV to be written up to the output's last buffer, which goes out only when the
// output is closed: true once every block is written and the output has not yet taken its name.
inline bool EncryptionWrittenToItsLastBuffer(const TestSupport::TempDir& dir, pid_t pid, std::size_t inputSize) {
  const GmpFormat::Key& key = TestKey();
  const std::size_t blocks =
      (inputSize + std::string("BIG.BIN").size() + 6 + key.PlainBlockSize() - 1) / key.PlainBlockSize();
  const std::size_t whole = 31 + std::string("K.KEY").size() + 1 + blocks * key.CipherBlockSize();
  for (int round = 0; round < 6000; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    struct stat info {};
    const std::string temporary = OutputBeingWritten(dir, "BIG.QV", pid);
    if (!temporary.empty() && stat(temporary.c_str(), &info) == 0 &&
        static_cast<std::size_t>(info.st_size) + (64 << 10) >= whole) {
      return true;
    }
  }
  return false;
}

// A process's state letter in /proc (R, S, T for stopped, Z for ended and not yet waited for).
inline char ProcessState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t at = line.rfind(')');
  return at == std::string::npos || at + 2 >= line.size() ? '?' : line[at + 2];
}

}  // namespace Faults
