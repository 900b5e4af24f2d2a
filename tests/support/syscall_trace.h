// The program's system calls on files and the screen, as strace records them: to see in what
// order it writes, flushes and reports.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "support/pty_session.h"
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

// Whether strace runs here, for the tests that inject faults or hold the program with it.
bool HaveStrace();

// The arguments (for PtySession, which runs "/usr/bin/strace" with them and the program's path
// after them) that run a program under strace with every thread followed, tampering as options
// say, its log (the calls traced, and the signals) going to logPath: for example
// {"-P", "IN.BIN", "-e", "trace=read", "-e", "inject=read:signal=SIGSTOP:when=3"} stops it at its
// third read of IN.BIN, in the middle of a job that cannot end before it has read the rest.
std::vector<std::string> UnderStrace(const std::vector<std::string>& options, const std::string& logPath);

// Waits until the log of UnderStrace says that the thread the nth injected SIGSTOP came to has
// stopped; gives its id, which names the program for a SIGCONT that lets it go on, or -1 once the
// program has ended, or after timeoutMs. A screen given is read meanwhile.
pid_t WaitUntilStopped(const std::string& logPath, std::size_t nth = 1, int timeoutMs = 10000,
                       PtySession* screen = nullptr);

// The arguments for PtySession's "/usr/bin/strace" that run program held at each of its reads of
// the file input from the from-th on (their log to logPath): a job that reads it cannot end
// while it is held.
std::vector<std::string> HeldAtReads(const std::string& program, const std::string& input, int from,
                                     const std::string& logPath);

// For a program that UnderStrace holds at every read of its input from some read on: lets it go
// on one read at a time until the screen shows text, and gives the program's id, held there
// (-1 when it ended first); held counts the holds.
pid_t HoldWhenShown(PtySession& session, const std::string& logPath, std::string_view text, std::size_t& held);

// Then lets it go on one read at a time until it ends.
void LetGo(PtySession& session, const std::string& logPath, pid_t program, std::size_t held);

}  // namespace TestSupport
