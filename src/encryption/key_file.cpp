/*
 * Turns each result of KeyFile::ReadKeyFile into a return or a stop, so callers continue only with
 * a key that was read.
 */
#include "encryption/key_file.h"

#include "encryption/block_format.h"
#include "encryption/checked_file.h"
#include "keyfile/key_file.h"
#include "shell/line_io.h"
#include "shell/system.h"

namespace Encryption {

void ReadKeyFile(Shell::FileRecord& f, KeyNumber& modulus, KeyNumber& exponent) {
  switch (KeyFile::ReadKeyFile(f, modulus, exponent)) {
    case KeyFile::ReadResult::kRead:
      return;
    case KeyFile::ReadResult::kMalformed:
      // KeyFileError never returns, so a malformed file cannot fall through to the read failure's
      // message.
      KeyFileError();
    case KeyFile::ReadResult::kReadFailed:
      FileError();
  }
}

void CheckKeyModulus(const KeyNumber& modulus) {
  if (PlainBlockSize(modulus) != 0) return;
  Shell::WriteLine("Error: key modulus too small.");
  Shell::StopProgram(1);
}

void KeyFileError() {
  Shell::WriteLine("Error reading key file.");
  Shell::StopProgram(1);
}

}  // namespace Encryption
