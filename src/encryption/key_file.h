// Reading key files ("n = <digits>", separators, "e = " or "d = " <digits>), and the checked byte
// access that encryption and decryption share.
#pragma once

#include "mpc/power_mod.h"
#include "shell/file_system.h"

namespace CryptUtilities {

using MPC::KeyNumber;

// Reads the modulus and the exponent from the open key file; stops the program on any fault, and
// with "Error reading key file." on an exponent without digits, of 0 or of 1.
void ReadKeyFile(FileSystem::FileRecord& f, KeyNumber& modulus, KeyNumber& exponent);

// Stops with "Error: key modulus too small." when the modulus is below 256: its blocks would hold
// no plaintext byte at all.
void CheckKeyModulus(const KeyNumber& modulus);

// Stops with "file error: aborting" when the file's last operation failed.
void CheckFile(FileSystem::FileRecord& f);

// "file error: aborting" (no line end) and the stop.
[[noreturn]] void FileError();

// FileGetByte, then CheckFile.
void ReadFileChar(FileSystem::FileRecord& f, char& c);

// "Error reading key file." and the stop.
[[noreturn]] void KeyFileError();

}  // namespace CryptUtilities
