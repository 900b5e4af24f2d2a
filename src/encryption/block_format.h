// The encrypted file format: a text header naming the key file, then cipher blocks of a size that
// follows from the modulus alone.
//
//   "Quorvanel File Version " "0.0" ",key-" <key file name> 0x1A <cipher blocks>
//
// A cipher block is m^e mod n in CipherBlockSize bytes, least significant first. The plaintext
// blocks, read in order, form the plain stream: the input name, 0, its 32-bit length (little
// endian), its bytes, 0, then random filler up to the end of the last block.
#pragma once

#include <cstdint>

#include "mpc/crypt_utilities.h"

namespace CryptUtilities {

inline constexpr char kHeaderText[] = "Quorvanel File Version ";
inline constexpr char kVersionText[] = "0.0";
inline constexpr char kKeyText[] = ",key-";
inline constexpr char kEndOfText = 0x1A;

// Bytes of the modulus, less one: every plaintext block value is below the modulus.
std::uint16_t PlainBlockSize(const KeyNumber& modulus);
// Bytes of the modulus: every cipher value fits.
std::uint16_t CipherBlockSize(const KeyNumber& modulus);

}  // namespace CryptUtilities
