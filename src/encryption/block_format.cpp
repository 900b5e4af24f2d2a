#include "encryption/block_format.h"

namespace CryptUtilities {

std::uint16_t PlainBlockSize(const KeyNumber& modulus) {
  std::size_t top = kKeyWords - 1;
  while (top > 0 && modulus[top] == 0) --top;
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

}  // namespace CryptUtilities
