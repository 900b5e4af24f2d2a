// Helpers private to the arithmetic module (and its tests).
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "mpc/mpc.h"

namespace MPC {

// Index of the highest non-zero word plus one; 0 for zero.
std::size_t SignificantWords(std::span<const Word> x);

// Zeroes words from..to inclusive; halts when to lies beyond x. Nothing when from > to.
void ClearWords(std::span<Word> x, std::size_t from, std::size_t to);

// An input taken by value. Only the significant words are copied, the rest of the copy is zero; the
// copy keeps the caller's capacity (capped one word past kMaxWords, which no capacity rule can tell
// apart from anything larger), so a rule that depends on the capacity sees the caller's array.
struct InputCopy {
  std::array<Word, kMaxWords + 1> buffer;
  std::size_t capacity;
  std::size_t significant;

  std::span<Word> Words() { return {buffer.data(), capacity}; }
  std::span<const Word> Words() const { return {buffer.data(), capacity}; }
};

// Halts when x has more than kMaxWords significant words.
InputCopy CopyOf(std::span<const Word> x);

// dst := the significant words of src, the rest of dst zeroed; halts when they do not fit.
void StoreResult(std::span<Word> dst, std::span<const Word> src);

}  // namespace MPC
