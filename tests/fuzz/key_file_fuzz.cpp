// The key file reader on arbitrary bytes: it either stops the program with its message, or returns
// exactly the numbers a plain reading of the text gives.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "encryption/key_file.h"
#include "fuzz/fuzz_support.h"
#include "mpc/mpc.h"
#include "shell/file_system.h"

namespace {

struct Reading {
  std::string modulus;
  std::string exponent;
};

std::string WithoutLeadingZeros(const std::string& digits) {
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string::npos ? "0" : digits.substr(first);
}

// The accepted text, of at most 4 KiB: "n = ", up to 200 digits, any run of codes up to 32, e or d,
// " = ", 1 to 200 digits that make an odd number above 1, then anything. The end of the file reads
// once as a 0; reading on from there fails.
std::optional<Reading> Expected(const std::string& text) {
  if (text.size() > 4096) return std::nullopt;
  std::size_t at = 0;
  bool failed = false;
  auto next = [&]() -> unsigned char {
    if (at < text.size()) return static_cast<unsigned char>(text[at++]);
    if (at++ > text.size()) failed = true;
    return 0;
  };
  auto expect = [&](const char* fixed) {
    for (; *fixed != 0; ++fixed) {
      if (next() != static_cast<unsigned char>(*fixed) || failed) return false;
    }
    return true;
  };
  unsigned char c = 0;
  auto number = [&](std::string& digits) {
    for (;;) {
      c = next();
      if (failed) return false;
      if (c < '0' || c > '9') return true;
      digits += static_cast<char>(c);
      if (digits.size() > 200) return false;
    }
  };
  Reading reading;
  if (!expect("n = ") || !number(reading.modulus)) return std::nullopt;
  while (c <= 32) {
    c = next();
    if (failed) return std::nullopt;
  }
  if ((c != 'e' && c != 'd') || !expect(" = ") || !number(reading.exponent)) return std::nullopt;
  reading.modulus = WithoutLeadingZeros(reading.modulus);
  reading.exponent = WithoutLeadingZeros(reading.exponent);
  if (reading.exponent == "1" || (reading.exponent.back() - '0') % 2 == 0) return std::nullopt;
  return reading;
}

std::string Decimal(const Encryption::KeyNumber& x) {
  std::array<char, 256> text{};
  MPC::MPToDecimal(text, x);
  return text.data();
}

Shell::FileRecord keyFile;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzSupport::Setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  FuzzSupport::WriteBytes("K.KEY", text);
  if (Shell::FileOpenForReading(keyFile, "K.KEY") == Shell::Opened::kFailed) {
    FuzzSupport::Fail("key file does not open");
  }

  Encryption::KeyNumber modulus{};
  Encryption::KeyNumber exponent{};
  FuzzSupport::Stopped stop;
  const bool read = FuzzSupport::RunUntilStop(
      [&] { Encryption::ReadKeyFile(keyFile, modulus, exponent); }, stop);
  Shell::CloseAllFiles();

  const std::optional<Reading> expected = Expected(text);
  if (read != expected.has_value()) FuzzSupport::Fail(read ? "accepted a bad key file" : "refused a good key file");
  if (!read && stop.halt) FuzzSupport::Fail("halted instead of stopping");
  if (read && (Decimal(modulus) != expected->modulus || Decimal(exponent) != expected->exponent)) {
    FuzzSupport::Fail("numbers differ from the text");
  }
  return 0;
}
