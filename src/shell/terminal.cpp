#include "shell/terminal.h"

#include <langinfo.h>
#include <poll.h>
#include <signal.h>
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
#include "shell/progress_line.h"
#include "shell/raw_mode.h"
#include "shell/stop_reason.h"
#include "shell/system.h"
#include "shell/text.h"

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
unsigned continuesLooked = 0;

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
// Why the end of the input stops the program where it is not normal.
constexpr std::size_t kJobReasonSize = 64;
std::array<char, kJobReasonSize> endOfInputReason{};
std::size_t endOfInputReasonLength = 0;

// Bytes read from standard input but not yet delivered. A read takes whatever is there; output
// also reads ahead on a terminal, to see a Ctrl-C typed during a computation.
constexpr std::size_t kLookaheadSize = 4096;
std::array<unsigned char, kLookaheadSize> lookahead{};
std::size_t lookBegin = 0;
std::size_t lookEnd = 0;
bool inputEnded = false;

bool inputIsTerminal = false;
// Raw mode is taken only when a key is first wanted from the terminal: a run whose words answer
// everything never touches it, and so runs in the background as any program does.
bool rawModeTaken = false;
bool inputIsUtf8 = false;
bool screenIsUtf8 = false;
int eraseCharacter = -1;
int suspendCharacter = -1;
// The last byte delivered was a CR: an LF right after it belongs to the same Enter.
bool afterCarriageReturn = false;
// Standard input has delivered a character of an answer that no ending key has followed yet: if
// the input ends now, that answer ends as if Enter had come.
bool answerOpen = false;
// An answer is being read from standard input, from its first key to the line end after it:
// after a stop its line is shown again.
bool readingAnswer = false;
// The continues (ContinueCount) the current screen line has been shown again for, or that came
// before it began.
unsigned continuesSeen = 0;

// The screen's current line (since the last line end), as written: the question and the answer's
// echo, so that both can be written again after the program is continued from a stop. A line too
// long for it is not kept.
constexpr std::size_t kShownLineSize = 1024;
std::array<char, kShownLineSize> shownLine{};
std::size_t shownLength = 0;
bool shownOverflow = false;

// The block loop's signs: a sign per block, or a bar on a terminal (ConsoleProgressJob). The room
// is taken at the job's first sign, where the line shows what comes before it.
ProgressLine progressLine;
std::uint64_t progressBlocks = 0;
bool progressRoomWanted = false;

void StopIfRequested() {
  if (StopRequested()) StopBySignal();
}

void Track(const char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const char c = bytes[i];
    if (c == '\n') {
      shownLength = 0;
      shownOverflow = false;
      readingAnswer = false;
      continuesSeen = ContinueCount();
    } else if (c == '\r' || c == kBell) {
      // The line end's CR, and a bell, which must not ring again.
    } else if (shownLength < shownLine.size()) {
      shownLine[shownLength++] = c;
    } else {
      shownOverflow = true;
    }
  }
}

// The columns left on the screen's line, from the cursor to the terminal's width; a UTF-8 letter
// takes one. A line longer than the terminal has wrapped, and its last row counts.
std::uint64_t RoomLeftOnLine() {
  constexpr int kUnknownWidth = 80;
  const int columns = TerminalColumns(STDOUT_FILENO);
  const std::uint64_t width = columns > 0 ? static_cast<std::uint64_t>(columns) : kUnknownWidth;
  const auto letters =
      std::count_if(shownLine.begin(), shownLine.begin() + static_cast<std::ptrdiff_t>(shownLength),
                    [](char c) { return !IsUtf8Continuation(c); });
  return width - static_cast<std::uint64_t>(letters) % width;
}

// After a stop and continue at a question: the question and what has been typed of the answer, on a
// new line, since whoever had the terminal meanwhile has written below them.
void ShowLineAgainAfterContinue() {
  const unsigned continues = ContinueCount();
  if (continues == continuesSeen) return;
  continuesSeen = continues;
  if (!readingAnswer) return;
  PutOutput("\r\n", 2);
  if (!shownOverflow) PutOutput(shownLine.data(), shownLength);
}

// Raw mode, the first time a key is wanted from the terminal. A program in the background that
// wants a key stops as every program does (SIGTTIN, sent to its process group as the terminal
// sends it) and goes on when it is brought to the foreground; only then does it set the terminal.
void TakeRawMode() {
  if (!inputIsTerminal || rawModeTaken) return;
  rawModeTaken = true;
  if (!InForeground(STDIN_FILENO)) {
    // The question first, so that whoever brings the program to the foreground sees it.
    FlushOutput();
    kill(0, SIGTTIN);
  }
  EnterRawMode(STDIN_FILENO);
  eraseCharacter = SavedEraseCharacter();
  suspendCharacter = SavedSuspendCharacter();
}

// The terminal's suspend key (Ctrl-Z) stops the program, as SIGTSTP from the terminal would: the
// user's settings back meanwhile, raw mode again after (interrupts.h). A read for an answer then
// shows its line again.
void Suspend() {
  kill(0, SIGTSTP);
  ShowLineAgainAfterContinue();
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

[[noreturn]] void StopByBreak() {
  Shell::SetStopReason("stopped by Ctrl-C");
  Shell::StopProgram(1);
}

// Keys just read from the terminal: Ctrl-C and the suspend key count from the moment they are
// typed, not when their turn comes. The suspend key is taken out; the count left is returned.
std::size_t ScanTypedKeys(unsigned char* bytes, std::size_t count) {
  if (std::memchr(bytes, kBreak, count) != nullptr) StopByBreak();
  if (suspendCharacter < 0) return count;
  const auto suspend = static_cast<unsigned char>(suspendCharacter);
  unsigned char* const end = bytes + count;
  unsigned char* const kept = std::remove(bytes, end, suspend);
  for (auto* at = kept; at != end; ++at) Suspend();
  return static_cast<std::size_t>(kept - bytes);
}

// True when standard input has something (or its end) ready within timeoutMs (-1: no limit). A
// stop signal ends the wait, and the program. Held output is written out before any wait: the user
// must see the question before answering it. A continue after a stop while an answer is read shows
// the answer's line again; the wait sees it however close to its start it comes.
bool InputReady(int timeoutMs) {
  if (timeoutMs != 0) FlushOutput();
  pollfd fds[3] = {{STDIN_FILENO, POLLIN, 0},
                   {StopSignalDescriptor(), POLLIN, 0},
                   {ContinueDescriptor(), POLLIN, 0}};
  for (;;) {
    const int n = poll(fds, 3, timeoutMs);
    StopIfRequested();
    if (fds[2].revents != 0) DrainContinues();
    ShowLineAgainAfterContinue();
    if (timeoutMs != 0) FlushOutput();
    if (n > 0 && fds[0].revents != 0) return true;
    // Interrupted, or woken by a continue alone: the wait goes on.
    const bool continuedOnly = n > 0 && fds[1].revents == 0 && fds[2].revents != 0;
    if (!continuedOnly && !(n < 0 && errno == EINTR)) return false;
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
      std::size_t kept = static_cast<std::size_t>(got);
      if (inputIsTerminal) kept = ScanTypedKeys(lookahead.data() + lookEnd, kept);
      lookEnd += kept;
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

// Reads, without waiting, whatever standard input has ready. On a terminal in raw mode this is how
// a Ctrl-C or Ctrl-Z typed during a long computation is seen; once the lookahead is full, further
// keys are only looked at for those. A terminal not yet in raw mode turns those keys into signals
// itself, and its keys wait there for their question.
void DrainPending() {
  if (inputIsTerminal && !rawModeTaken) return;
  for (int round = 0; round < 64 && !inputEnded && InputReady(0); ++round) {
    if (lookBegin > 0 || lookEnd < kLookaheadSize) {
      FillLookahead();
    } else if (inputIsTerminal) {
      std::array<unsigned char, 256> overflow{};
      const ssize_t got = read(STDIN_FILENO, overflow.data(), overflow.size());
      if (got > 0) ScanTypedKeys(overflow.data(), static_cast<std::size_t>(got));
    } else {
      return;
    }
  }
}

// The end of the input where the menu waits: every job the input asked for is done.
[[noreturn]] void EndOfInput() {
  if (!endOfInputIsNormal) {
    Shell::SetStopReason(endOfInputReasonLength > 0
                             ? std::string_view(endOfInputReason.data(), endOfInputReasonLength)
                             : std::string_view("the input ended in the middle of a job"));
    Shell::StopProgram(1);
  }
  ConsolePutLineEnd();
  Shell::ExitProgram();
}

// The next byte of standard input, waiting for it. An answer that the input ends in the middle of
// ends as if Enter had come. Elsewhere than at the menu the end of the input then stops the program
// as a Ctrl-C would: a script that runs out must not leave the program waiting or spinning.
unsigned char NextByte() {
  TakeRawMode();
  while (LookaheadEmpty()) {
    if (inputEnded) {
      if (answerOpen) {
        answerOpen = false;
        return '\n';
      }
      EndOfInput();
    }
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
    if (b != kBackspace) answerOpen = b > ' ';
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
  // After a continue at once: a Ctrl-C typed while the program was stopped counts now.
  const unsigned continues = ContinueCount();
  if (now < nextKeyboardLook && continues == continuesLooked) return;
  continuesLooked = continues;
  nextKeyboardLook = now + kKeyboardLookInterval;
  DrainPending();
}

// A screen that takes nothing (a terminal on hold, a pipe nobody reads) holds the output up until
// a stop comes; the stop is then acted on here, so that the job never goes on behind it.
void Put(const char* bytes, std::size_t count) {
  PutOutput(bytes, count);
  StopIfRequested();
}

void Emit(const char* bytes, std::size_t count) {
  Track(bytes, count);
  Put(bytes, count);
}

}  // namespace

void ConsoleInit(int argc, char** argv) {
  QueueCommandLine(argc, argv);
  lastSource = CharSource::kTyped;
  ungetPending = false;
  endOfInputIsNormal = false;
  lookBegin = lookEnd = 0;
  inputEnded = false;
  afterCarriageReturn = false;
  answerOpen = false;
  readingAnswer = false;
  shownLength = 0;
  shownOverflow = false;
  endOfInputReasonLength = 0;
  continuesSeen = ContinueCount();
  nextKeyboardLook = {};
  // Signals and the exit hook first, so that no stop can leave the terminal in raw mode.
  InstallSignalHandling();
  static bool hooked = false;
  if (!hooked) hooked = std::atexit(ConsoleRestore) == 0;
  LeaveRawMode();
  inputIsTerminal = IsTerminal(STDIN_FILENO);
  rawModeTaken = false;
  eraseCharacter = -1;
  suspendCharacter = -1;
  screenIsUtf8 = TakeUtf8Locale();
  inputIsUtf8 = inputIsTerminal && screenIsUtf8;
  // Without words every answer comes from the keyboard: raw mode at once, so that keys typed
  // during start-up are neither echoed by the terminal nor held back until an Enter.
  if (argc <= 1) TakeRawMode();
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
    readingAnswer = true;
    c = ReadInputCharacter();
    lastSource = CharSource::kTyped;
  }
  // Ctrl-C is a key: the byte 3 inside a word is part of that word, not a stop.
  if (c == kBreak && lastSource == CharSource::kTyped) StopByBreak();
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

bool ConsoleAnswerTyped() { return inputIsTerminal && lastSource == CharSource::kTyped; }

void ConsoleEndOfInputIsNormal(bool normal) { endOfInputIsNormal = normal; }

void ConsoleEndOfInputStops(std::string_view job) {
  endOfInputIsNormal = false;
  constexpr std::string_view kStart = "the input ended in the middle of ";
  const std::size_t take = std::min(job.size(), endOfInputReason.size() - kStart.size());
  std::copy(kStart.begin(), kStart.end(), endOfInputReason.begin());
  std::copy_n(job.begin(), take, endOfInputReason.begin() + kStart.size());
  endOfInputReasonLength = kStart.size() + take;
}

bool ConsoleInputWaiting() {
  StopIfRequested();
  if (ungetPending || queueNext != nullptr) return true;
  TakeRawMode();
  DrainPending();
  if (afterCarriageReturn && !LookaheadEmpty() && lookahead[lookBegin] == '\n') {
    ++lookBegin;
    afterCarriageReturn = false;
  }
  // An ended input counts as waiting: the next read acts on it at once.
  return !LookaheadEmpty() || inputEnded;
}

bool ConsoleInputIsUtf8() { return inputIsUtf8; }

bool ConsoleScreenIsUtf8() { return screenIsUtf8; }

void ConsolePutChar(char c) {
  BeforeOutput();
  if (c == kEndOfLine) {
    Emit("\r\n", 2);
  } else if (c == kErase) {
    Put("\b \b", 3);
    if (!shownOverflow && shownLength > 0) --shownLength;
  } else {
    Emit(&c, 1);
  }
}

void ConsoleProgressJob(std::uint64_t blocks) {
  progressLine = ProgressLine{};
  progressBlocks = blocks;
  progressRoomWanted = IsTerminal(STDOUT_FILENO);
}

void ConsoleProgress(std::size_t blocks) {
  BeforeOutput();
  if (progressRoomWanted) {
    progressRoomWanted = false;
    progressLine.Start(progressBlocks, RoomLeftOnLine());
  }
  PutProgress(progressLine.Signs(blocks));
}

void ConsolePutText(std::span<const char> text) {
  BeforeOutput();
  const auto end = std::find(text.begin(), text.end(), '\0');
  Emit(text.data(), static_cast<std::size_t>(end - text.begin()));
}

void ConsoleEraseBack(int columns, std::size_t bytes) {
  BeforeOutput();
  for (int i = 0; i < columns; ++i) Put("\b", 1);
  for (int i = 0; i < columns; ++i) Put(" ", 1);
  for (int i = 0; i < columns; ++i) Put("\b", 1);
  if (!shownOverflow) shownLength -= std::min(bytes, shownLength);
}

void ConsolePutLineEnd() {
  BeforeOutput();
  Emit("\r\n", 2);
}

}  // namespace Shell
