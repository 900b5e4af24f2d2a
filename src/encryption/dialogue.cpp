#include "encryption/dialogue.h"

#include "encryption/key_file.h"
#include "shell/line_io.h"
#include "shell/terminal.h"

namespace CryptUtilities {

void AskName(std::span<const char> prompt, FileName& name) {
  do {
    Terminal::ConsolePutText(prompt);
  } while (!ReadName(name));
}

void CantOpen(const FileName& name) {
  Terminal::ConsolePutText("Can't open file ");
  WriteLine(name);
}

void AskUntilOpen(std::span<const char> prompt, FileName& name, FileSystem::FileRecord& f) {
  for (;;) {
    AskName(prompt, name);
    FileSystem::FileOpen(f, name, false);
    if (f.result == 0) return;
    CantOpen(name);
  }
}

void ReadKeyAndClose(FileSystem::FileRecord& keyFile, KeyNumber& modulus, KeyNumber& exponent) {
  ReadKeyFile(keyFile, modulus, exponent);
  FileSystem::FileClose(keyFile);
  CheckFile(keyFile);
  CheckKeyModulus(modulus);
}

void RecreateFile(FileSystem::FileRecord& f) {
  FileSystem::FileRecreate(f);
  CheckFile(f);
}

void CloseInputAndOutput(FileSystem::FileRecord& input, FileSystem::FileRecord& output) {
  Terminal::ConsolePutLineEnd();
  FileSystem::FileClose(input);
  CheckFile(input);
  FileSystem::FileClose(output);
  CheckFile(output);
}

}  // namespace CryptUtilities
