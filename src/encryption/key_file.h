// Reading key files ("n = <digits>", separators, "e = " or "d = " <digits>).
#pragma once

#include "mpc/power_mod.h"
#include "shell/file_system.h"

namespace Encryption {

using MPC::KeyNumber;

// Reads the modulus and the exponent from the open key file; stops the program on any fault, and
// with "Error reading key file." on an exponent without digits, of 0 or of 1.
void ReadKeyFile(FileSystem::FileRecord& f, KeyNumber& modulus, KeyNumber& exponent);

// Stops with "Error: key modulus too small." when the modulus is below 256: its blocks would hold
// no plaintext byte at all.
void CheckKeyModulus(const KeyNumber& modulus);

// "Error reading key file." and the stop.
[[noreturn]] void KeyFileError();

}  // namespace Encryption
