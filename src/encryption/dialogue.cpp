#include "encryption/dialogue.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "encryption/checked_file.h"
#include "shell/line_io.h"
#include "shell/terminal.h"
#include "shell/text.h"

namespace Encryption {

void AskName(std::span<const char> prompt, FileName& name) {
  do {
    Shell::ConsolePutText(prompt);
  } while (!Shell::ReadName(name));
}

void CantOpen(const FileName& name) {
  Shell::ConsolePutText("Can't open file ");
  Shell::WriteLine(name);
}

void AskUntilOpen(std::span<const char> prompt, FileName& name, Shell::FileRecord& f) {
  for (;;) {
    AskName(prompt, name);
    if (Shell::FileOpenForReading(f, name) != Shell::Opened::kFailed) return;
    CantOpen(name);
  }
}

bool AskYesNo(std::span<const char> first, std::span<const char> name, std::span<const char> last,
              std::span<char> answer) {
  do {
    Shell::ConsolePutText(first);
    Shell::ConsolePutText(name);
    Shell::ConsolePutText(last);
    Shell::ReadLine(answer);
    Shell::ConsolePutLineEnd();
  } while (answer[0] != 'Y' && answer[0] != 'N');
  return answer[0] == 'Y';
}

OutputOpening OpenOutput(Shell::FileRecord& f, const FileName& name, std::span<char> answer,
                         Shell::Place place) {
  const Shell::Opened opened = Shell::FileOpenOutput(f, name, place);
  if (opened == Shell::Opened::kFailed) return OutputOpening::kFailed;
  if (opened == Shell::Opened::kCreated) return OutputOpening::kReady;
  if (!AskYesNo("", name, " exists, delete? (Y/N) ", answer)) return OutputOpening::kDeclined;
  CheckFile(Shell::FileReplace(f));
  return OutputOpening::kReady;
}

void CloseInputAndOutput(Shell::FileRecord& input, Shell::FileRecord& output) {
  Shell::ConsolePutLineEnd();
  CheckFile(Shell::FileClose(input));
  CheckFile(Shell::FileClose(output));
}

}  // namespace Encryption
