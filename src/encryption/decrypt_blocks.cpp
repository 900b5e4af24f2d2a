#include "encryption/decrypt_blocks.h"

#include <algorithm>
#include <cstddef>
#include <span>

#include "encryption/key_file.h"
#include "encryption/power_pool.h"
#include "shell/line_io.h"
#include "shell/processors.h"
#include "shell/system.h"

namespace Decrypt {

Decryption state;

namespace {

inline constexpr std::uint16_t kNameOverflow = 65;
inline constexpr std::uint16_t kLengthPhase = 100;
inline constexpr std::uint16_t kDataPhase = 200;

// A stored name is shown on the terminal: a control code in it means the key was wrong, since the
// encryptor's answers can never hold one. The encryptor stores names of up to 65 characters, so a
// 66th byte that is not the name's closing 0 means a wrong key too.
void TakeNameByte(std::uint8_t byte) {
  const std::uint16_t phase = state.BlockPhase;
  if (byte == 0) {
    if (phase < state.outputName.size()) state.outputName[phase] = 0;
    state.openOutput();
    state.BlockPhase = kLengthPhase;
    return;
  }
  if (phase == kNameOverflow || byte <= 32) WrongKey();
  state.outputName[phase] = static_cast<char>(byte);
  state.BlockPhase = static_cast<std::uint16_t>(phase + 1);
}

void TakeHeadByte(std::uint8_t byte) {
  const std::uint16_t phase = state.BlockPhase;
  if (phase < kLengthPhase) {
    TakeNameByte(byte);
    return;
  }
  const unsigned shift = 8 * (phase - kLengthPhase);
  if (phase == kLengthPhase) state.remaining = 0;
  state.remaining |= std::uint32_t{byte} << shift;
  state.BlockPhase = phase == kLengthPhase + 3 ? kDataPhase : static_cast<std::uint16_t>(phase + 1);
}

// The data positions of a block: as many bytes as remain to be written; the byte after them (the
// encryptor's closing 0) ends the data, and the filler after it is passed over.
void TakeData(std::span<const char> bytes) {
  if (state.EndOfData) return;
  const std::size_t written = std::min<std::size_t>(bytes.size(), state.remaining);
  if (written > 0) {
    FileSystem::FilePutBytes(state.outputFile, bytes.first(written));
    CryptUtilities::CheckFile(state.outputFile);
  }
  state.remaining -= static_cast<std::uint32_t>(written);
  state.EndOfData = written < bytes.size();
}

}  // namespace

bool ReadCipherBlock(CryptUtilities::KeyNumber& block) {
  CryptUtilities::BlockBytes bytes;
  const std::span<char> cipher(bytes.data(), state.cipherBlockSize);
  std::size_t got = 0;
  FileSystem::FileGetBytes(state.inputFile, cipher, got);
  if (got < cipher.size()) return false;
  CryptUtilities::BlockFromBytes(block, cipher);
  return true;
}

void UnpackPlainBlock(const CryptUtilities::KeyNumber& block) {
  CryptUtilities::BlockBytes bytes;
  const std::span<char> plain(bytes.data(), state.plainBlockSize);
  CryptUtilities::BlockToBytes(plain, block);
  std::size_t i = 0;
  for (; i < plain.size() && state.BlockPhase < kDataPhase; ++i) {
    TakeHeadByte(static_cast<std::uint8_t>(plain[i]));
  }
  if (i < plain.size()) TakeData(plain.subspan(i));
}

void WrongKey() {
  CryptUtilities::WriteLine("Error: Probable wrong key");
  System::StopProgram(1);
}

std::uint64_t BlocksStillNeeded() {
  if (state.BlockPhase != kDataPhase || state.EndOfData) return kUnknownBlocks;
  // The data bytes left and the byte after them that ends the stream.
  const std::uint64_t bytes = std::uint64_t{state.remaining} + 1;
  return (bytes + state.plainBlockSize - 1) / state.plainBlockSize;
}

namespace {

// The blocks the input file can hold at most (its header counted as blocks too); a file whose
// length cannot be had counts as large.
std::uint64_t MostBlocks() {
  std::uint16_t high;
  std::uint16_t low;
  FileSystem::FileGetSize(state.inputFile, high, low);
  if (state.inputFile.result != 0 || state.inputFile.tooLarge) return kUnknownBlocks;
  return ((std::uint32_t{high} << 16) | low) / state.cipherBlockSize;
}

}  // namespace

void DecryptBlocks() {
  const std::size_t processors = System::ProcessorCount();
  if (processors > 1 && CryptUtilities::WorthWorkers(MostBlocks(), state.exponent, state.modulus)) {
    DecryptBlocksOnWorkers(processors);
  } else {
    DecryptBlocksOneThread();
  }
}

}  // namespace Decrypt
