// The line editor and line output that every dialogue uses.
#pragma once

#include <span>
#include <string_view>

namespace Shell {

// Writes the text up to its first 0 (or its end), then a line end.
void WriteLine(std::span<const char> text);

// What became of the keys of one answer. An answer that had characters refused is only a part of
// what was typed.
struct LineFit {
  bool tooLong = false;      // characters were refused for want of room
  bool controlCode = false;  // a control code inside a command-line word was refused
  bool fromWord = false;     // refused characters came from a command-line word
  bool Whole() const { return !tooLong && !controlCode; }
};

// Reads one answer into buffer: echoed, a to z made capitals, Backspace erases the last character
// (on a UTF-8 terminal all of its bytes, and as many columns as it took). A blank or any control
// key ends it (not stored, not echoed, no line end); from a command-line word only the word's end
// does, and a blank in it is a character of the answer. The answer ends only there: a character
// that finds the buffer full (on a UTF-8 terminal, one whose bytes do not all fit) is refused,
// neither stored nor echoed, with a bell when it was typed at a terminal, and a control code
// inside a word is refused too; so no key of one answer is ever left for the next. A Backspace
// typed after a refusal takes it back: the answer is then what the line shows. The answer ends
// with a 0 unless it fills the buffer.
LineFit ReadLine(std::span<char> buffer);

// Reads a name into buffer with ReadLine, then ends the line. A name that had characters refused
// must not be used: "Name too long (at most N bytes; a letter beyond ASCII takes two or more)" (N
// the capacity; for a name that had only a control code refused, "Name holds a control
// character") follows as a line, and the result is false, for the caller to put its question
// again; or the program stops there (AnswerRefused), before anything is opened under the name.
bool ReadName(std::span<char> buffer);

// After an answer was refused and the message about it given. Only a person at a terminal is asked
// again: then the reason is cleared (the failure is dealt with) and the caller asks. An answer from
// a command-line word or from a standard input that is not a terminal stops the program with the
// reason, since every answer after it was written for a later question. The first form takes the
// reason as it stands (a failed open's, given by the file services).
void AnswerRefused();
void AnswerRefused(std::string_view reason);

// As AnswerRefused, except that a person at a terminal is told the reason too, on standard error,
// before the question comes again: for a name the system cannot create, whose message alone does
// not say why.
void AnswerRefusedTellingWhy();

}  // namespace Shell
