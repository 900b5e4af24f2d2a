#include "shell/line_io.h"

#include <cstddef>
#include <cstdint>
#include <cwchar>

#include "shell/terminal.h"

namespace CryptUtilities {

namespace {

// The longest UTF-8 sequence.
constexpr std::size_t kMaxSequence = 4;

struct Character {
  std::uint16_t bytes;
  int columns;
};

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The last character of the answer so far. With UTF-8 keys a character is its whole byte sequence,
// as wide on the screen as wcwidth says; a byte that starts no valid sequence is one character of
// one column, as everywhere else.
Character LastCharacter(std::span<const char> answer) {
  if (!Terminal::ConsoleInputIsUtf8()) return {1, 1};
  std::size_t start = answer.size() - 1;
  while (start > 0 && answer.size() - start < kMaxSequence && IsContinuationByte(answer[start])) --start;
  const std::size_t length = answer.size() - start;
  std::mbstate_t state{};
  wchar_t wide = 0;
  if (length == 1 || std::mbrtowc(&wide, answer.data() + start, length, &state) != length) return {1, 1};
  const int width = wcwidth(wide);
  return {static_cast<std::uint16_t>(length), width < 0 ? 1 : width};
}

// Back over the columns, blanks over them, and back again.
void EraseColumns(int columns) {
  for (int i = 0; i < columns; ++i) Terminal::ConsolePutChar(Terminal::kBackspace);
  for (int i = 0; i < columns; ++i) Terminal::ConsolePutChar(' ');
  for (int i = 0; i < columns; ++i) Terminal::ConsolePutChar(Terminal::kBackspace);
}

}  // namespace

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
        const Character erased = LastCharacter(buffer.first(i));
        i = static_cast<std::uint16_t>(i - erased.bytes);
        EraseColumns(erased.columns);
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
