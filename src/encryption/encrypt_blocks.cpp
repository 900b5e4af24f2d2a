#include "encryption/encrypt_blocks.h"

#include <algorithm>
#include <cstddef>
#include <span>

#include "encryption/encrypt.h"
#include "encryption/key_file.h"
#include "encryption/power_pool.h"
#include "random/random_numbers.h"
#include "shell/processors.h"
#include "shell/text.h"

namespace Encrypt {

Encryption state;

namespace {

inline constexpr std::uint16_t kLengthPhase = 100;
inline constexpr std::uint16_t kDataPhase = 200;

// The name, its 0 and the length: the stream's head, a byte at a time.
std::uint8_t NextHeadByte() {
  const std::uint16_t phase = state.BlockPhase;
  if (phase < kLengthPhase) {
    const std::size_t length = Strings::TextLength(state.inputName);
    state.BlockPhase = phase == length ? kLengthPhase : static_cast<std::uint16_t>(phase + 1);
    return phase < length ? static_cast<std::uint8_t>(state.inputName[phase]) : 0;
  }
  const unsigned shift = 8 * (phase - kLengthPhase);
  state.BlockPhase = phase == kLengthPhase + 3 ? kDataPhase : static_cast<std::uint16_t>(phase + 1);
  return static_cast<std::uint8_t>(state.inputLength >> shift);
}

// The data positions of a block: the input's bytes, the 0 after them, then filler. False when a
// read failed; the caller decides when that stops the program. An input that does not hold
// exactly the length stored in front of its data (it changed while being read, or its size was not
// its length, as with /proc files) fails too: its decryption would lose data or add filler without
// a word.
bool FillData(std::span<char> out) {
  std::size_t at = 0;
  if (!state.EndOfInput) {
    const std::size_t wanted = std::min<std::size_t>(out.size(), state.inputLength - state.dataRead);
    std::size_t got = 0;
    FileSystem::FileGetBytes(state.inputFile, out.first(wanted), got);
    state.dataRead += static_cast<std::uint32_t>(got);
    if (got < wanted) return false;
    at = got;
    if (at == out.size()) return true;
    // The data's closing 0 goes where the read past the end meets it; a byte there means the
    // input is longer than its stated length.
    char beyond;
    FileSystem::FileGetBytes(state.inputFile, std::span(&beyond, 1), got);
    state.EndOfInput = true;
    if (!state.inputFile.atEnd) return false;
    out[at++] = 0;
  }
  for (; at < out.size(); ++at) out[at] = static_cast<char>(RandomNumbers::Random(256));
  return true;
}

}  // namespace

void WriteHeader() {
  FileSystem::FileRecord& out = state.outputFile;
  WriteFileString(out, CryptUtilities::kHeaderText);
  WriteFileString(out, CryptUtilities::kVersionText);
  WriteFileString(out, CryptUtilities::kKeyText);
  WriteFileString(out, state.keyName);
  WriteFileChar(out, CryptUtilities::kEndOfText);
}

bool TryFillBlock(CryptUtilities::KeyNumber& block) {
  CryptUtilities::BlockBytes bytes;
  const std::span<char> plain(bytes.data(), state.plainBlockSize);
  std::size_t i = 0;
  for (; i < plain.size() && state.BlockPhase < kDataPhase; ++i) {
    plain[i] = static_cast<char>(NextHeadByte());
  }
  if (i < plain.size() && !FillData(plain.subspan(i))) return false;
  CryptUtilities::BlockFromBytes(block, plain);
  return true;
}

void WriteBlock(const CryptUtilities::KeyNumber& block) {
  CryptUtilities::BlockBytes bytes;
  const std::span<char> cipher(bytes.data(), state.cipherBlockSize);
  CryptUtilities::BlockToBytes(cipher, block);
  FileSystem::FilePutBytes(state.outputFile, cipher);
  CryptUtilities::CheckFile(state.outputFile);
}

void EncryptBlocks() {
  const std::size_t processors = System::ProcessorCount();
  const std::uint64_t streamBytes =
      std::uint64_t{Strings::TextLength(state.inputName)} + 6 + state.inputLength;
  const std::uint64_t blocks = (streamBytes + state.plainBlockSize - 1) / state.plainBlockSize;
  if (processors > 1 && CryptUtilities::WorthWorkers(blocks, state.exponent, state.modulus)) {
    EncryptBlocksOnWorkers(processors);
  } else {
    EncryptBlocksOneThread();
  }
}

}  // namespace Encrypt
