// The key files: what key generation writes and encryption and decryption read back.
//
// A key file is plain 8-bit text, two lines ended by CR LF and then one byte 0x1A:
//
//   "n = " and the decimal digits of the modulus n, CR LF
//   "e = " (a .KEY file) or "d = " (a .KDY file) and the decimal digits of that exponent, CR LF
//   0x1A
//
// The digits are the canonical decimal form: no sign, no leading zeros, no separators. Nothing
// precedes the first line and nothing follows the 0x1A. The two files of a key pair differ only in
// their second line.
//
// The reader is more lenient than the writer: it checks the fixed characters strictly, takes 0 to
// MPC::kMaxKeyDigits digits per number (leading zeros included), passes over any run of codes up to
// 32 between the two numbers, accepts either letter for either use, and reads nothing after the
// exponent's digits. A key file is small: one longer than kMaxKeyFileSize is refused unread.
#pragma once

#include <cstddef>
#include <span>

#include "mpc/mpc.h"
#include "mpc/power_mod.h"
#include "shell/file_system.h"

namespace KeyFile {

using MPC::KeyNumber;

// The letter of the second line: which exponent the file carries.
enum class Exponent : char {
  kEncryption = 'e',  // the .KEY file
  kDecryption = 'd',  // the .KDY file
};

// Writes the whole key file into the open file, the closing 0x1A included; true when every byte
// went in. The caller closes the file.
bool WriteKeyFile(Shell::FileRecord& f, std::span<const MPC::Word> modulus, Exponent which,
                  std::span<const MPC::Word> exponent);

// The largest key file the writer makes has 413 bytes (two numbers of 200 digits); this leaves
// room for the blank lines the reader passes over, and keeps a huge file from being read at all.
inline constexpr std::size_t kMaxKeyFileSize = 4096;

enum class ReadResult {
  kRead,
  kMalformed,        // a fixed character differs, or the exponent is no key
  kModulusTooLong,   // the modulus has more than MPC::kMaxKeyDigits digits
  kExponentTooLong,  // so has the exponent
  kTooLarge,         // the file holds more than kMaxKeyFileSize bytes
  kReadFailed,       // a read failed, or went on past the end of the file
};

// Reads the modulus and the exponent from the open file, at its start, up to the first fault. An
// exponent without digits, of 0, of 1 or even is malformed: under 0 every block would be 1, under 1
// the data itself, and an even one has no inverse modulo any key's φ (p - 1 and q - 1 are even), so
// nothing could decrypt what it encrypts. A file longer than kMaxKeyFileSize (by its size, or by
// what it holds when it grows while it is read) is too large; the read past its last byte that
// ends the exponent of a file of exactly that size is no byte of it. The caller closes the file.
ReadResult ReadKeyFile(Shell::FileRecord& f, KeyNumber& modulus, KeyNumber& exponent);

}  // namespace KeyFile
