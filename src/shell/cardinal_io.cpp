#include "shell/cardinal_io.h"

#include <array>

#include "shell/terminal.h"

namespace Shell {

std::uint16_t ConsoleGetNumber() {
  std::uint32_t value = 0;
  // Digits typed, leading zeros included: what Backspace can take back.
  int digits = 0;
  for (;;) {
    const char c = Shell::ConsoleGetChar();
    const Shell::CharSource source = Shell::ConsoleCharSource();
    // A command-line word is one answer: its end ends the number, digits or not, and nothing
    // inside it edits or ends the number.
    if (source == Shell::CharSource::kWordEnd) {
      Shell::ConsoleUngetChar(c);
      return static_cast<std::uint16_t>(value);
    }
    if (c >= '0' && c <= '9') {
      const std::uint32_t next = value * 10 + static_cast<std::uint32_t>(c - '0');
      if (next > 0xFFFF) {
        Shell::ConsolePutChar(Shell::kBell);
        continue;
      }
      value = next;
      ++digits;
      Shell::ConsolePutChar(c);
    } else if (source == Shell::CharSource::kWord) {
      Shell::ConsoleRefuseKey();
    } else if (c == Shell::kBackspace || c == Shell::kErase) {
      if (digits > 0) {
        value /= 10;
        --digits;
        Shell::ConsolePutChar(Shell::kErase);
      }
    } else if (c == Shell::kEscape || ((c == Shell::kEndOfLine || c == ' ') && digits > 0)) {
      Shell::ConsoleUngetChar(c);
      return static_cast<std::uint16_t>(value);
    } else {
      Shell::ConsolePutChar(Shell::kBell);
    }
  }
}

void ConsolePutNumber(std::uint16_t value, std::uint16_t width) {
  std::array<char, 6> digits{};
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value = static_cast<std::uint16_t>(value / 10);
  } while (value != 0);
  for (std::size_t pad = count; pad < width; ++pad) Shell::ConsolePutChar(' ');
  while (count > 0) Shell::ConsolePutChar(digits[--count]);
}

}  // namespace Shell
