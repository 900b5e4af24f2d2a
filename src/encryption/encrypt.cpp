#include "encryption/encrypt.h"

#include <cstddef>
#include <cstdint>
#include <span>

#include "encryption/block_format.h"
#include "encryption/dialogue.h"
#include "encryption/encrypt_blocks.h"
#include "encryption/key_file.h"
#include "shell/line_io.h"
#include "shell/terminal.h"

namespace Encrypt {

namespace {

using CryptUtilities::AskName;
using CryptUtilities::CantOpen;

void OpenKeyFile() {
  CryptUtilities::AskUntilOpen("What key file do you want to use for encryption? ", state.keyName,
                               state.keyFile);
}

void ReadKey() {
  CryptUtilities::ReadKeyAndClose(state.keyFile, state.modulus, state.exponent);
  state.plainBlockSize = CryptUtilities::PlainBlockSize(state.modulus);
  state.cipherBlockSize = CryptUtilities::CipherBlockSize(state.modulus);
}

// The plain stream carries the input's name as the disk spells it, so that decryption restores
// notes.txt for an answer NOTES.TXT. Only letter case differs, so the name keeps its length.
void TakeDiskSpelling(FileName& name, const FileSystem::FileRecord& f) {
  for (std::size_t i = 0; i < name.size() && name[i] != 0; ++i) name[i] = f.diskName[i];
}

// The stream's 32-bit length field cannot describe a file of 4 GiB or more, so such a file is
// refused here rather than encrypted into something that decrypts short.
void OpenInputFile() {
  for (;;) {
    AskName("What file do you want to encrypt? ", state.inputName);
    FileSystem::FileOpenForReading(state.inputFile, state.inputName);
    if (state.inputFile.result != 0) {
      CantOpen(state.inputName);
      continue;
    }
    std::uint16_t high;
    std::uint16_t low;
    FileSystem::FileGetSize(state.inputFile, high, low);
    CryptUtilities::CheckFile(state.inputFile);
    if (!state.inputFile.tooLarge) {
      state.inputLength = (std::uint32_t{high} << 16) | low;
      TakeDiskSpelling(state.inputName, state.inputFile);
      return;
    }
    FileSystem::FileClose(state.inputFile);
    CryptUtilities::CheckFile(state.inputFile);
    Terminal::ConsolePutText("File too large: ");
    CryptUtilities::WriteLine(state.inputName);
  }
}

bool ReplaceExisting() {
  do {
    Terminal::ConsolePutText(state.outputName);
    Terminal::ConsolePutText(" exists, delete? (Y/N) ");
    CryptUtilities::ReadLine(state.answer);
    Terminal::ConsolePutLineEnd();
  } while (state.answer[0] != 'Y' && state.answer[0] != 'N');
  return state.answer[0] == 'Y';
}

// An existing file is replaced only after a Y, and stays as it is until the output is complete;
// after an N the name is asked for again.
void OpenOutputFile() {
  for (;;) {
    AskName("What file do you want to encrypt to? ", state.outputName);
    FileSystem::FileOpenOutput(state.outputFile, state.outputName);
    CryptUtilities::CheckFile(state.outputFile);
    if (state.outputFile.created) return;
    if (ReplaceExisting()) {
      CryptUtilities::ReplaceFile(state.outputFile);
      return;
    }
  }
}

}  // namespace

void EncryptFile() {
  Terminal::ConsolePutText("Enter full file names, including extensions, ");
  CryptUtilities::WriteLine("for these questions.");
  OpenKeyFile();
  ReadKey();
  OpenInputFile();
  OpenOutputFile();
  WriteHeader();
  EncryptBlocks();
  CryptUtilities::CloseInputAndOutput(state.inputFile, state.outputFile);
  CryptUtilities::WriteLine("Encrypt done");
}

void WriteFileChar(FileSystem::FileRecord& f, char byte) {
  FileSystem::FilePutByte(f, byte);
  CryptUtilities::CheckFile(f);
}

void WriteFileString(FileSystem::FileRecord& f, std::span<const char> text) {
  for (const char c : text) {
    if (c == 0) return;
    WriteFileChar(f, c);
  }
}

}  // namespace Encrypt
