/*
 * Runs the questions that encryption and decryption put to the user, and turns the answers into
 * open files. Each question loops until it has a usable answer; a refused one goes through
 * AnswerRefused, which may stop the program instead of returning. Around an open the order
 * matters: the old stop reason and errno are cleared first, and KeepFailure records the new reason
 * before anything else is printed.
 */
#include "encryption/dialogue.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <string_view>

#include "encryption/checked_file.h"
#include "shell/line_io.h"
#include "shell/stop_reason.h"
#include "shell/terminal.h"
#include "shell/text.h"

namespace Encryption {

void AskName(std::span<const char> prompt, FileName& name) {
  do {
    Shell::ConsolePutText(prompt);
  } while (!Shell::ReadName(name));
}

namespace {

// The reason for a failed open or create: the file services' own, or, where they give none, the
// name and the system's error the failure left.
void KeepFailure(const FileName& name, int error) {
  if (!Shell::StopReason().empty()) return;
  const std::string_view text(name.data(), Shell::TextLength(name));
  // The callers set errno to 0 before the open, so a 0 here means that the failure left no system
  // error; ENOENT then stands in for it.
  Shell::SetFileStopReason(text, error != 0 ? error : ENOENT);
}

}  // namespace

void CantOpen(const FileName& name, int error) {
  KeepFailure(name, error);
  Shell::ConsolePutText("Can't open file ");
  Shell::WriteLine(name);
  Shell::AnswerRefused();
}

void CantCreate(const FileName& name, int error) {
  KeepFailure(name, error);
  Shell::ConsolePutText("Can't create file ");
  Shell::WriteLine(name);
  Shell::AnswerRefusedTellingWhy();
}

void AskUntilOpen(std::span<const char> prompt, FileName& name, Shell::FileRecord& f) {
  for (;;) {
    AskName(prompt, name);
    // The reason a failure leaves is this open's own.
    Shell::ClearStopReason();
    errno = 0;
    if (Shell::FileOpenForReading(f, name) != Shell::Opened::kFailed) return;
    CantOpen(name, errno);
  }
}

bool AskYesNo(std::span<const char> first, std::span<const char> name, std::span<const char> last,
              std::span<char> answer) {
  for (;;) {
    Shell::ConsolePutText(first);
    Shell::ConsolePutText(name);
    Shell::ConsolePutText(last);
    Shell::ReadLine(answer);
    Shell::ConsolePutLineEnd();
    if (answer[0] == 'Y' || answer[0] == 'N') return answer[0] == 'Y';
    std::array<char, 64> reason{};
    const std::string_view given(answer.data(), Shell::TextLength(answer));
    if (given.empty()) {
      Shell::AnswerRefused("an empty answer is neither Y nor N");
    } else {
      // The fixed words take 30 of the 63 usable characters, so up to 33 characters of the answer
      // fit and snprintf cuts the rest.
      std::snprintf(reason.data(), reason.size(), "the answer %.*s is neither Y nor N",
                    static_cast<int>(given.size()), given.data());
      Shell::AnswerRefused(reason.data());
    }
  }
}

OutputOpening OpenOutput(Shell::FileRecord& f, const FileName& name, std::span<char> answer,
                         Shell::Place place) {
  // The reason a failure leaves is this open's own.
  Shell::ClearStopReason();
  errno = 0;
  const Shell::Opened opened = Shell::FileOpenOutput(f, name, place);
  if (opened == Shell::Opened::kFailed) {
    // Kept while errno still belongs to this open; a caller can then pass 0 to CantCreate, since
    // KeepFailure leaves an existing reason alone.
    KeepFailure(name, errno);
    return OutputOpening::kFailed;
  }
  if (opened == Shell::Opened::kCreated) return OutputOpening::kReady;
  if (!AskYesNo("", name, " exists, delete? (Y/N) ", answer)) return OutputOpening::kDeclined;
  CheckFile(Shell::FileReplace(f));
  return OutputOpening::kReady;
}

void CloseInputAndOutput(Shell::FileRecord& input, Shell::FileRecord& output) {
  Shell::ConsolePutLineEnd();
  // A failed close of the input stops the program before the output is closed.
  CheckFile(Shell::FileClose(input));
  CheckFile(Shell::FileClose(output));
}

}  // namespace Encryption
