// The line editor and line output that every dialogue uses.
#pragma once

#include <span>

namespace CryptUtilities {

// Writes the text up to its first 0 (or its end), then a line end.
void WriteLine(std::span<const char> text);

// Reads one answer into buffer: echoed, a to z made capitals, Backspace erases the last character
// (on a UTF-8 terminal all of its bytes, and as many columns as it took). A blank or any control
// key ends it (not stored, not echoed, no line end); so does the buffer's last character. The
// answer ends with a 0 unless it fills the buffer.
void ReadLine(std::span<char> buffer);

}  // namespace CryptUtilities
