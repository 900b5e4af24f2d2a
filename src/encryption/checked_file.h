// File reads and writes that stop the program with "file error: aborting" when they fail: every
// file fault in encryption and decryption ends the same way.
#pragma once

#include <span>

#include "shell/file_system.h"

namespace Encryption {

// Stops with "file error: aborting" when a file operation gave false.
void CheckFile(bool done);

// "file error: aborting" (no line end) and the stop.
[[noreturn]] void FileError();

// FileGetByte, then CheckFile.
void ReadFileChar(Shell::FileRecord& f, char& c);

// FilePutByte, then CheckFile; the text up to its first 0.
void WriteFileChar(Shell::FileRecord& f, char byte);
void WriteFileString(Shell::FileRecord& f, std::span<const char> text);

}  // namespace Encryption
