#include "genkeys/gen_keys.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "keyfile/key_file.h"
#include "mpc/key_size.h"
#include "shell/cardinal_io.h"
#include "shell/file_system.h"
#include "shell/line_io.h"
#include "shell/stop_reason.h"
#include "shell/system.h"
#include "shell/terminal.h"
#include "shell/text.h"

namespace GenKeys {

namespace {

using Shell::FileRecord;

constexpr std::uint16_t kMinDigits = 7;

// A script's answer is its digits alone: a typo such as a letter O for a zero, a sign or a blank
// would otherwise leave some digits to make a key of another size, without a word.
std::uint16_t ReadKeyDigits() {
  for (;;) {
    Shell::ConsolePutText("How many digits for keys? (7 to ");
    Shell::ConsolePutNumber(MPC::kMaxKeyDigits, 1);
    Shell::ConsolePutText(") ");
    Shell::NumberAnswer answer;
    const std::uint16_t digits = Shell::ConsoleGetNumber(answer);
    // The key that ended the number is still waiting.
    Shell::ConsoleGetChar();
    Shell::ConsolePutLineEnd();
    std::array<char, 96> reason{};
    if (answer.scripted && !answer.digitsOnly) {
      if (answer.given[0] == 0) {
        Shell::AnswerRefused("an empty answer is not a number of digits");
      } else {
        std::snprintf(reason.data(), reason.size(), "%s: not a number of digits",
                      answer.given.data());
        Shell::AnswerRefused(reason.data());
      }
    }
    if (!answer.tooLarge && digits >= kMinDigits && digits <= MPC::kMaxKeyDigits) return digits;
    Shell::WriteLine("Number out of range.");
    if (answer.scripted) {
      std::snprintf(reason.data(), reason.size(), "%s digits for keys: out of range (7 to %u)",
                    answer.given.data(), unsigned{MPC::kMaxKeyDigits});
    } else {
      std::snprintf(reason.data(), reason.size(), "%u digits for keys: out of range (7 to %u)",
                    unsigned{digits}, unsigned{MPC::kMaxKeyDigits});
    }
    Shell::AnswerRefused(reason.data());
  }
}

void ShowNumber(std::span<const char> label, std::span<const MPC::Word> x) {
  std::array<char, MPC::kDigitTextSize> text{};
  Shell::ConsolePutText(label);
  MPC::MPToDecimal(text, x);
  Shell::WriteLine(text);
}

using KeyName = std::array<char, 9>;

using FileName = std::array<char, 14>;

// True when the file was newly created; an existing file is closed untouched. The reason for a
// failure is kept for a stop: the file services' own, or the system's error the open left.
bool CreateKeyFile(FileRecord& f, const FileName& fileName, bool ownerOnly) {
  // The reason a failure leaves is this open's own.
  Shell::ClearStopReason();
  errno = 0;
  const Shell::Opened opened = Shell::FileOpen(f, fileName, true, ownerOnly);
  const std::string_view name(fileName.data(), Shell::TextLength(fileName));
  if (opened == Shell::Opened::kFailed) {
    if (Shell::StopReason().empty()) Shell::SetFileStopReason(name, errno != 0 ? errno : ENOENT);
    Shell::ConsolePutText("Error: Can't open ");
    Shell::WriteLine(fileName);
    return false;
  }
  if (opened != Shell::Opened::kCreated) {
    Shell::ConsolePutText("Error: ");
    Shell::ConsolePutText(fileName);
    Shell::WriteLine(" exists.");
    Shell::FileClose(f);
    Shell::SetFileStopReason(name, EEXIST);
    return false;
  }
  return true;
}

// Asks for names until both files are new. At a terminal a file created in a failed attempt stays,
// empty, and the second file is tried even when the first failed; a name refused from a script
// stops the program at its first failure, and a file it created is removed again. A name too long
// for the answer is a failed attempt that creates nothing.
void NameKeyFiles(FileRecord& keyFile, FileRecord& kdyFile) {
  for (;;) {
    Shell::WriteLine("Do not enter file extension here.");
    Shell::ConsolePutText("What is the name for this key? ");
    KeyName keyName{};
    if (!Shell::ReadName(keyName)) continue;
    FileName keyFileName{};
    FileName kdyFileName{};
    Shell::TextJoin(keyName, ".KEY", keyFileName);
    Shell::TextJoin(keyName, ".KDY", kdyFileName);
    const bool keyCreated = CreateKeyFile(keyFile, keyFileName, false);
    if (!keyCreated) Shell::AnswerRefused();
    // The private exponent goes to a file only its owner can read.
    const bool kdyCreated = CreateKeyFile(kdyFile, kdyFileName, true);
    if (keyCreated && kdyCreated) return;
    if (keyCreated) {
      Shell::FileClose(keyFile);
      if (!Shell::ConsoleAnswerTyped()) Shell::FileRemove(keyFileName);
    }
    if (kdyCreated) Shell::FileClose(kdyFile);
    Shell::AnswerRefused();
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
