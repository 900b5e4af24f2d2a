// The representation's helpers and the linear operations: copy, compare, add, subtract.
#include "mpc/mpc.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "mpc/mpc_internal.h"
#include "shell/system.h"

namespace MPC {

void ClearWords(std::span<Word> x, std::size_t from, std::size_t to) {
  // An empty x has no last word: every upper index lies beyond it.
  if (x.empty() || to > x.size() - 1) Shell::Halt();
  if (from <= to) std::fill(x.begin() + from, x.begin() + to + 1, Word{0});
}

InputCopy CopyOf(std::span<const Word> x) {
  InputCopy copy;
  copy.significant = SignificantWords(x);
  if (copy.significant > kMaxWords) Shell::Halt();
  copy.capacity = std::min(x.size(), copy.buffer.size());
  std::copy_n(x.begin(), copy.significant, copy.buffer.begin());
  return copy;
}

std::span<Word> Widen(InputCopy& copy) {
  std::fill(copy.buffer.begin() + copy.significant, copy.buffer.begin() + copy.capacity, Word{0});
  return {copy.buffer.data(), copy.capacity};
}

void StoreResult(std::span<Word> dst, std::span<const Word> src) {
  const std::size_t n = SignificantWords(src);
  if (n > dst.size()) Shell::Halt();
  ClearWords(dst, n, dst.size() - 1);
  std::copy_n(src.begin(), n, dst.begin());
}

void MPAssign(std::span<Word> dst, std::span<const Word> src) {
  const InputCopy copy = CopyOf(src);
  StoreResult(dst, copy.Value());
}

std::int16_t MPCompare(std::span<const Word> a, std::span<const Word> b) {
  const std::size_t la = SignificantWords(a);
  const std::size_t lb = SignificantWords(b);
  if (la != lb) {
    // la - lb, held within 16 bits so that its sign survives arrays of any length.
    const auto difference = static_cast<std::ptrdiff_t>(la) - static_cast<std::ptrdiff_t>(lb);
    return static_cast<std::int16_t>(std::clamp<std::ptrdiff_t>(difference, -32767, 32767));
  }
  for (std::size_t i = la; i > 0; --i) {
    if (a[i - 1] != b[i - 1]) return a[i - 1] < b[i - 1] ? -1 : 1;
  }
  return 0;
}

namespace {

// Index i of result is about to be written: halts when the array has no word i.
void RequireWord(std::span<const Word> result, std::size_t i) {
  if (i >= result.size()) Shell::Halt();
}

}  // namespace

void MPAdd(std::span<Word> result, std::span<const Word> a, std::span<const Word> b) {
  const InputCopy x = CopyOf(a);
  const InputCopy y = CopyOf(b);
  const std::size_t la = x.significant;
  const std::size_t lb = y.significant;
  std::size_t i = 0;
  unsigned carry = 0;
  for (; i < la && i < lb; ++i) {
    RequireWord(result, i);
    const unsigned sum = unsigned{x.buffer[i]} + y.buffer[i] + carry;
    result[i] = static_cast<Word>(sum);
    carry = sum >> 16;
  }
  // Only one of the inputs has words left; its tail just takes the carry.
  const InputCopy& longer = la > lb ? x : y;
  for (; i < longer.significant; ++i) {
    RequireWord(result, i);
    const Word w = longer.buffer[i];
    if (carry != 0 && w == 0xFFFF) {
      result[i] = 0;
    } else {
      result[i] = static_cast<Word>(w + carry);
      carry = 0;
    }
  }
  if (carry != 0) {
    RequireWord(result, i);
    result[i] = 1;
    ++i;
  }
  ClearWords(result, i, result.size() - 1);
}

void MPSubtract(std::span<Word> result, std::span<const Word> a, std::span<const Word> b) {
  const InputCopy x = CopyOf(a);
  const InputCopy y = CopyOf(b);
  const std::size_t la = x.significant;
  const std::size_t lb = y.significant;
  if (la < lb) Shell::Halt();
  unsigned borrow = 0;
  for (std::size_t i = 0; i < lb; ++i) {
    RequireWord(result, i);
    const unsigned difference = unsigned{x.buffer[i]} - y.buffer[i] - borrow;
    result[i] = static_cast<Word>(difference);
    borrow = difference >> 31;
  }
  for (std::size_t i = lb; i < la; ++i) {
    RequireWord(result, i);
    const Word w = x.buffer[i];
    if (borrow != 0 && w == 0) {
      result[i] = 0xFFFF;
    } else {
      result[i] = static_cast<Word>(w - borrow);
      borrow = 0;
    }
  }
  if (borrow != 0) Shell::Halt();
  ClearWords(result, la, result.size() - 1);
}

}  // namespace MPC
