/*
 * Sizes blocks from the modulus, converts numbers to and from file bytes, and writes the text
 * header. The conversions shift and mask 16-bit words, so the bytes are the same whatever the
 * machine's byte order.
 */
#include "encryption/block_format.h"

#include <algorithm>

#include "encryption/checked_file.h"

namespace Encryption {

std::uint16_t PlainBlockSize(const KeyNumber& modulus) {
  // Stopping at word 0 keeps a zero modulus from running below the array; its size comes out 0.
  std::size_t top = kKeyWords - 1;
  while (top > 0 && modulus[top] == 0) --top;
  // With top 3, a word of 0x00C5 means a 7-byte modulus and gives 6; 0x1234 means 8 bytes and
  // gives 7.
  const std::size_t size = modulus[top] < 256 ? 2 * top : 2 * top + 1;
  return static_cast<std::uint16_t>(size);
}

std::uint16_t CipherBlockSize(const KeyNumber& modulus) {
  return static_cast<std::uint16_t>(PlainBlockSize(modulus) + 1);
}

std::uint8_t BlockByte(const KeyNumber& block, std::size_t k) {
  const MPC::Word word = block[k / 2];
  return static_cast<std::uint8_t>(k % 2 == 0 ? word & 0xFF : word >> 8);
}

void StoreBlockByte(KeyNumber& block, std::size_t k, std::uint8_t byte) {
  MPC::Word& word = block[k / 2];
  if (k % 2 == 0) {
    word = static_cast<MPC::Word>((word & 0xFF00) | byte);
  } else {
    word = static_cast<MPC::Word>((word & 0x00FF) | (byte << 8));
  }
}

void BlockFromBytes(KeyNumber& block, std::span<const char> bytes) {
  const std::size_t whole = bytes.size() / 2;
  for (std::size_t w = 0; w < whole; ++w) {
    const auto low = static_cast<std::uint8_t>(bytes[2 * w]);
    const auto high = static_cast<std::uint8_t>(bytes[2 * w + 1]);
    block[w] = static_cast<MPC::Word>(low | high << 8);
  }
  std::size_t w = whole;
  // The odd byte gets a zero high half: 01 02 03 gives 0x0201, 0x0003. Advancing w keeps the fill
  // from clearing it.
  if (bytes.size() % 2 != 0) block[w++] = static_cast<std::uint8_t>(bytes.back());
  std::fill(block.begin() + static_cast<std::ptrdiff_t>(w), block.end(), MPC::Word{0});
}

void BlockToBytes(std::span<char> bytes, const KeyNumber& block) {
  const std::size_t whole = bytes.size() / 2;
  for (std::size_t w = 0; w < whole; ++w) {
    bytes[2 * w] = static_cast<char>(block[w] & 0xFF);
    bytes[2 * w + 1] = static_cast<char>(block[w] >> 8);
  }
  if (bytes.size() % 2 != 0) bytes.back() = static_cast<char>(block[whole] & 0xFF);
}

void WriteHeader(Shell::FileRecord& output, const FileName& keyName) {
  // WriteFileString stops at the literal's closing 0, so the texts join without a gap.
  WriteFileString(output, kHeaderText);
  WriteFileString(output, kVersionText);
  WriteFileString(output, kKeyText);
  WriteFileString(output, keyName);
  WriteFileChar(output, kEndOfText);
}

}  // namespace Encryption
