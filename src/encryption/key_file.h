// Reading key files for encryption and decryption (the format: keyfile/key_file.h).
#pragma once

#include <string_view>

#include "mpc/power_mod.h"
#include "shell/file_system.h"

namespace Encryption {

using MPC::KeyNumber;

// Reads the modulus and the exponent from the open key file; stops the program on any fault: with
// "Error reading key file." on a malformed file, with "file error: aborting" on a failed read.
void ReadKeyFile(Shell::FileRecord& f, KeyNumber& modulus, KeyNumber& exponent);

// Stops with "Error: key modulus too small." when the modulus, read from the key file f, is below
// 256: its blocks would hold no plaintext byte at all.
void CheckKeyModulus(const KeyNumber& modulus, const Shell::FileRecord& f);

inline constexpr std::string_view kNotAKeyFile =
    "not a key file, or its exponent is missing, even or 1";

// "Error reading key file." and the stop, for the key file f; the reason on standard error is the
// file's name and the fault.
[[noreturn]] void KeyFileError(const Shell::FileRecord& f, std::string_view fault = kNotAKeyFile);

}  // namespace Encryption
