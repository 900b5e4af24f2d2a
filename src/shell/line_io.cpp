#include "shell/line_io.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cwchar>

#include "shell/cardinal_io.h"
#include "shell/console_output.h"
#include "shell/stop_reason.h"
#include "shell/system.h"
#include "shell/terminal.h"
#include "shell/text.h"

namespace Shell {

namespace {

// The longest UTF-8 sequence.
constexpr std::size_t kMaxSequence = 4;

struct Character {
  std::uint16_t bytes;
  int columns;
};

// The last character of the answer so far. With UTF-8 keys a character is its whole byte sequence,
// as wide on the screen as wcwidth says; a byte that starts no valid sequence is one character of
// one column, as everywhere else.
Character LastCharacter(std::span<const char> answer) {
  if (!Shell::ConsoleInputIsUtf8()) return {1, 1};
  std::size_t start = answer.size() - 1;
  while (start > 0 && answer.size() - start < kMaxSequence && Shell::IsUtf8Continuation(answer[start])) --start;
  const std::size_t length = answer.size() - start;
  std::mbstate_t state{};
  wchar_t wide = 0;
  if (length == 1 || std::mbrtowc(&wide, answer.data() + start, length, &state) != length) return {1, 1};
  const int width = wcwidth(wide);
  return {static_cast<std::uint16_t>(length), width < 0 ? 1 : width};
}

// Whether the byte c has room in the answer, with room bytes left. On a UTF-8 terminal the first
// byte of a character needs room for all of its bytes.
bool HasRoom(char c, std::size_t room) {
  return (Shell::ConsoleInputIsUtf8() ? Shell::Utf8SequenceLength(c) : 1) <= room;
}

}  // namespace

void WriteLine(std::span<const char> text) {
  Shell::ConsolePutText(text);
  Shell::ConsolePutLineEnd();
}

LineFit ReadLine(std::span<char> buffer) {
  LineFit fit;
  if (buffer.empty()) return fit;
  std::uint16_t i = 0;
  std::size_t refusing = 0;
  for (;;) {
    char c = Shell::ConsoleGetChar();
    const bool inWord = Shell::ConsoleCharSource() == Shell::CharSource::kWord;
    const auto code = static_cast<unsigned char>(c);
    if (c == Shell::kBackspace && !inWord) {
      // Whoever edits after a refusal has seen the answer full: from now on it is what the line
      // shows, and no longer a cut one.
      refusing = 0;
      fit.tooLong = false;
      if (i > 0) {
        const Character erased = LastCharacter(buffer.first(i));
        i = static_cast<std::uint16_t>(i - erased.bytes);
        Shell::ConsoleEraseBack(erased.columns, erased.bytes);
      }
      continue;
    }
    if (code <= ' ' && !inWord) {
      if (i < buffer.size()) buffer[i] = 0;
      return fit;
    }
    // The rest of a character whose first byte was refused goes with it, so that no part of a
    // character is kept; the refusal has been told already.
    if (refusing > 0 && Shell::IsUtf8Continuation(c)) {
      --refusing;
      continue;
    }
    refusing = 0;
    const bool controlCode = inWord && code < ' ';
    const bool roomless = !controlCode && !HasRoom(c, buffer.size() - i);
    if (controlCode || roomless) {
      fit.controlCode = fit.controlCode || controlCode;
      fit.tooLong = fit.tooLong || roomless;
      fit.fromWord = fit.fromWord || inWord;
      if (roomless && Shell::ConsoleInputIsUtf8()) refusing = Shell::Utf8SequenceLength(c) - 1;
      Shell::ConsoleRefuseKey();
      continue;
    }
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    buffer[i++] = c;
    if (c == Shell::kErase) {
      // Stored and echoed as it is: ConsolePutChar would turn it into an erase on the screen while
      // the answer keeps the character before it.
      Shell::ConsolePutText(std::span<const char>(&c, 1));
    } else {
      Shell::ConsolePutChar(c);
    }
  }
}

bool ReadName(std::span<char> buffer) {
  const LineFit fit = ReadLine(buffer);
  Shell::ConsolePutLineEnd();
  if (fit.Whole()) return true;
  if (fit.tooLong) {
    Shell::ConsolePutText("Name too long (at most ");
    Shell::ConsolePutNumber(static_cast<std::uint16_t>(buffer.size()), 1);
    // The answer holds bytes, as the files store the names: a letter beyond ASCII takes more.
    WriteLine(" bytes; a letter beyond ASCII takes two or more)");
    std::array<char, 96> reason{};
    std::snprintf(reason.data(), reason.size(),
                  "name too long (at most %zu bytes; a letter beyond ASCII takes two or more)",
                  buffer.size());
    AnswerRefused(reason.data());
  } else {
    WriteLine("Name holds a control character");
    AnswerRefused("name holds a control character");
  }
  return false;
}

void AnswerRefused(std::string_view reason) {
  Shell::SetStopReason(reason);
  AnswerRefused();
}

void AnswerRefused() {
  if (!Shell::ConsoleAnswerTyped()) Shell::StopProgram(1);
  Shell::ClearStopReason();
}

void AnswerRefusedTellingWhy() {
  if (!Shell::ConsoleAnswerTyped()) Shell::StopProgram(1);
  // The screen's message first: standard error shares the screen.
  Shell::FlushOutput();
  Shell::TellStopReason();
}

}  // namespace Shell
