// The program's system calls on files and the screen, as strace records them: to see in what
// order it writes, flushes and reports.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace TestSupport {

struct SystemCall {
  std::string name;      // openat, write, fsync, fdatasync or close
  int fd = -1;           // the descriptor the call works on, or the one openat opened
  std::string path;      // what that descriptor is: an absolute path, or pipe:[...]
  std::string data;      // the bytes of a write
  bool creates = false;  // an openat with O_CREAT
  bool ok = false;       // it returned without an error
};

// Runs the program under strace, its calls going to the file tracePath.
void TraceInto(RunOptions& options, const std::string& tracePath);

// The calls of every thread in the order they were made; empty when there is no trace.
std::vector<SystemCall> ReadTrace(const std::string& tracePath);

// What the calls wrote to the screen (descriptors 1 and 2), and for each of its bytes the index in
// calls of the write that wrote it.
struct Screen {
  std::string text;
  std::vector<std::size_t> callOf;
};
Screen ScreenOf(const std::vector<SystemCall>& calls);

}  // namespace TestSupport
