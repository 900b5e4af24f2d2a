// Console services: keyboard (or piped) input without echo, and screen output.
//
// Input comes first from the words queued from the command line, then from standard input. On a
// terminal the keyboard is read in raw mode, taken when a key is first wanted from it (so a run
// answered by words alone never touches the terminal); from a pipe or file the bytes are taken as
// they come. Either way Enter arrives as kEndOfLine and Backspace as kBackspace. Ctrl-C typed at a
// read, SIGINT, SIGTERM and SIGHUP end the program through Shell::StopProgram, their reason given
// (stop_reason.h); so does the end of the input, except where the menu waits
// (ConsoleEndOfInputIsNormal). The terminal's suspend key stops the program as SIGTSTP does; after
// it is continued, a question being answered is written again with the answer typed so far.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace Shell {

inline constexpr char kEndOfLine = 0x1E;
inline constexpr char kBackspace = 0x08;
inline constexpr char kEscape = 0x1B;
inline constexpr char kBell = 0x07;
inline constexpr char kErase = 0x7F;

// Queues the words after the program's name, each one answer (a blank after each word but the
// last, an Enter after the last; an empty word is an empty answer) and installs the signal
// handling. Without words, a terminal on standard input is put into raw mode at once. From then on output is gathered and
// written in few calls (console_output.h). Called once, first thing at start-up.
void ConsoleInit(int argc, char** argv);

// Writes out the output still held, then gives the terminal back its original settings. Safe to
// call more than once.
void ConsoleRestore();

// Next input character, without echo. A cursor or function key arrives as a single 0.
char ConsoleGetChar();

// Where the character ConsoleGetChar returned last came from. Inside a command-line word every
// character belongs to its answer, a blank or a control code included: only the word's end ends
// the answer.
enum class CharSource {
  kTyped,    // the keyboard or standard input
  kWord,     // a character of a command-line word
  kWordEnd,  // the end of a word: the blank or the Enter after it
};
CharSource ConsoleCharSource();

// Makes c the next character ConsoleGetChar returns, from the same source as the last one (the
// number reader hands back the key that ended a number).
void ConsoleUngetChar(char c);

// Says that a key was refused: a bell, when it was typed at a terminal; nothing otherwise.
void ConsoleRefuseKey();

// The character ConsoleGetChar returned last was typed at a terminal: the answer it belongs to
// came from a person who sees its question, not from a word or a script.
bool ConsoleAnswerTyped();

// While set, the end of the input (the words used up and standard input at its end) ends the
// program normally instead of stopping it: the line being answered is ended, then
// Shell::ExitProgram. The menu sets it while it waits for an answer.
void ConsoleEndOfInputIsNormal(bool normal);

// The end of the input stops the program, with the reason "the input ended in the middle of " and
// the job's name (G, E, D).
void ConsoleEndOfInputStops(std::string_view job);

// True while queued or typed input is waiting; consumes nothing.
bool ConsoleInputWaiting();

// True when the keys come from a terminal whose locale is UTF-8: there one typed character may
// arrive as several bytes. Set up by ConsoleInit, which then also takes the locale's LC_CTYPE.
bool ConsoleInputIsUtf8();

// True when the locale (LC_ALL, LC_CTYPE, LANG) is UTF-8: the screen then shows UTF-8 characters,
// and only those. Set up by ConsoleInit.
bool ConsoleScreenIsUtf8();

// kEndOfLine is written as CR LF, kErase as backspace, blank, backspace.
void ConsolePutChar(char c);

// A block loop of `blocks` blocks begins (0: not known). Where standard output is a terminal and
// the blocks are more than the room left on the line (its width, or 80 where it does not say,
// less the column where the job's first sign goes, taken at its first ConsoleProgress), the job's
// signs fill that room exactly once, the last with the last block (progress_line.h); its line
// then never wraps, however long the job. Elsewhere, and for a job that fits, a sign per block.
void ConsoleProgressJob(std::uint64_t blocks);

// `blocks` more blocks of the job done: their progress signs (+), written as that many
// ConsolePutChar('+') would, but without waiting for a slow screen: they are counted and go out
// as the screen takes them, in their place among the rest of the output (console_output.h).
void ConsoleProgress(std::size_t blocks);

// Writes the text up to its first 0 or its end; no line end.
void ConsolePutText(std::span<const char> text);

void ConsolePutLineEnd();

// Takes the last character of an answer's echo back: the cursor back over its columns, blanks over
// them and back again; it had `bytes` bytes.
void ConsoleEraseBack(int columns, std::size_t bytes);

}  // namespace Shell
