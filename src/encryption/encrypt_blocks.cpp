#include "encryption/encrypt_blocks.h"

#include <cstddef>

#include "encryption/encrypt.h"
#include "encryption/key_file.h"
#include "encryption/power_pool.h"
#include "random/random_numbers.h"
#include "shell/processors.h"
#include "shell/terminal.h"
#include "shell/text.h"

namespace Encrypt {

Encryption state;

namespace {

inline constexpr std::uint16_t kLengthPhase = 100;
inline constexpr std::uint16_t kDataPhase = 200;

// False when the read failed; the caller decides when that stops the program. An input that does
// not hold exactly the length stored in front of its data (it changed while being read, or its
// size was not its length, as with /proc files) fails too: its decryption would lose data or add
// filler without a word.
bool NextDataByte(std::uint8_t& byte) {
  if (state.EndOfInput) {
    byte = static_cast<std::uint8_t>(RandomNumbers::Random(256));
    return true;
  }
  char read;
  FileSystem::FileGetByte(state.inputFile, read);
  // The first read past the end is no failure: it marks the data's closing 0.
  if (state.inputFile.atEnd) {
    state.EndOfInput = true;
    byte = 0;
    return state.dataRead == state.inputLength;
  }
  byte = static_cast<std::uint8_t>(read);
  if (state.dataRead == state.inputLength) return false;
  ++state.dataRead;
  return state.inputFile.result == 0;
}

bool NextStreamByte(std::uint8_t& byte) {
  const std::uint16_t phase = state.BlockPhase;
  if (phase < kLengthPhase) {
    const std::size_t length = Strings::TextLength(state.inputName);
    byte = phase < length ? static_cast<std::uint8_t>(state.inputName[phase]) : 0;
    state.BlockPhase = phase == length ? kLengthPhase : static_cast<std::uint16_t>(phase + 1);
    return true;
  }
  if (phase < kDataPhase) {
    const unsigned shift = 8 * (phase - kLengthPhase);
    state.BlockPhase =
        phase == kLengthPhase + 3 ? kDataPhase : static_cast<std::uint16_t>(phase + 1);
    byte = static_cast<std::uint8_t>(state.inputLength >> shift);
    return true;
  }
  return NextDataByte(byte);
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
  for (std::size_t w = state.plainBlockSize / 2; w < block.size(); ++w) block[w] = 0;
  for (std::size_t i = 0; i < state.plainBlockSize; ++i) {
    std::uint8_t byte;
    if (!NextStreamByte(byte)) return false;
    CryptUtilities::StoreBlockByte(block, i, byte);
  }
  return true;
}

void FillBlock(CryptUtilities::KeyNumber& block) {
  if (!TryFillBlock(block)) CryptUtilities::FileError();
}

void WriteBlock(const CryptUtilities::KeyNumber& block) {
  for (std::size_t i = 0; i < state.cipherBlockSize; ++i) {
    WriteFileChar(state.outputFile, static_cast<char>(CryptUtilities::BlockByte(block, i)));
  }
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

void EncryptBlocksOneThread() {
  state.BlockPhase = 0;
  state.EndOfInput = false;
  state.dataRead = 0;
  Terminal::ConsolePutText("Please wait...");
  do {
    FillBlock(state.plainBlock);
    CryptUtilities::PowerMod(state.cipherBlock, state.plainBlock, state.exponent, state.modulus);
    WriteBlock(state.cipherBlock);
    Terminal::ConsolePutChar('+');
  } while (!state.EndOfInput);
}

}  // namespace Encrypt
