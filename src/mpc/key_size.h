// Every capacity that follows from the size of the largest key: the numbers of encryption and
// decryption, the working values of key generation and the decimal texts, all derived from one
// maximum digit count.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "mpc/mpc.h"

namespace MPC {

// The longest key the program makes or reads, in decimal digits.
inline constexpr std::size_t kMaxKeyDigits = 200;

namespace KeySize {

// Bits of the largest number of `digits` decimal digits, 10^digits - 1: those of 10^digits, which
// is no power of two. Worked out on 32-bit words.
constexpr std::size_t BitsOfDigits(std::size_t digits) {
  std::array<std::uint32_t, 64> power{1};
  std::size_t used = 1;
  for (std::size_t d = 0; d < digits; ++d) {
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < used; ++i) {
      const std::uint64_t product = std::uint64_t{power[i]} * 10 + carry;
      power[i] = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) power[used++] = static_cast<std::uint32_t>(carry);
  }
  std::size_t bits = 32 * (used - 1);
  for (std::uint32_t top = power[used - 1]; top != 0; top >>= 1) ++bits;
  return bits;
}

constexpr std::size_t WordsOfBits(std::size_t bits) { return (bits + 15) / 16; }

}  // namespace KeySize

// Decimal text of a key's numbers: the digits and their terminating 0.
inline constexpr std::size_t kDigitTextSize = kMaxKeyDigits + 1;

// The longest modulus, of kMaxKeyDigits digits.
inline constexpr std::size_t kMaxModulusBits = KeySize::BitsOfDigits(kMaxKeyDigits);
inline constexpr std::size_t kMaxModulusWords = KeySize::WordsOfBits(kMaxModulusBits);

// The longer prime of a key of kMaxKeyDigits digits; the prime search walks up from a random
// number of that many digits and stays within these words.
inline constexpr std::size_t kMaxPrimeDigits = (kMaxKeyDigits + 2) / 2;
inline constexpr std::size_t kMaxPrimeWords =
    KeySize::WordsOfBits(KeySize::BitsOfDigits(kMaxPrimeDigits));

// The fixed-size numbers hold their longest value with two words to spare above it. KeyNumber is
// the type of PowerMod and of the blocks, moduli and exponents of encryption and decryption;
// PowerMod takes moduli of up to kKeyWords - 1 significant words, which leaves the spare word its
// division needs.
inline constexpr std::size_t kKeyWords = kMaxModulusWords + 2;
using KeyNumber = MPNumber<kKeyWords>;
// A prime candidate and the working values of the primality test.
inline constexpr std::size_t kPrimeWords = kMaxPrimeWords + 2;

// Products, with the spare word the division needs: of two factors below PowerMod's longest
// modulus, of two numbers below the longest prime (the primality test's squares), and of two
// values below the totient (key generation's values).
inline constexpr std::size_t kKeyProductWords = 2 * (kKeyWords - 1) + 1;
inline constexpr std::size_t kPrimeProductWords = 2 * kMaxPrimeWords + 1;
inline constexpr std::size_t kKeyValueWords = 2 * kMaxModulusWords + 1;

static_assert(kMaxModulusBits == 665 && kMaxModulusWords == 42);
static_assert(kMaxPrimeDigits == 101 && kMaxPrimeWords == 21);
static_assert(kKeyWords == 44 && kPrimeWords == 23 && kDigitTextSize == 201);
static_assert(kKeyProductWords == 87 && kPrimeProductWords == 43 && kKeyValueWords == 85);

}  // namespace MPC
