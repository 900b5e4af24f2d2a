#include "shell/system.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "shell/console_output.h"
#include "shell/file_system.h"
#include "shell/interrupts.h"
#include "shell/stop_reason.h"
#include "shell/terminal.h"
#include "shell/write_all.h"

namespace Shell {

namespace {

// A halt can come from a worker thread while the main thread goes on.
std::atomic<bool> stopping{false};
thread_local bool stoppingHere = false;

// The notice goes to standard error, which shares the screen with the console output; it is
// written before the terminal is given back, so it appears as exactly these bytes. An error output
// that takes nothing (a pipe that nobody reads) does not hold the stop up.
void Notice(const char* cause) {
  char text[64] = "\r\n===>  ";
  std::strncat(text, cause, sizeof text - std::strlen(text) - 3);
  std::strcat(text, "\r\n");
  WriteWatched(STDERR_FILENO, text, std::strlen(text), -1, /*stopping=*/true);
}

[[noreturn]] void Terminate(const char* cause) {
  if (stopping.exchange(true)) {
    // A stop that comes up while this thread stops (a signal, a failing write) must not start
    // over; a stop in another thread waits for the first one to end the process.
    if (stoppingHere) _exit(1);
    for (;;) pause();
  }
  stoppingHere = true;
  // The console's bytes come before the notice, and nothing of the console after it.
  Shell::CloseOutput();
  Shell::CloseAllFiles();
  Shell::TellStopReason();
  Notice(cause);
  Shell::ConsoleRestore();
  std::exit(1);
}

}  // namespace

void StopProgram(int) { Terminate("warning"); }

void StopBySignal() {
  char reason[32] = "stopped by ";
  std::strncat(reason, StopSignalName(), sizeof reason - std::strlen(reason) - 1);
  SetStopReason(reason);
  StopProgram(1);
}

void Halt() { Terminate("HALT called"); }

void EndProgram() {
  Shell::FlushOutput();
  if (Shell::StopRequested()) StopBySignal();
  Shell::CloseAllFiles();
  Shell::ConsoleRestore();
}

void ExitAfterOutput() {
  Shell::FlushOutput();
  const int error = Shell::OutputError();
  if (error == 0) std::exit(0);
  Shell::SetStopReason("write error: ");
  Shell::AppendStopReason(std::strerror(error));
  Shell::TellStopReason();
  std::exit(1);
}

void ExitProgram() {
  EndProgram();
  std::exit(0);
}

void OpenStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number, which is fd: every one below it is open by now.
    const int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

}  // namespace Shell
