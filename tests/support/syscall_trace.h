// The program's system calls on files and the screen, as strace records them: to see in what
// order it writes, flushes and reports.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace TestSupport {

struct SystemCall {
  std::string name;      // openat, write, fsync, fdatasync, close, rename or unlink
  int fd = -1;           // the descriptor the call works on, or the one openat opened
  std::string path;      // what that descriptor is: an absolute path, or pipe:[...]
  std::string data;      // the bytes of a write
  std::vector<std::string> names;  // the paths given to openat, rename or unlink, as given
  bool creates = false;  // an openat with O_CREAT
  bool writes = false;   // an openat for writing (O_WRONLY or O_RDWR)
  bool ok = false;       // it returned without an error
};

// Runs the program under strace, its calls going to the file tracePath: the ones named above and
// those that rename and remove files, and the calls in `more` (strace's names, each after a comma).
void TraceInto(RunOptions& options, const std::string& tracePath, const std::string& more = "");

// The calls that start the disk's work beside the program's: the write-back of what was written,
// the reading ahead of what will be read. Names marked ? may be missing from a processor's table.
inline const std::string kDiskHints =
    ",?sync_file_range,?sync_file_range2,?fadvise64,?fadvise64_64,?arm_fadvise64_64";

// For a run under ptrace (strace): LeakSanitizer cannot work there, and in a sanitizer build it
// would fail the run at its exit.
void NoLeakCheck(RunOptions& options);

// The calls of every thread in the order they were made; empty when there is no trace.
std::vector<SystemCall> ReadTrace(const std::string& tracePath);

// What the calls wrote to the screen (descriptors 1 and 2), and for each of its bytes the index in
// calls of the write that wrote it.
struct Screen {
  std::string text;
  std::vector<std::size_t> callOf;
};
Screen ScreenOf(const std::vector<SystemCall>& calls);

// Whether path names a temporary file under which the program writes the output target: in the
// target's folder, a dot, the target's own name, ".quorvanel-" and six characters.
bool IsTemporaryOf(const std::string& path, const std::string& target);

}  // namespace TestSupport
