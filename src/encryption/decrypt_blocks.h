// The state of a decryption and its block loop, apart from the dialogue around it, so that a
// benchmark can run a whole file without the questions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "encryption/block_format.h"
#include "mpc/power_mod.h"
#include "shell/file_system.h"

namespace Decrypt {

using CryptUtilities::FileName;

struct Decryption {
  FileName inputName{};
  FileName keyName{};
  FileName outputName{};
  std::array<char, 5> answer{};
  FileSystem::FileRecord inputFile;
  FileSystem::FileRecord outputFile;
  FileSystem::FileRecord keyFile;
  // 0 to 64: where the next name byte goes; 65: 65 name bytes without a 0; 100 to 103: the next
  // length byte; 200: the data.
  std::uint16_t BlockPhase = 0;
  std::uint32_t remaining = 0;
  bool EndOfData = false;
  std::uint16_t plainBlockSize = 0;
  std::uint16_t cipherBlockSize = 0;
  CryptUtilities::KeyNumber cipherBlock{};
  CryptUtilities::KeyNumber plainBlock{};
  CryptUtilities::KeyNumber modulus{};
  CryptUtilities::KeyNumber exponent{};
  // Called once the stored name is complete in outputName; leaves outputFile open as a newly
  // created file. The dialogue asks the user here.
  void (*openOutput)() = nullptr;
};

// Set by the dialogue, advanced by the block loop.
extern Decryption state;

// The next cipherBlockSize bytes of the input file into the block. False when the file ended or a
// read failed before the block was complete: a truncated file is damaged, never decrypted with
// made-up bytes. The caller stops the program when it needs the block.
[[nodiscard]] bool ReadCipherBlock(CryptUtilities::KeyNumber& block);

// Passes the block's plainBlockSize bytes through the stream phases: the stored name (then
// openOutput), the length, and the data bytes written to the output file.
void UnpackPlainBlock(const CryptUtilities::KeyNumber& block);

// Blocks still to be unpacked up to the one that ends the data, once the stream's length field has
// been taken; kUnknownBlocks before.
inline constexpr std::uint64_t kUnknownBlocks = ~std::uint64_t{0};
std::uint64_t BlocksStillNeeded();

// "Error: Probable wrong key" and the stop.
[[noreturn]] void WrongKey();

// "Please wait...", then one block and one + at a time up to the block that ends the data.
// Expects the input file positioned at its first cipher block, the key, the sizes and openOutput.
// Runs on one worker per processor the program may use, unless the file is too short or the key
// too small to gain from them (CryptUtilities::WorthWorkers).
void DecryptBlocks();

// The same with every block on the calling thread, the powers of a few blocks at a time taken
// together (CryptUtilities::PowerGroup).
void DecryptBlocksOneThread();

// The same with the powers on the given number of worker threads, while this thread reads ahead
// and unpacks the blocks in order. Every file byte, console character, dialogue and stop is the
// one DecryptBlocksOneThread gives, in the same order: a block that cannot be read stops the
// program only when the stream needs it, after the blocks before it have been unpacked.
void DecryptBlocksOnWorkers(std::size_t workers);

}  // namespace Decrypt
