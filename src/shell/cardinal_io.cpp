#include "shell/cardinal_io.h"

#include <array>

#include "shell/terminal.h"

namespace CardinalIO {

std::uint16_t ConsoleGetNumber() {
  std::uint32_t value = 0;
  // Digits typed, leading zeros included: what Backspace can take back.
  int digits = 0;
  for (;;) {
    const char c = Terminal::ConsoleGetChar();
    const Terminal::CharSource source = Terminal::ConsoleCharSource();
    // A command-line word is one answer: its end ends the number, digits or not, and nothing
    // inside it edits or ends the number.
    if (source == Terminal::CharSource::kWordEnd) {
      Terminal::ConsoleUngetChar(c);
      return static_cast<std::uint16_t>(value);
    }
    if (c >= '0' && c <= '9') {
      const std::uint32_t next = value * 10 + static_cast<std::uint32_t>(c - '0');
      if (next > 0xFFFF) {
        Terminal::ConsolePutChar(Terminal::kBell);
        continue;
      }
      value = next;
      ++digits;
      Terminal::ConsolePutChar(c);
    } else if (source == Terminal::CharSource::kWord) {
      Terminal::ConsoleRefuseKey();
    } else if (c == Terminal::kBackspace || c == Terminal::kErase) {
      if (digits > 0) {
        value /= 10;
        --digits;
        Terminal::ConsolePutChar(Terminal::kErase);
      }
    } else if (c == Terminal::kEscape || ((c == Terminal::kEndOfLine || c == ' ') && digits > 0)) {
      Terminal::ConsoleUngetChar(c);
      return static_cast<std::uint16_t>(value);
    } else {
      Terminal::ConsolePutChar(Terminal::kBell);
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
  for (std::size_t pad = count; pad < width; ++pad) Terminal::ConsolePutChar(' ');
  while (count > 0) Terminal::ConsolePutChar(digits[--count]);
}

}  // namespace CardinalIO
