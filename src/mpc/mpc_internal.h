// Helpers private to the arithmetic module (and its tests).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "mpc/mpc.h"

namespace MPC {

// Index of the highest non-zero word plus one; 0 for zero. Inline, since the powers ask it of
// every block.
inline std::size_t SignificantWords(std::span<const Word> x) {
  std::size_t n = x.size();
  // Four words at a time while they are zero: the arrays above a value are mostly empty.
  while (n >= 4) {
    std::uint64_t block;
    std::memcpy(&block, &x[n - 4], sizeof block);
    if (block != 0) break;
    n -= 4;
  }
  while (n > 0 && x[n - 1] == 0) --n;
  return n;
}

// Index of the highest set bit plus one; 0 for zero.
inline std::size_t BitLength(std::span<const Word> x) {
  const std::size_t words = SignificantWords(x);
  return words == 0 ? 0 : 16 * (words - 1) + static_cast<std::size_t>(std::bit_width(x[words - 1]));
}

// Zeroes words from..to inclusive; halts when to lies beyond x. Nothing when from > to.
void ClearWords(std::span<Word> x, std::size_t from, std::size_t to);

// Room for any value an operation works on, and the spare word a scaled dividend may need.
using Scratch = std::array<Word, kMaxWords + 1>;

// An input taken by value: its significant words copied to the stack, so an output may be the very
// array that is also the input. The copy keeps the caller's capacity (capped at the buffer's size,
// which no capacity rule can tell apart from anything larger) for the operations that change their
// copy in place.
struct InputCopy {
  Scratch buffer;  // words 0 to significant - 1 hold the value; the rest is set only by Widen
  std::size_t significant;
  std::size_t capacity;

  std::span<const Word> Value() const { return {buffer.data(), significant}; }
};

// Halts when x has more than kMaxWords significant words.
InputCopy CopyOf(std::span<const Word> x);

// The copy as an array of the caller's capacity, every word above the value zero.
std::span<Word> Widen(InputCopy& copy);

// dst := the significant words of src, the rest of dst zeroed; halts when they do not fit.
void StoreResult(std::span<Word> dst, std::span<const Word> src);

}  // namespace MPC
