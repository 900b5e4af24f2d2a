/*
 * Builds a key from two numbers, or from an open key file whose modulus is checked before KeyOf
 * runs.
 */
#include "encryption/key.h"

#include "encryption/block_format.h"
#include "encryption/checked_file.h"
#include "encryption/key_file.h"

namespace Encryption {

Key KeyOf(const MPC::KeyNumber& modulus, const MPC::KeyNumber& exponent) {
  Key key;
  key.plainBlockSize = PlainBlockSize(modulus);
  key.cipherBlockSize = CipherBlockSize(modulus);
  MPC::PowerKeySetUp(key.power, exponent, modulus);
  return key;
}

Key ReadKeyAndClose(Shell::FileRecord& keyFile) {
  KeyNumber modulus{};
  KeyNumber exponent{};
  ReadKeyFile(keyFile, modulus, exponent);
  CheckFile(Shell::FileClose(keyFile));
  // The file is already closed here; its record only supplies the name for the stop reason.
  CheckKeyModulus(modulus, keyFile);
  return KeyOf(modulus, exponent);
}

}  // namespace Encryption
