// Unsigned multi-precision integers on 16-bit words.
//
// Layout: an MPNumber is an array of 16-bit words, word 0 the least significant, with no sign, length
// or header; every word belongs to the value. Its capacity (the array's length) is fixed by whoever
// declares it and may differ between the arrays of one call.
//
// Rules shared by every operation here:
// - Outputs come first, inputs after. Inputs are taken by value: an output may be the very array
//   that is also an input (x := 10 * x, x := x DIV 100).
// - Output rule: an operation writes the result's words and zeroes every word above them, so the
//   output array holds exactly the result afterwards.
// - There are no error results. A violated precondition (a result that does not fit its array, a
//   negative difference, a zero divisor, a non-digit) halts the program through Shell::Halt.
// - Nothing allocates: working copies are fixed buffers on the stack.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace MPC {

using Word = std::uint16_t;

template <std::size_t N>
using MPNumber = std::array<Word, N>;

// Largest significant length an input may have; every capacity the program uses is below it.
inline constexpr std::size_t kMaxWords = 128;

void MPAssign(std::span<Word> dst, std::span<const Word> src);

// Negative, zero or positive as a < b, a = b or a > b; only the sign means anything.
std::int16_t MPCompare(std::span<const Word> a, std::span<const Word> b);

void MPAdd(std::span<Word> result, std::span<const Word> a, std::span<const Word> b);

// Halts when a < b, or when result has fewer words than a's significant length.
void MPSubtract(std::span<Word> result, std::span<const Word> a, std::span<const Word> b);

// Halts when both inputs are non-zero and result has fewer than la + lb words (la, lb the
// significant lengths), whatever the product's true length.
void MPMultiply(std::span<Word> result, std::span<const Word> a, std::span<const Word> b);

// quotient := a DIV b, remainder := a MOD b; two different arrays. Halts on a zero divisor and, for
// a divisor of two or more words not above a, when a's or b's array has no spare word above its
// significant length.
void MPDivide(std::span<Word> quotient, std::span<Word> remainder, std::span<const Word> a,
              std::span<const Word> b);

// Decimal digits of x, most significant first, then a 0 when there is room; halts when they do not
// fit s.
void MPToDecimal(std::span<char> s, std::span<const Word> x);

// Value of the digits in s up to its first 0 or its end; halts at any other character.
void MPFromDecimal(std::span<Word> x, std::span<const char> s);

}  // namespace MPC
