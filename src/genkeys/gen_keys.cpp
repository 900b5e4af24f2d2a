#include "genkeys/gen_keys.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "keyfile/key_file.h"
#include "mpc/key_size.h"
#include "shell/cardinal_io.h"
#include "shell/file_system.h"
#include "shell/line_io.h"
#include "shell/system.h"
#include "shell/terminal.h"
#include "shell/text.h"

namespace GenKeys {

namespace {

using Shell::FileRecord;

constexpr std::uint16_t kMinDigits = 7;

std::uint16_t ReadKeyDigits() {
  for (;;) {
    Shell::ConsolePutText("How many digits for keys? (7 to ");
    Shell::ConsolePutNumber(MPC::kMaxKeyDigits, 1);
    Shell::ConsolePutText(") ");
    const std::uint16_t digits = Shell::ConsoleGetNumber();
    // The key that ended the number is still waiting.
    Shell::ConsoleGetChar();
    Shell::ConsolePutLineEnd();
    if (digits >= kMinDigits && digits <= MPC::kMaxKeyDigits) return digits;
    Shell::WriteLine("Number out of range.");
  }
}

void ShowNumber(std::span<const char> label, std::span<const MPC::Word> x) {
  std::array<char, MPC::kDigitTextSize> text{};
  Shell::ConsolePutText(label);
  MPC::MPToDecimal(text, x);
  Shell::WriteLine(text);
}

using KeyName = std::array<char, 9>;

// True when the file was newly created; an existing file is closed untouched.
bool CreateKeyFile(FileRecord& f, const KeyName& keyName, std::span<const char> extension,
                   bool ownerOnly) {
  std::array<char, 14> fileName{};
  Shell::TextJoin(keyName, extension, fileName);
  const Shell::Opened opened = Shell::FileOpen(f, fileName, true, ownerOnly);
  if (opened == Shell::Opened::kFailed) {
    Shell::ConsolePutText("Error: Can't open ");
    Shell::WriteLine(fileName);
    return false;
  }
  if (opened != Shell::Opened::kCreated) {
    Shell::ConsolePutText("Error: ");
    Shell::ConsolePutText(fileName);
    Shell::WriteLine(" exists.");
    Shell::FileClose(f);
    return false;
  }
  return true;
}

// Asks for names until both files are new. A file created in a failed attempt stays, empty; a
// name too long for the answer is a failed attempt that creates nothing.
void NameKeyFiles(FileRecord& keyFile, FileRecord& kdyFile) {
  for (;;) {
    Shell::WriteLine("Do not enter file extension here.");
    Shell::ConsolePutText("What is the name for this key? ");
    KeyName keyName{};
    if (!Shell::ReadName(keyName)) continue;
    const bool keyCreated = CreateKeyFile(keyFile, keyName, ".KEY", false);
    // The private exponent goes to a file only its owner can read.
    const bool kdyCreated = CreateKeyFile(kdyFile, keyName, ".KDY", true);
    if (keyCreated && kdyCreated) return;
    if (keyCreated) Shell::FileClose(keyFile);
    if (kdyCreated) Shell::FileClose(kdyFile);
  }
}

// Stops with "file write error: aborting" when a write or the close failed.
void CheckKeyWrite(bool done) {
  if (done) return;
  Shell::ConsolePutText("file write error: aborting");
  Shell::StopProgram(1);
}

}  // namespace

void GenerateKeys() {
  const std::uint16_t digits = ReadKeyDigits();
  PrimeNumber p{};
  PrimeNumber q{};
  FindPrime(p, static_cast<std::uint16_t>((digits - 1) / 2));
  ShowNumber("p = ", p);
  FindPrime(q, static_cast<std::uint16_t>((digits + 2) / 2));
  ShowNumber("q = ", q);
  KeyValue n{};
  KeyValue d{};
  KeyValue e{};
  MPC::MPMultiply(n, p, q);
  ShowNumber("n = ", n);
  ComputeKeyPair(p, q, n, d, e);
  ShowNumber("d = ", d);
  ShowNumber("e = ", e);
  FileRecord keyFile;
  FileRecord kdyFile;
  NameKeyFiles(keyFile, kdyFile);
  // The private key's file is closed first.
  CheckKeyWrite(KeyFile::WriteKeyFile(kdyFile, n, KeyFile::Exponent::kDecryption, d) &&
                Shell::FileClose(kdyFile));
  CheckKeyWrite(KeyFile::WriteKeyFile(keyFile, n, KeyFile::Exponent::kEncryption, e) &&
                Shell::FileClose(keyFile));
}

}  // namespace GenKeys
