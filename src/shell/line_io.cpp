#include "shell/line_io.h"

#include <cstdint>

#include "shell/terminal.h"

namespace CryptUtilities {

void WriteLine(std::span<const char> text) {
  Terminal::ConsolePutText(text);
  Terminal::ConsolePutLineEnd();
}

void ReadLine(std::span<char> buffer) {
  if (buffer.empty()) return;
  std::uint16_t i = 0;
  for (;;) {
    char c = Terminal::ConsoleGetChar();
    if (c == Terminal::kBackspace) {
      if (i > 0) {
        --i;
        Terminal::ConsolePutChar(Terminal::kBackspace);
        Terminal::ConsolePutChar(' ');
        Terminal::ConsolePutChar(Terminal::kBackspace);
      }
      continue;
    }
    if (static_cast<unsigned char>(c) <= ' ') {
      buffer[i] = 0;
      return;
    }
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    buffer[i] = c;
    if (c == Terminal::kErase) {
      // Stored and echoed as it is: ConsolePutChar would turn it into an erase on the screen while
      // the answer keeps the character before it.
      Terminal::ConsolePutText(std::span<const char>(&c, 1));
    } else {
      Terminal::ConsolePutChar(c);
    }
    if (i == buffer.size() - 1) return;
    ++i;
  }
}

}  // namespace CryptUtilities
