#include "encryption/key_file.h"

#include <array>
#include <cstddef>

#include "encryption/block_format.h"
#include "encryption/checked_file.h"
#include "mpc/key_size.h"
#include "shell/line_io.h"
#include "shell/system.h"

namespace Encryption {

namespace {

// Up to MPC::kMaxKeyDigits digits and their terminating 0.
std::array<char, MPC::kDigitTextSize> digits;
char current;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void Expect(FileSystem::FileRecord& f, char wanted) {
  ReadFileChar(f, current);
  if (current != wanted) KeyFileError();
}

// Leaves the character that ended the digits in current; gives how many digits there were.
std::size_t ReadNumber(FileSystem::FileRecord& f, KeyNumber& number) {
  std::size_t count = 0;
  for (;;) {
    ReadFileChar(f, current);
    if (!IsDigit(current)) break;
    digits[count] = current;
    ++count;
    if (count > MPC::kMaxKeyDigits) KeyFileError();
  }
  digits[count] = 0;
  MPC::MPFromDecimal(number, digits);
  return count;
}

}  // namespace

void ReadKeyFile(FileSystem::FileRecord& f, KeyNumber& modulus, KeyNumber& exponent) {
  Expect(f, 'n');
  Expect(f, ' ');
  Expect(f, '=');
  Expect(f, ' ');
  ReadNumber(f, modulus);
  // The end of the file reads as a 0 here, so the next read fails and stops the program.
  while (static_cast<unsigned char>(current) <= 32) ReadFileChar(f, current);
  if (current != 'e' && current != 'd') KeyFileError();
  Expect(f, ' ');
  Expect(f, '=');
  Expect(f, ' ');
  // Under an exponent of 0 every block would be 1, and under 1 the data itself: no key.
  if (ReadNumber(f, exponent) == 0 || MPC::MPCompare(exponent, MPC::MPTwo) < 0) KeyFileError();
}

void CheckKeyModulus(const KeyNumber& modulus) {
  if (PlainBlockSize(modulus) != 0) return;
  Terminal::WriteLine("Error: key modulus too small.");
  System::StopProgram(1);
}

void KeyFileError() {
  Terminal::WriteLine("Error reading key file.");
  System::StopProgram(1);
}

}  // namespace Encryption
