#include "genkeys/screens.h"

#include <cstddef>
#include <cstdint>

namespace GenKeys {

namespace {

using MPC::Word;

// The groups of the field sums run past the last word; those words count as 0.
Word WordAt(const PrimeNumber& n, std::size_t k) { return k < n.size() ? n[k] : Word{0}; }

}  // namespace

// 256 = 1 mod 255 = 3 * 5 * 17, so the byte sum keeps n's remainders by 3, 5 and 17.
bool DivisibleBy3Or5Or17(const PrimeNumber& n) {
  std::uint16_t r3 = 0;
  std::uint16_t r5 = 0;
  std::uint16_t r17 = 0;
  for (const Word w : n) {
    const auto t = static_cast<std::uint16_t>((w & 0xFF) + (w >> 8));
    r3 = static_cast<std::uint16_t>((r3 + t) % 3);
    r5 = static_cast<std::uint16_t>((r5 + t) % 5);
    r17 = static_cast<std::uint16_t>((r17 + t) % 17);
  }
  return r3 == 0 || r5 == 0 || r17 == 0;
}

// 4096 = 1 mod 4095 = 3 * 3 * 5 * 7 * 13: sums of 12-bit fields keep the remainders by 7 and 13.
bool DivisibleBy7Or13(const PrimeNumber& n) {
  std::uint16_t r7 = 0;
  std::uint16_t r13 = 0;
  for (std::size_t k = 0; k < n.size(); k += 3) {
    const Word w0 = WordAt(n, k);
    const Word w1 = WordAt(n, k + 1);
    const Word w2 = WordAt(n, k + 2);
    const auto t = static_cast<std::uint16_t>((w0 & 0xFFF) + ((w0 >> 12) | ((w1 & 0xFF) << 4)) +
                                              ((w1 >> 8) | ((w2 & 0xF) << 8)) + (w2 >> 4));
    r7 = static_cast<std::uint16_t>((r7 + t) % 7);
    r13 = static_cast<std::uint16_t>((r13 + t) % 13);
  }
  return r7 == 0 || r13 == 0;
}

// 1024 = 1 mod 1023 = 3 * 11 * 31: sums of 10-bit fields keep the remainders by 11 and 31.
bool DivisibleBy11Or31(const PrimeNumber& n) {
  std::uint16_t r11 = 0;
  std::uint16_t r31 = 0;
  for (std::size_t k = 0; k < n.size(); k += 5) {
    const Word w0 = WordAt(n, k);
    const Word w1 = WordAt(n, k + 1);
    const Word w2 = WordAt(n, k + 2);
    const Word w3 = WordAt(n, k + 3);
    const Word w4 = WordAt(n, k + 4);
    const auto t = static_cast<std::uint16_t>(
        (w0 & 0x3FF) + ((w0 >> 10) | ((w1 & 0xF) << 6)) + ((w1 >> 4) & 0x3FF) +
        ((w1 >> 14) | ((w2 & 0xFF) << 2)) + ((w2 >> 8) | ((w3 & 0x3) << 8)) +
        ((w3 >> 2) & 0x3FF) + ((w3 >> 12) | ((w4 & 0x3F) << 4)) + (w4 >> 6));
    r11 = static_cast<std::uint16_t>((r11 + t) % 11);
    r31 = static_cast<std::uint16_t>((r31 + t) % 31);
  }
  return r11 == 0 || r31 == 0;
}

}  // namespace GenKeys
