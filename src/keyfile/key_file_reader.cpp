#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "keyfile/key_file.h"
#include "mpc/key_size.h"

namespace KeyFile {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One reading of a key file, a character at a time; every step gives false at the first fault,
// which stays in fault.
struct Reading {
  Shell::FileRecord& file;
  char current = 0;  // the last character read
  std::size_t read = 0;
  ReadResult fault = ReadResult::kRead;

  bool Fail(ReadResult why) {
    fault = why;
    return false;
  }

  bool Next() {
    if (!Shell::FileGetByte(file, current)) return Fail(ReadResult::kReadFailed);
    // The read past the end, which ends the digits at the end of a file, is no byte of the file.
    if (!file.AtEnd() && ++read > kMaxKeyFileSize) return Fail(ReadResult::kTooLarge);
    return true;
  }

  bool Expect(std::string_view text) {
    for (const char wanted : text) {
      if (!Next()) return false;
      if (current != wanted) return Fail(ReadResult::kMalformed);
    }
    return true;
  }

  // Leaves the character that ended the digits in current; count is how many digits there were.
  bool Number(KeyNumber& number, std::size_t& count, ReadResult tooLong) {
    std::array<char, MPC::kDigitTextSize> digits{};
    count = 0;
    for (;;) {
      if (!Next()) return false;
      if (!IsDigit(current)) break;
      digits[count] = current;
      ++count;
      if (count > MPC::kMaxKeyDigits) return Fail(tooLong);
    }
    digits[count] = 0;
    MPC::MPFromDecimal(number, digits);
    return true;
  }

  // The end of the file reads as a 0 here, so the read after it fails.
  bool SkipSeparators() {
    while (static_cast<unsigned char>(current) <= 32) {
      if (!Next()) return false;
    }
    return true;
  }

  bool ExponentLetter() {
    return current == 'e' || current == 'd' || Fail(ReadResult::kMalformed);
  }
};

}  // namespace

ReadResult ReadKeyFile(Shell::FileRecord& f, KeyNumber& modulus, KeyNumber& exponent) {
  const std::optional<std::uint64_t> size = Shell::FileGetSize(f);
  if (!size.has_value()) return ReadResult::kReadFailed;
  if (*size > kMaxKeyFileSize) return ReadResult::kTooLarge;
  Reading reading{f};
  std::size_t digits = 0;
  const bool read = reading.Expect("n = ") &&
                    reading.Number(modulus, digits, ReadResult::kModulusTooLong) &&
                    reading.SkipSeparators() && reading.ExponentLetter() && reading.Expect(" = ") &&
                    reading.Number(exponent, digits, ReadResult::kExponentTooLong);
  if (!read) return reading.fault;
  const bool even = (exponent[0] & 1) == 0;
  if (digits == 0 || even || MPC::MPCompare(exponent, MPC::MPTwo) < 0) return ReadResult::kMalformed;
  return ReadResult::kRead;
}

}  // namespace KeyFile
