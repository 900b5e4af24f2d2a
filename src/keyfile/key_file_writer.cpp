/*
 * Writes a key file front to back, each piece only if all before it went in, so a failure leaves a
 * partial file.
 */
#include <array>
#include <string_view>

#include "keyfile/key_file.h"
#include "mpc/key_size.h"

namespace KeyFile {

namespace {

constexpr char kEndOfText = 0x1A;

bool PutText(Shell::FileRecord& f, std::string_view text) {
  return Shell::FilePutBytes(f, std::span(text.data(), text.size()));
}

// "x = ", the number's digits, CR LF.
bool WriteLine(Shell::FileRecord& f, char letter, std::span<const MPC::Word> number) {
  std::array<char, MPC::kDigitTextSize> digits{};
  // PutText takes the length from the terminating 0, so the number may have at most 200 digits.
  MPC::MPToDecimal(digits, number);
  return Shell::FilePutByte(f, letter) && PutText(f, " = ") && PutText(f, digits.data()) &&
         PutText(f, "\r\n");
}

}  // namespace

bool WriteKeyFile(Shell::FileRecord& f, std::span<const MPC::Word> modulus, Exponent which,
                  std::span<const MPC::Word> exponent) {
  // The enumerator's value is itself the line's letter.
  return WriteLine(f, 'n', modulus) && WriteLine(f, static_cast<char>(which), exponent) &&
         Shell::FilePutByte(f, kEndOfText);
}

}  // namespace KeyFile
