#include "encryption/decrypt.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <span>

#include "encryption/block_format.h"
#include "encryption/block_loop.h"
#include "encryption/checked_file.h"
#include "encryption/dialogue.h"
#include "encryption/key.h"
#include "encryption/plain_stream.h"
#include "encryption/received_name.h"
#include "shell/interrupts.h"
#include "shell/line_io.h"
#include "shell/stop_reason.h"
#include "shell/system.h"
#include "shell/terminal.h"
#include "shell/text.h"

namespace Encryption {

namespace {

using Answer = std::array<char, 5>;

constexpr Answer kAnswerNo = {'N', 'o', 0, 0, 0};

[[noreturn]] void NotEncrypted(const Shell::FileRecord& input) {
  Shell::ConsolePutText("Input file is not encrypted or wrong version");
  Shell::SetStopReason(input.DiskName());
  Shell::AppendStopReason(": not an encrypted file of this version");
  Shell::StopProgram(1);
}

// A byte of the header; a file that ends inside it stops the program with the file error.
void ReadHeaderChar(Shell::FileRecord& input, char& c) {
  if (Shell::FileGetByte(input, c)) return;
  // The file services say a read failed; where the file ended, this says where.
  if (input.AtEnd()) {
    Shell::SetStopReason(input.DiskName());
    Shell::AppendStopReason(": ends in the middle of its header");
  }
  FileError();
}

// Stops at the first byte that differs from the text.
void ExpectHeaderText(Shell::FileRecord& input, std::span<const char> text) {
  for (const char expected : text) {
    if (expected == 0) return;
    char c;
    ReadHeaderChar(input, c);
    if (c != expected) NotEncrypted(input);
  }
}

// A key name holding a control code (DEL included) cannot come from the encryptor, whose answers never hold one
// (a blank they may, from a command-line word); it would also be written to the terminal in the
// key question. The encryptor ends every name, even one of all 65 characters, with the byte 26.
// Gives the name of the key file that decrypts it.
FileName ReadEncryptedHeader(Shell::FileRecord& input) {
  ExpectHeaderText(input, kHeaderText);
  ExpectHeaderText(input, kVersionText);
  ExpectHeaderText(input, kKeyText);
  FileName keyName{};
  for (std::size_t i = 0; i <= keyName.size(); ++i) {
    char c;
    ReadHeaderChar(input, c);
    if (c == kEndOfText) {
      if (i < keyName.size()) keyName[i] = 0;
      break;
    }
    const auto code = static_cast<unsigned char>(c);
    if (i == keyName.size() || (code >= 1 && code < 32) || code == 127) NotEncrypted(input);
    keyName[i] = c;
  }
  // Turns the .KEY named in the header into the .KDY that decrypts it, in the current folder.
  ProposeReceivedName(keyName);
  const std::size_t length = Shell::TextLength(keyName);
  if (length >= 2) keyName[length - 2] = static_cast<char>(keyName[length - 2] ^ 1);
  return keyName;
}

// The proposed key file, or after an N or a failed open the one the user names.
void OpenKeyFile(FileName& keyName, Shell::FileRecord& keyFile) {
  Answer answer{};
  AskYesNo("Use ", keyName, " for decryption key? ", answer);
  for (;;) {
    if (answer[0] == 'N') {
      AskName("What key file do you want to use for decryption? ", keyName);
    }
    // The reason a failure leaves is this open's own.
    Shell::ClearStopReason();
    errno = 0;
    if (Shell::FileOpenForReading(keyFile, keyName) != Shell::Opened::kFailed) return;
    CantOpen(keyName, errno);
    answer = kAnswerNo;
  }
}

// The output dialogue, run from the middle of the block loop as soon as the stored name is
// complete. An existing file is replaced only after a Y; a name that cannot be created is said so
// and another asked for (an empty one, which names no file, without a word).
class OutputDialogue final : public NameReceiver {
 public:
  explicit OutputDialogue(Shell::FileRecord& output) : output_(output) {}

  void Receive(const FileName& storedName) override {
    Shell::ConsolePutLineEnd();
    FileName name = storedName;
    ProposeReceivedName(name);
    Answer answer{};
    AskYesNo("Use ", name, " for decrypted file? ", answer);
    for (;;) {
      if (answer[0] == 'N') AskName("What file do you want to decrypt to? ", name);
      // The proposal is made only below here, through no link; a typed name goes where it leads.
      const Shell::Place place = answer[0] == 'Y' ? Shell::Place::kBelowHere : Shell::Place::kAnywhere;
      const OutputOpening opening = OpenOutput(output_, name, answer, place);
      answer = kAnswerNo;
      if (opening == OutputOpening::kReady) break;
      if (opening != OutputOpening::kFailed) continue;
      if (name[0] == 0) {
        Shell::AnswerRefused("no file name to decrypt to");
      } else {
        CantCreate(name, 0);
      }
    }
    Shell::ConsolePutText("Please wait...");
  }

 private:
  Shell::FileRecord& output_;
};

}  // namespace

void DecryptFile() {
  Shell::ConsolePutText("Use full file names, including extensions, ");
  Shell::WriteLine("for these questions.");
  FileName inputName{};
  Shell::FileRecord inputFile{};
  AskUntilOpen("What file do you want to decrypt? ", inputName, inputFile);
  FileName keyName = ReadEncryptedHeader(inputFile);
  Shell::FileRecord keyFile{};
  OpenKeyFile(keyName, keyFile);
  const Key key = ReadKeyAndClose(keyFile);
  Shell::FileRecord outputFile{};
  OutputDialogue dialogue(outputFile);
  PlainSink sink(dialogue, outputFile);
  DecryptBlocks(key, inputFile, sink, DecryptionWorkers(key, inputFile));
  CloseInputAndOutput(inputFile, outputFile);
  Shell::WriteLine("Decrypt done");
  // A stop that came while the output took its name goes ahead now that the success is told.
  Shell::ReleaseStops();
}

}  // namespace Encryption
