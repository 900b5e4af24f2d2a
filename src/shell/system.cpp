#include "shell/system.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "shell/file_system.h"
#include "shell/terminal.h"
#include "shell/write_all.h"

namespace System {

namespace {

bool stopping = false;

void Notice(const char* text) { WriteAll(STDERR_FILENO, text, std::strlen(text)); }

// The notice goes to standard error, which shares the screen with the console output; it is
// written before the terminal is given back, so it appears as exactly these bytes.
[[noreturn]] void Terminate(const char* cause) {
  // A stop that comes up while stopping (a signal, a failing write) must not start over.
  if (stopping) _exit(1);
  stopping = true;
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
