// A key as the block loops use it: loaded once, with the block sizes that follow from its modulus
// and its powers set up.
#pragma once

#include <cstdint>

#include "mpc/power_mod.h"
#include "shell/file_system.h"

namespace Encryption {

struct Key {
  std::uint16_t plainBlockSize = 0;
  std::uint16_t cipherBlockSize = 0;
  MPC::PowerKey power{};  // holds the modulus and the exponent
};

Key KeyOf(const MPC::KeyNumber& modulus, const MPC::KeyNumber& exponent);

// Reads the key from the open key file and closes it; stops on a malformed key file, a failed
// close or a modulus too small to carry data.
Key ReadKeyAndClose(Shell::FileRecord& keyFile);

}  // namespace Encryption
