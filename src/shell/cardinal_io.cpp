#include "shell/cardinal_io.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "shell/terminal.h"
#include "shell/text.h"

namespace Shell {

namespace {

constexpr std::uint32_t kLargest = 0xFFFF;
constexpr std::string_view kCut = "...";

// The whole answer of a script, its first character c already read; the key that ends it is left
// to be read again.
std::uint16_t TakeScriptedNumber(char c, NumberAnswer& answer) {
  std::uint32_t value = 0;
  std::size_t length = 0;
  bool cut = false;
  answer.digitsOnly = true;
  for (;; c = Shell::ConsoleGetChar()) {
    const Shell::CharSource source = Shell::ConsoleCharSource();
    if (source == Shell::CharSource::kWordEnd ||
        (source == Shell::CharSource::kTyped && c == Shell::kEndOfLine)) {
      Shell::ConsoleUngetChar(c);
      break;
    }
    if (c >= '0' && c <= '9') {
      value = std::min(value * 10 + static_cast<std::uint32_t>(c - '0'), kLargest + 1);
    } else {
      answer.digitsOnly = false;
    }
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (length + kCut.size() < answer.given.size() - 1) {
      answer.given[length++] = c;
    } else {
      cut = true;
    }
  }
  answer.digitsOnly = answer.digitsOnly && length > 0;
  answer.tooLarge = answer.digitsOnly && value > kLargest;
  const std::size_t shown = Shell::MakeShowable(answer.given, Shell::ConsoleScreenIsUtf8());
  if (cut)
    std::copy(kCut.begin(), kCut.end(), answer.given.begin() + static_cast<std::ptrdiff_t>(shown));
  Shell::ConsolePutText(answer.given);
  return static_cast<std::uint16_t>(std::min(value, kLargest));
}

std::uint16_t GetNumber(NumberAnswer* answer) {
  std::uint32_t value = 0;
  // Digits typed, leading zeros included: what Backspace can take back.
  int digits = 0;
  for (bool first = true;; first = false) {
    const char c = Shell::ConsoleGetChar();
    if (first && answer != nullptr && !Shell::ConsoleAnswerTyped()) {
      answer->scripted = true;
      return TakeScriptedNumber(c, *answer);
    }
    const Shell::CharSource source = Shell::ConsoleCharSource();
    // A command-line word is one answer: its end ends the number, digits or not, and nothing
    // inside it edits or ends the number.
    if (source == Shell::CharSource::kWordEnd) {
      Shell::ConsoleUngetChar(c);
      return static_cast<std::uint16_t>(value);
    }
    if (c >= '0' && c <= '9') {
      const std::uint32_t next = value * 10 + static_cast<std::uint32_t>(c - '0');
      if (next > kLargest) {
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

}  // namespace

std::uint16_t ConsoleGetNumber() { return GetNumber(nullptr); }

std::uint16_t ConsoleGetNumber(NumberAnswer& answer) {
  answer = {};
  return GetNumber(&answer);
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
