#include "encryption/decrypt.h"

#include <cstddef>
#include <cstdint>
#include <span>

#include "encryption/block_format.h"
#include "encryption/dialogue.h"
#include "encryption/decrypt_blocks.h"
#include "encryption/key_file.h"
#include "shell/line_io.h"
#include "shell/system.h"
#include "shell/terminal.h"
#include "shell/text.h"

namespace Decrypt {

namespace {

using CryptUtilities::AskName;
using CryptUtilities::CantOpen;

// Asks until the answer starts with Y or N; true for Y.
bool AskYesNo(std::span<const char> first, std::span<const char> name, std::span<const char> last) {
  do {
    Terminal::ConsolePutText(first);
    Terminal::ConsolePutText(name);
    Terminal::ConsolePutText(last);
    CryptUtilities::ReadLine(state.answer);
    Terminal::ConsolePutLineEnd();
  } while (state.answer[0] != 'Y' && state.answer[0] != 'N');
  return state.answer[0] == 'Y';
}

void SetAnswerNo() { state.answer = {'N', 'o', 0, 0, 0}; }

[[noreturn]] void NotEncrypted() {
  Terminal::ConsolePutText("Input file is not encrypted or wrong version");
  System::StopProgram(1);
}

void OpenInputFile() {
  CryptUtilities::AskUntilOpen("What file do you want to decrypt? ", state.inputName,
                               state.inputFile);
}

void OpenKeyFile() {
  AskYesNo("Use ", state.keyName, " for decryption key? ");
  for (;;) {
    if (state.answer[0] == 'N') {
      AskName("What key file do you want to use for decryption? ", state.keyName);
    }
    FileSystem::FileOpenForReading(state.keyFile, state.keyName);
    if (state.keyFile.result == 0) return;
    CantOpen(state.keyName);
    SetAnswerNo();
  }
}

void ReadKey() {
  CryptUtilities::ReadKeyAndClose(state.keyFile, state.modulus, state.exponent);
  state.plainBlockSize = CryptUtilities::PlainBlockSize(state.modulus);
  state.cipherBlockSize = CryptUtilities::CipherBlockSize(state.modulus);
}

// Runs in the middle of the block loop, as soon as the stored name is complete. An existing file
// is replaced only after a Y, and stays as it is until the output is complete; a failed open asks
// for another name.
void OutputDialogue() {
  Terminal::ConsolePutLineEnd();
  CryptUtilities::NameInCurrentFolder(state.outputName);
  AskYesNo("Use ", state.outputName, " for decrypted file? ");
  for (;;) {
    if (state.answer[0] == 'N') {
      AskName("What file do you want to decrypt to? ", state.outputName);
    }
    FileSystem::FileOpenOutput(state.outputFile, state.outputName);
    bool ready = state.outputFile.result == 0 && state.outputFile.created;
    if (state.outputFile.result == 0 && !state.outputFile.created &&
        AskYesNo("", state.outputName, " exists, delete? (Y/N) ")) {
      CryptUtilities::ReplaceFile(state.outputFile);
      ready = true;
    }
    SetAnswerNo();
    if (ready) break;
  }
  Terminal::ConsolePutText("Please wait...");
}

// Stops at the first byte that differs from the text.
void ExpectHeaderText(std::span<const char> text) {
  for (const char expected : text) {
    if (expected == 0) return;
    char c;
    CryptUtilities::ReadFileChar(state.inputFile, c);
    if (c != expected) NotEncrypted();
  }
}

// A key name holding a control code cannot come from the encryptor, whose answers never hold one
// (a blank they may, from a command-line word); it would also be written to the terminal in the
// key question. The encryptor ends every name, even one of all 65 characters, with the byte 26.
void ReadEncryptedHeader() {
  ExpectHeaderText(CryptUtilities::kHeaderText);
  ExpectHeaderText(CryptUtilities::kVersionText);
  ExpectHeaderText(CryptUtilities::kKeyText);
  for (std::size_t i = 0; i <= state.keyName.size(); ++i) {
    char c;
    CryptUtilities::ReadFileChar(state.inputFile, c);
    if (c == CryptUtilities::kEndOfText) {
      if (i < state.keyName.size()) state.keyName[i] = 0;
      break;
    }
    const auto code = static_cast<unsigned char>(c);
    if (i == state.keyName.size() || (code >= 1 && code < 32)) NotEncrypted();
    state.keyName[i] = c;
  }
  // Turns the .KEY named in the header into the .KDY that decrypts it, in the current folder.
  CryptUtilities::NameInCurrentFolder(state.keyName);
  const std::size_t length = Strings::TextLength(state.keyName);
  if (length >= 2) state.keyName[length - 2] = static_cast<char>(state.keyName[length - 2] ^ 1);
}

}  // namespace

void DecryptFile() {
  Terminal::ConsolePutText("Use full file names, including extensions, ");
  CryptUtilities::WriteLine("for these questions.");
  OpenInputFile();
  ReadEncryptedHeader();
  OpenKeyFile();
  ReadKey();
  state.openOutput = OutputDialogue;
  DecryptBlocks();
  CryptUtilities::CloseInputAndOutput(state.inputFile, state.outputFile);
  CryptUtilities::WriteLine("Decrypt done");
}

}  // namespace Decrypt
