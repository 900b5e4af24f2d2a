/*
 * Turns a false result from a file operation into a message and a stop with code 1, so callers
 * continue only after success.
 */
#include "encryption/checked_file.h"

#include "shell/system.h"
#include "shell/terminal.h"

namespace Encryption {

void CheckFile(bool done) {
  if (!done) FileError();
}

void FileError() {
  Shell::ConsolePutText("file error: aborting");
  Shell::StopProgram(1);
}

void ReadFileChar(Shell::FileRecord& f, char& c) {
  CheckFile(Shell::FileGetByte(f, c));
}

void WriteFileChar(Shell::FileRecord& f, char byte) {
  CheckFile(Shell::FilePutByte(f, byte));
}

void WriteFileString(Shell::FileRecord& f, std::span<const char> text) {
  for (const char c : text) {
    // Text that fills its whole array has no 0 and ends with the span.
    if (c == 0) return;
    WriteFileChar(f, c);
  }
}

}  // namespace Encryption
