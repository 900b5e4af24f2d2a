#include "shell/system.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "shell/console_output.h"
#include "shell/file_system.h"
#include "shell/terminal.h"
#include "shell/write_all.h"

namespace System {

namespace {

// A halt can come from a worker thread while the main thread goes on.
std::atomic<bool> stopping{false};
thread_local bool stoppingHere = false;

void Notice(const char* text) { WriteAll(STDERR_FILENO, text, std::strlen(text)); }

// The notice goes to standard error, which shares the screen with the console output; it is
// written before the terminal is given back, so it appears as exactly these bytes.
[[noreturn]] void Terminate(const char* cause) {
  if (stopping.exchange(true)) {
    // A stop that comes up while this thread stops (a signal, a failing write) must not start
    // over; a stop in another thread waits for the first one to end the process.
    if (stoppingHere) _exit(1);
    for (;;) pause();
  }
  stoppingHere = true;
  // The console's bytes come before the notice, and nothing of the console after it.
  Terminal::CloseOutput();
  FileSystem::CloseAllFiles();
  Notice("\r\n");
  Notice("===> ");
  Notice(" ");
  Notice(cause);
  Notice("\r\n");
  Terminal::ConsoleRestore();
  std::exit(1);
}

}  // namespace

void StopProgram(int) { Terminate("warning"); }

void Halt() { Terminate("HALT called"); }

void EndProgram() {
  FileSystem::CloseAllFiles();
  Terminal::ConsoleRestore();
}

}  // namespace System
