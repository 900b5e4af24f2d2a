#include "encryption/checked_file.h"

#include "shell/system.h"
#include "shell/terminal.h"

namespace Encryption {

void CheckFile(bool done) {
  if (!done) FileError();
}

void FileError() {
  Terminal::ConsolePutText("file error: aborting");
  System::StopProgram(1);
}

void ReadFileChar(FileSystem::FileRecord& f, char& c) {
  CheckFile(FileSystem::FileGetByte(f, c));
}

void WriteFileChar(FileSystem::FileRecord& f, char byte) {
  CheckFile(FileSystem::FilePutByte(f, byte));
}

void WriteFileString(FileSystem::FileRecord& f, std::span<const char> text) {
  for (const char c : text) {
    if (c == 0) return;
    WriteFileChar(f, c);
  }
}

}  // namespace Encryption
