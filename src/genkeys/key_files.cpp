/*
 * Writes text to a key file character by character, stopping the program as soon as one leaves a
 * non-zero result.
 */
#include "genkeys/gen_keys.h"
#include "shell/system.h"
#include "shell/terminal.h"

namespace GenKeys {

void CheckKeyWrite(FileSystem::FileRecord& f) {
  if (f.result != 0) {
    Terminal::ConsolePutText("file write error: aborting");
    System::StopProgram(1);
  }
}

void WriteKeyChar(FileSystem::FileRecord& f, char c) {
  FileSystem::FilePutTextChar(f, c);
  CheckKeyWrite(f);
}

void WriteKeyString(FileSystem::FileRecord& f, std::span<const char> text) {
  for (const char c : text) {
    // A zero ends the text early; a span without one is written whole.
    if (c == 0) break;
    WriteKeyChar(f, c);
  }
}

}  // namespace GenKeys
