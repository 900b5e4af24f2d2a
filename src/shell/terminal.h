// Console services: keyboard (or piped) input without echo, and screen output.
//
// Input comes first from the text queued from the command line, then from standard input. On a
// terminal the keyboard is read in raw mode; from a pipe or file the bytes are taken as they come.
// Either way Enter arrives as kEndOfLine and Backspace as kBackspace. Ctrl-C at a read, the end of
// piped input, SIGINT, SIGTERM and SIGHUP all end the program through System::StopProgram.
#pragma once

#include <span>

namespace Terminal {

inline constexpr char kEndOfLine = 0x1E;
inline constexpr char kBackspace = 0x08;
inline constexpr char kEscape = 0x1B;
inline constexpr char kBell = 0x07;
inline constexpr char kErase = 0x7F;

// Queues the words after the program's name (joined by single blanks, leading blanks dropped, one
// Enter after them), puts a terminal on standard input into raw mode and installs the signal
// handling. From then on output is gathered and written in few calls (console_output.h). Called
// once, first thing at start-up.
void ConsoleInit(int argc, char** argv);

// Writes out the output still held, then gives the terminal back its original settings. Safe to
// call more than once.
void ConsoleRestore();

// Next input character, without echo. A cursor or function key arrives as a single 0.
char ConsoleGetChar();

// Makes c the next character ConsoleGetChar returns (the number reader hands back the key that
// ended a number).
void ConsoleUngetChar(char c);

// True while queued or typed input is waiting; consumes nothing.
bool ConsoleInputWaiting();

// True when the keys come from a terminal whose locale is UTF-8: there one typed character may
// arrive as several bytes. Set up by ConsoleInit, which then also takes the locale's LC_CTYPE.
bool ConsoleInputIsUtf8();

// kEndOfLine is written as CR LF, kErase as backspace, blank, backspace.
void ConsolePutChar(char c);

// Writes the text up to its first 0 or its end; no line end.
void ConsolePutText(std::span<const char> text);

void ConsolePutLineEnd();

}  // namespace Terminal
