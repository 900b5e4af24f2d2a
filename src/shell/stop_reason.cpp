#include "shell/stop_reason.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "shell/console_output.h"
#include "shell/write_all.h"

namespace Shell {

namespace {

std::array<char, kMaxStopReason> reason{};
std::size_t reasonLength = 0;

void Append(std::string_view text) {
  const std::size_t take = std::min(text.size(), reason.size() - reasonLength);
  std::copy_n(text.begin(), take, reason.begin() + static_cast<std::ptrdiff_t>(reasonLength));
  reasonLength += take;
}

// Whether standard error goes where standard output goes: both a terminal, or the same pipe or
// file.
bool SharedWithOutput(bool errorIsTerminal) {
  if (errorIsTerminal) return isatty(STDOUT_FILENO) != 0;
  struct stat error {};
  struct stat output {};
  return fstat(STDERR_FILENO, &error) == 0 && fstat(STDOUT_FILENO, &output) == 0 &&
         error.st_dev == output.st_dev && error.st_ino == output.st_ino;
}

}  // namespace

void SetStopReason(std::string_view text) {
  reasonLength = 0;
  Append(text);
}

void AppendStopReason(std::string_view text) { Append(text); }

void SetFileStopReason(std::string_view name, int error) {
  reasonLength = 0;
  Append(name);
  Append(": ");
  // strerror is not thread-safe; the reasons are set on the main thread alone.
  Append(std::strerror(error));
}

void ClearStopReason() { reasonLength = 0; }

std::string_view StopReason() { return {reason.data(), reasonLength}; }

void TellStopReason() {
  if (reasonLength == 0) return;
  constexpr std::string_view kProgram = "quorvanel: ";
  std::array<char, 2 + kProgram.size() + kMaxStopReason + 2> line{};
  char* at = line.data();
  // Where the line comes after the console's output (a terminal, or one pipe or file for both,
  // as `2>&1 | tee log` gives), one that the console left half written ("file error: aborting")
  // is ended first, so the reason has a line of its own.
  const bool screen = isatty(STDERR_FILENO) != 0;
  if (SharedWithOutput(screen) && !OutputEndsLine()) {
    *at++ = '\r';
    *at++ = '\n';
  }
  at = std::copy(kProgram.begin(), kProgram.end(), at);
  at = std::copy_n(reason.begin(), reasonLength, at);
  // A terminal in raw mode does not turn a line feed into a new line on its own.
  if (screen) *at++ = '\r';
  *at++ = '\n';
  reasonLength = 0;
  WriteWatched(STDERR_FILENO, line.data(), static_cast<std::size_t>(at - line.data()), -1,
               /*stopping=*/true);
}

}  // namespace Shell
