/*
 * Turns the outcome of parsing a key file into a plain return or a program stop. ReadKeyFile fills
 * both numbers, and CheckKeyModulus then judges the modulus by the block size it gives. Stop
 * reasons composed here begin with the file's name, set first, and the fault is appended to it.
 */
#include "encryption/key_file.h"

#include "encryption/block_format.h"
#include "encryption/checked_file.h"
#include "keyfile/key_file.h"
#include "mpc/key_size.h"
#include "shell/line_io.h"
#include "shell/stop_reason.h"
#include "shell/system.h"

namespace Encryption {

// The limits the reasons below name.
static_assert(MPC::kMaxKeyDigits == 200 && KeyFile::kMaxKeyFileSize == 4096);

void ReadKeyFile(Shell::FileRecord& f, KeyNumber& modulus, KeyNumber& exponent) {
  switch (KeyFile::ReadKeyFile(f, modulus, exponent)) {
    case KeyFile::ReadResult::kRead:
      return;
    case KeyFile::ReadResult::kMalformed:
      // KeyFileError never returns, so no case here falls into the next; without a second argument
      // it reports kNotAKeyFile.
      KeyFileError(f);
    case KeyFile::ReadResult::kModulusTooLong:
      KeyFileError(f, "its modulus has more than 200 digits");
    case KeyFile::ReadResult::kExponentTooLong:
      KeyFileError(f, "its exponent has more than 200 digits");
    case KeyFile::ReadResult::kTooLarge:
      KeyFileError(f, "more than 4096 bytes, too large for a key file");
    case KeyFile::ReadResult::kReadFailed:
      // A failed read has its reason from the file services; a file that ended too early says
      // where.
      if (f.AtEnd()) {
        Shell::SetStopReason(f.DiskName());
        Shell::AppendStopReason(": ends before its exponent");
      }
      FileError();
  }
}

void CheckKeyModulus(const KeyNumber& modulus, const Shell::FileRecord& f) {
  // A plain block size of 0 stands for a modulus below 256: 255 goes on to the stop, 256 returns
  // here.
  if (PlainBlockSize(modulus) != 0) return;
  Shell::WriteLine("Error: key modulus too small.");
  Shell::SetStopReason(f.DiskName());
  Shell::AppendStopReason(": key modulus below 256");
  Shell::StopProgram(1);
}

void KeyFileError(const Shell::FileRecord& f, std::string_view fault) {
  Shell::WriteLine("Error reading key file.");
  Shell::SetStopReason(f.DiskName());
  Shell::AppendStopReason(": ");
  Shell::AppendStopReason(fault);
  Shell::StopProgram(1);
}

}  // namespace Encryption
