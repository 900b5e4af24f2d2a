// Decimal number input and output on the console.
#pragma once

#include <cstdint>

namespace Shell {

// Reads a decimal number of at most 65535, echoing accepted digits. Enter, blank and Escape end
// it; the ending key is left to be read again by Shell::ConsoleGetChar. From a command-line word
// the number is the word's digits (the others are refused) and ends with the word, an empty one
// giving 0.
std::uint16_t ConsoleGetNumber();

// Writes value in decimal, right-aligned with blanks in a field of width characters.
void ConsolePutNumber(std::uint16_t value, std::uint16_t width);

}  // namespace Shell
