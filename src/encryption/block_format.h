// The encrypted file format: a text header naming the key file, then cipher blocks of a size that
// follows from the modulus alone.
//
//   "Quorvanel File Version " "0.0" ",key-" <key file name> 0x1A <cipher blocks>
//
// A cipher block is m^e mod n in CipherBlockSize bytes, least significant first. The plaintext
// blocks, read in order, form the plain stream: the input name, 0, its 32-bit length (little
// endian), its bytes, 0, then random filler up to the end of the last block.
//
// Byte k of a block is the low half of word k / 2 when k is even and its high half when k is odd,
// so a block's value is the sum of byte k times 256^k.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "mpc/power_mod.h"
#include "shell/file_system.h"

namespace Encryption {

using MPC::KeyNumber;
using MPC::kKeyWords;

inline constexpr char kHeaderText[] = "Quorvanel File Version ";
inline constexpr char kVersionText[] = "0.0";
inline constexpr char kKeyText[] = ",key-";
inline constexpr char kEndOfText = 0x1A;

// Every name the dialogues take or store: a file name answer of 65 characters.
inline constexpr std::size_t kFileNameSize = 65;
using FileName = std::array<char, kFileNameSize>;

// Bytes of the modulus, less one: every plaintext block value is below the modulus. 0 for a
// modulus below 256, which therefore cannot carry a plain stream.
std::uint16_t PlainBlockSize(const KeyNumber& modulus);
// Bytes of the modulus: every cipher value fits.
std::uint16_t CipherBlockSize(const KeyNumber& modulus);

// Byte k of a block; storing one leaves the other half of its word as it was.
std::uint8_t BlockByte(const KeyNumber& block, std::size_t k);
void StoreBlockByte(KeyNumber& block, std::size_t k, std::uint8_t byte);

// A whole block's bytes at a time, for the block loops.
inline constexpr std::size_t kBlockBytes = 2 * kKeyWords;
using BlockBytes = std::array<char, kBlockBytes>;

// block := the number whose bytes, least significant first, are bytes (at most kBlockBytes);
// every byte beyond them 0.
void BlockFromBytes(KeyNumber& block, std::span<const char> bytes);

// The block's first bytes.size() bytes.
void BlockToBytes(std::span<char> bytes, const KeyNumber& block);

// The block loops' way to the bytes, without a copy of a block's bytes between the file's buffer
// and the number where the machine keeps a word's low byte first: a KeyNumber's memory then holds
// its bytes in the block's order. Elsewhere the bytes go through BlockFromBytes and BlockToBytes.

static_assert(sizeof(KeyNumber) == kBlockBytes);

// block := the number of `size` bytes that fill(std::span<char>) puts, every byte beyond them 0;
// fill's answer (false: the bytes are incomplete, and the block is not to be used).
template <typename Fill>
bool FillBlock(KeyNumber& block, std::size_t size, Fill&& fill) {
  if constexpr (std::endian::native == std::endian::little) {
    char* const bytes = reinterpret_cast<char*>(block.data());
    std::memset(bytes + size, 0, sizeof block - size);
    return fill(std::span<char>(bytes, size));
  } else {
    BlockBytes bytes;
    const std::span<char> part(bytes.data(), size);
    if (!fill(part)) return false;
    BlockFromBytes(block, part);
    return true;
  }
}

// use(std::span<const char>) with the block's first `size` bytes.
template <typename Use>
void UseBlockBytes(const KeyNumber& block, std::size_t size, Use&& use) {
  if constexpr (std::endian::native == std::endian::little) {
    use(std::span<const char>(reinterpret_cast<const char*>(block.data()), size));
  } else {
    BlockBytes bytes;
    const std::span<char> part(bytes.data(), size);
    BlockToBytes(part, block);
    use(std::span<const char>(part));
  }
}

// The header, naming the key file, to the output; stops on a failed write.
void WriteHeader(Shell::FileRecord& output, const FileName& keyName);

}  // namespace Encryption
