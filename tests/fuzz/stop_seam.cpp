// The fuzz build's way out of the program: a stop or a halt closes the files, as the real one
// does, and unwinds to the fuzz target instead of ending the process. Defining every function of
// system.h here keeps the library's own definitions out of the link.
#include "fuzz/fuzz_support.h"
#include "shell/file_system.h"
#include "shell/system.h"

namespace Shell {

void StopProgram(int) {
  Shell::CloseAllFiles();
  throw FuzzSupport::Stopped{false};
}

void StopBySignal() { StopProgram(1); }

void Halt() {
  Shell::CloseAllFiles();
  throw FuzzSupport::Stopped{true};
}

void EndProgram() { Shell::CloseAllFiles(); }

void ExitProgram() {
  EndProgram();
  throw FuzzSupport::Stopped{false};
}

void ExitAfterOutput() { throw FuzzSupport::Stopped{false}; }

// The fuzz targets are started with their standard descriptors.
void OpenStandardDescriptors() {}

}  // namespace Shell
