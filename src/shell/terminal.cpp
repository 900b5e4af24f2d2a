#include "shell/terminal.h"

#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "shell/console_output.h"
#include "shell/interrupts.h"
#include "shell/raw_mode.h"
#include "shell/system.h"

namespace Shell {

namespace {

constexpr char kBreak = 0x03;
// How long the rest of an escape sequence may take to follow its ESC; a lone Escape key sends
// nothing after it.
constexpr int kEscapeWaitMs = 50;
// On a terminal output also looks at the keyboard for a Ctrl-C, but not more often than this: a
// look is a poll(2), and progress may come many thousand times a second.
constexpr std::chrono::milliseconds kKeyboardLookInterval{10};
std::chrono::steady_clock::time_point nextKeyboardLook{};

// The command-line words, delivered straight from argv: the current word and the next character in
// it. nullptr once the closing Enter has been delivered.
char** queueWords = nullptr;
int queueCount = 0;
int queueWord = 0;
const char* queueNext = nullptr;
CharSource lastSource = CharSource::kTyped;

bool ungetPending = false;
char ungetChar = 0;
CharSource ungetSource = CharSource::kTyped;
bool endOfInputIsNormal = false;

// Bytes read from standard input but not yet delivered. A read takes whatever is there; output
// also reads ahead on a terminal, to see a Ctrl-C typed during a computation.
constexpr std::size_t kLookaheadSize = 4096;
std::array<unsigned char, kLookaheadSize> lookahead{};
std::size_t lookBegin = 0;
std::size_t lookEnd = 0;
bool inputEnded = false;

bool inputIsTerminal = false;
bool inputIsUtf8 = false;
int eraseCharacter = -1;
// The last byte delivered was a CR: an LF right after it belongs to the same Enter.
bool afterCarriageReturn = false;

void StopIfRequested() {
  if (StopRequested()) Shell::StopProgram(1);
}

// The user's locale, taken for the character type only when it is UTF-8; otherwise every byte
// stays a character of its own, as in the C locale.
bool TakeUtf8Locale() {
  if (std::setlocale(LC_CTYPE, "") == nullptr) return false;
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return true;
  std::setlocale(LC_CTYPE, "C");
  return false;
}

void QueueCommandLine(int argc, char** argv) {
  queueWords = argv;
  queueCount = argc;
  queueWord = 1;
  queueNext = argc > 1 ? argv[1] : nullptr;
}

// A blank after each word but the last, an Enter after the last: the keys that end an answer.
char QueueTake() {
  if (*queueNext != 0) {
    lastSource = CharSource::kWord;
    return *queueNext++;
  }
  lastSource = CharSource::kWordEnd;
  if (queueWord + 1 < queueCount) {
    queueNext = queueWords[++queueWord];
    return ' ';
  }
  queueNext = nullptr;
  return kEndOfLine;
}

bool LookaheadEmpty() { return lookBegin == lookEnd; }

void ScanForBreak(const unsigned char* bytes, std::size_t count) {
  if (std::memchr(bytes, kBreak, count) != nullptr) Shell::StopProgram(1);
}

// True when standard input has something (or its end) ready within timeoutMs (-1: no limit). A
// stop signal ends the wait, and the program. Held output is written out before any wait: the user
// must see the question before answering it.
bool InputReady(int timeoutMs) {
  if (timeoutMs != 0) FlushOutput();
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {StopSignalDescriptor(), POLLIN, 0}};
  const nfds_t count = fds[1].fd >= 0 ? 2 : 1;
  for (;;) {
    const int n = poll(fds, count, timeoutMs);
    StopIfRequested();
    if (n >= 0) return n > 0 && fds[0].revents != 0;
    if (errno != EINTR) return false;
  }
}

// One read(2) into the lookahead: whatever is there, or waits for at least one byte. The end of
// input (or a terminal that has gone away) is remembered, not acted on here.
void FillLookahead() {
  if (LookaheadEmpty()) {
    lookBegin = lookEnd = 0;
  } else if (lookEnd == kLookaheadSize) {
    std::memmove(lookahead.data(), lookahead.data() + lookBegin, lookEnd - lookBegin);
    lookEnd -= lookBegin;
    lookBegin = 0;
  }
  if (lookEnd == kLookaheadSize) return;
  for (;;) {
    InputReady(-1);  // waits for a key; a stop signal ends the wait and the program
    const ssize_t got = read(STDIN_FILENO, lookahead.data() + lookEnd, kLookaheadSize - lookEnd);
    if (got > 0) {
      // On a terminal Ctrl-C counts from the moment it is typed, not when its turn comes.
      if (inputIsTerminal) ScanForBreak(lookahead.data() + lookEnd, static_cast<std::size_t>(got));
      lookEnd += static_cast<std::size_t>(got);
      return;
    }
    if (got < 0 && errno == EINTR) {
      StopIfRequested();
      continue;
    }
    inputEnded = true;
    return;
  }
}

// Reads, without waiting, whatever standard input has ready. On a terminal this is how a Ctrl-C
// typed during a long computation is seen; once the lookahead is full, further keys are only
// looked at for a Ctrl-C.
void DrainPending() {
  for (int round = 0; round < 64 && !inputEnded && InputReady(0); ++round) {
    if (lookBegin > 0 || lookEnd < kLookaheadSize) {
      FillLookahead();
    } else if (inputIsTerminal) {
      std::array<unsigned char, 256> overflow{};
      const ssize_t got = read(STDIN_FILENO, overflow.data(), overflow.size());
      if (got > 0) ScanForBreak(overflow.data(), static_cast<std::size_t>(got));
    } else {
      return;
    }
  }
}

// The end of the input where the menu waits: every job the input asked for is done.
[[noreturn]] void EndOfInput() {
  if (!endOfInputIsNormal) Shell::StopProgram(1);
  ConsolePutLineEnd();
  Shell::ExitProgram();
}

// The next byte of standard input, waiting for it. Elsewhere than at the menu the end of the input
// stops the program as a Ctrl-C would: a script that runs out must not leave the program waiting
// or spinning.
unsigned char NextByte() {
  while (LookaheadEmpty()) {
    if (inputEnded) EndOfInput();
    FillLookahead();
  }
  return lookahead[lookBegin++];
}

// Hands back the byte NextByte just returned.
void PutBack() { --lookBegin; }

bool ByteFollowsSoon() {
  if (!LookaheadEmpty()) return true;
  if (inputEnded || !InputReady(kEscapeWaitMs)) return false;
  FillLookahead();
  return !LookaheadEmpty();
}

// After an ESC from the keyboard: a cursor or function key's whole sequence becomes one 0; a lone
// Escape stays 27, and a key typed after it stays pending.
char ReadEscapeSequence() {
  if (!ByteFollowsSoon()) return kEscape;
  unsigned char b = NextByte();
  if (b == 'O') {
    if (ByteFollowsSoon()) NextByte();
    return 0;
  }
  if (b != '[') {
    PutBack();
    return kEscape;
  }
  // Parameter and intermediate bytes (0x20 to 0x3F), then one final byte (0x40 to 0x7E). The
  // Linux console sends F1 to F5 as ESC [ [ and a letter.
  bool first = true;
  while (ByteFollowsSoon()) {
    b = NextByte();
    if (first && b == '[') {
      if (ByteFollowsSoon()) NextByte();
      return 0;
    }
    first = false;
    if (b >= 0x20 && b <= 0x3F) continue;
    if (b < 0x40 || b > 0x7E) PutBack();
    break;
  }
  return 0;
}

char ReadInputCharacter() {
  for (;;) {
    const unsigned char b = NextByte();
    if (b == '\n' && afterCarriageReturn) {
      afterCarriageReturn = false;
      continue;
    }
    afterCarriageReturn = b == '\r';
    if (b == '\r' || b == '\n') return kEndOfLine;
    if (!inputIsTerminal) return static_cast<char>(b);
    if (b == eraseCharacter) return kBackspace;
    if (b == static_cast<unsigned char>(kEscape)) return ReadEscapeSequence();
    return static_cast<char>(b);
  }
}

void BeforeOutput() {
  StopIfRequested();
  if (!inputIsTerminal) return;
  const auto now = std::chrono::steady_clock::now();
  if (now < nextKeyboardLook) return;
  nextKeyboardLook = now + kKeyboardLookInterval;
  DrainPending();
}

void Emit(const char* bytes, std::size_t count) { PutOutput(bytes, count); }

}  // namespace

void ConsoleInit(int argc, char** argv) {
  QueueCommandLine(argc, argv);
  lastSource = CharSource::kTyped;
  ungetPending = false;
  endOfInputIsNormal = false;
  lookBegin = lookEnd = 0;
  inputEnded = false;
  afterCarriageReturn = false;
  nextKeyboardLook = {};
  // Signals and the exit hook first, so that no stop can leave the terminal in raw mode.
  InstallSignalHandling();
  static bool hooked = false;
  if (!hooked) hooked = std::atexit(ConsoleRestore) == 0;
  inputIsTerminal = EnterRawMode(STDIN_FILENO);
  eraseCharacter = inputIsTerminal ? SavedEraseCharacter() : -1;
  inputIsUtf8 = inputIsTerminal && TakeUtf8Locale();
  HoldOutput();
}

void ConsoleRestore() {
  FlushOutput();
  LeaveRawMode();
}

char ConsoleGetChar() {
  StopIfRequested();
  char c = 0;
  if (ungetPending) {
    ungetPending = false;
    c = ungetChar;
    lastSource = ungetSource;
  } else if (queueNext != nullptr) {
    c = QueueTake();
  } else {
    c = ReadInputCharacter();
    lastSource = CharSource::kTyped;
  }
  // Ctrl-C is a key: the byte 3 inside a word is part of that word, not a stop.
  if (c == kBreak && lastSource == CharSource::kTyped) Shell::StopProgram(1);
  return c;
}

CharSource ConsoleCharSource() { return lastSource; }

void ConsoleUngetChar(char c) {
  ungetPending = true;
  ungetChar = c;
  ungetSource = lastSource;
}

void ConsoleRefuseKey() {
  if (inputIsTerminal && lastSource == CharSource::kTyped) ConsolePutChar(kBell);
}

void ConsoleEndOfInputIsNormal(bool normal) { endOfInputIsNormal = normal; }

bool ConsoleInputWaiting() {
  StopIfRequested();
  if (ungetPending || queueNext != nullptr) return true;
  DrainPending();
  if (afterCarriageReturn && !LookaheadEmpty() && lookahead[lookBegin] == '\n') {
    ++lookBegin;
    afterCarriageReturn = false;
  }
  // An ended input counts as waiting: the next read acts on it at once.
  return !LookaheadEmpty() || inputEnded;
}

bool ConsoleInputIsUtf8() { return inputIsUtf8; }

void ConsolePutChar(char c) {
  BeforeOutput();
  if (c == kEndOfLine) {
    Emit("\r\n", 2);
  } else if (c == kErase) {
    Emit("\b \b", 3);
  } else {
    Emit(&c, 1);
  }
}

void ConsoleProgress(std::size_t signs) {
  BeforeOutput();
  PutProgress(signs);
}

void ConsolePutText(std::span<const char> text) {
  BeforeOutput();
  const auto end = std::find(text.begin(), text.end(), '\0');
  Emit(text.data(), static_cast<std::size_t>(end - text.begin()));
}

void ConsolePutLineEnd() {
  BeforeOutput();
  Emit("\r\n", 2);
}

}  // namespace Shell
