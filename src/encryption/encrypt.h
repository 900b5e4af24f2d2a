// Menu E: encrypting a file under a key file.
#pragma once

#include <span>

#include "mpc/power_mod.h"
#include "shell/file_system.h"

namespace Encrypt {

void EncryptFile();

// FilePutByte, then CheckFile.
void WriteFileChar(FileSystem::FileRecord& f, char byte);
void WriteFileString(FileSystem::FileRecord& f, std::span<const char> text);

}  // namespace Encrypt
