#include "encryption/checked_file.h"

#include "shell/system.h"
#include "shell/terminal.h"

namespace Encryption {

void CheckFile(FileSystem::FileRecord& f) {
  if (f.result != 0) FileError();
}

void FileError() {
  Terminal::ConsolePutText("file error: aborting");
  System::StopProgram(1);
}

void ReadFileChar(FileSystem::FileRecord& f, char& c) {
  FileSystem::FileGetByte(f, c);
  CheckFile(f);
}

void WriteFileChar(FileSystem::FileRecord& f, char byte) {
  FileSystem::FilePutByte(f, byte);
  CheckFile(f);
}

void WriteFileString(FileSystem::FileRecord& f, std::span<const char> text) {
  for (const char c : text) {
    if (c == 0) return;
    WriteFileChar(f, c);
  }
}

}  // namespace Encryption
