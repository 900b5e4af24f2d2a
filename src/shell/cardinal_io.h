// Decimal number input and output on the console.
#pragma once

#include <array>
#include <cstdint>

namespace Shell {

// Reads a decimal number of at most 65535, echoing accepted digits. Enter, blank and Escape end
// it; the ending key is left to be read again by Shell::ConsoleGetChar. From a command-line word
// the number is the word's digits (the others are refused) and ends with the word, an empty one
// giving 0.
std::uint16_t ConsoleGetNumber();

// What a number's answer held when it came from a script, a command-line word or a standard input
// that is not a terminal, where nobody hears a refused key's bell.
struct NumberAnswer {
  bool scripted = false;
  bool digitsOnly = false;  // one digit or more and nothing else
  bool tooLarge = false;    // digits only, for a number past 65535
  // The answer as given (letters made capitals, as the editor makes them), in the form the screen
  // shows (Shell::MakeShowable), cut with "..." when long.
  std::array<char, 40> given{};
};

// As ConsoleGetNumber, except that an answer from a script is taken whole, the word or the line up
// to its Enter, blanks included; its characters are echoed as given, and answer says what it held,
// for the caller to refuse it. At a terminal the keys are edited and refused as they are typed.
std::uint16_t ConsoleGetNumber(NumberAnswer& answer);

// Writes value in decimal, right-aligned with blanks in a field of width characters.
void ConsolePutNumber(std::uint16_t value, std::uint16_t width);

}  // namespace Shell
