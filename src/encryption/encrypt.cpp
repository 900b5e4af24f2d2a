#include "encryption/encrypt.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "encryption/block_format.h"
#include "encryption/block_loop.h"
#include "encryption/checked_file.h"
#include "encryption/dialogue.h"
#include "encryption/key.h"
#include "encryption/plain_stream.h"
#include "shell/interrupts.h"
#include "shell/line_io.h"
#include "shell/stop_reason.h"
#include "shell/terminal.h"
#include "shell/text.h"

namespace Encryption {

namespace {

// The plain stream carries the input's name as the disk spells it, so that decryption restores
// notes.txt for an answer NOTES.TXT. Only letter case differs, so the name keeps its length.
void TakeDiskSpelling(FileName& name, const Shell::FileRecord& f) {
  const std::string_view disk = f.DiskName();
  for (std::size_t i = 0; i < name.size() && name[i] != 0; ++i) name[i] = disk[i];
}

// The stream's 32-bit length field cannot describe a file of 4 GiB or more, so such a file is
// refused here rather than encrypted into something that decrypts short. Gives the input's length.
std::uint32_t OpenInputFile(FileName& name, Shell::FileRecord& input) {
  for (;;) {
    AskName("What file do you want to encrypt? ", name);
    // The reason a failure leaves is this open's own.
    Shell::ClearStopReason();
    errno = 0;
    if (Shell::FileOpenForReading(input, name) == Shell::Opened::kFailed) {
      CantOpen(name, errno);
      continue;
    }
    const std::optional<std::uint64_t> size = Shell::FileGetSize(input);
    CheckFile(size.has_value());
    if (*size <= 0xFFFF'FFFFu) {
      TakeDiskSpelling(name, input);
      return static_cast<std::uint32_t>(*size);
    }
    CheckFile(Shell::FileClose(input));
    Shell::ConsolePutText("File too large: ");
    Shell::WriteLine(name);
    // The reason names the file as the disk spells it, as every file's reason does.
    Shell::SetFileStopReason(input.DiskName(), EFBIG);
    Shell::AnswerRefused();
  }
}

// After an N to replacing an existing file the name is asked for again.
void OpenOutputFile(FileName& name, Shell::FileRecord& output) {
  std::array<char, 11> answer{};
  for (;;) {
    AskName("What file do you want to encrypt to? ", name);
    switch (OpenOutput(output, name, answer)) {
      case OutputOpening::kReady:
        return;
      case OutputOpening::kFailed:
        FileError();
      case OutputOpening::kDeclined:
        break;
    }
  }
}

}  // namespace

void EncryptFile() {
  Shell::ConsolePutText("Enter full file names, including extensions, ");
  Shell::WriteLine("for these questions.");
  FileName keyName{};
  Shell::FileRecord keyFile{};
  AskUntilOpen("What key file do you want to use for encryption? ", keyName, keyFile);
  const Key key = ReadKeyAndClose(keyFile);
  FileName inputName{};  // as typed; once the input is open, as the disk spells it
  Shell::FileRecord inputFile{};
  const std::uint32_t inputLength = OpenInputFile(inputName, inputFile);
  FileName outputName{};
  Shell::FileRecord outputFile{};
  OpenOutputFile(outputName, outputFile);
  WriteHeader(outputFile, keyName);
  PlainSource source(inputName, inputLength, inputFile);
  EncryptBlocks(key, source, outputFile, EncryptionWorkers(key, source));
  CloseInputAndOutput(inputFile, outputFile);
  Shell::WriteLine("Encrypt done");
  // A stop that came while the output took its name goes ahead now that the success is told.
  Shell::ReleaseStops();
}

}  // namespace Encryption
