// The state of an encryption and its block loop, apart from the dialogue that fills it in, so that
// a benchmark can run a whole file without the questions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "encryption/block_format.h"
#include "mpc/power_mod.h"
#include "shell/file_system.h"

namespace Encrypt {

using CryptUtilities::FileName;

struct Encryption {
  FileName inputName{};  // as typed; once the input is open, as the disk spells it
  FileName outputName{};
  FileName keyName{};
  std::array<char, 11> answer{};
  FileSystem::FileRecord inputFile;
  FileSystem::FileRecord outputFile;
  FileSystem::FileRecord keyFile;
  // 0 to 99: the next name character; 100 to 103: the next length byte; 200: the data.
  std::uint16_t BlockPhase = 0;
  std::uint32_t inputLength = 0;
  std::uint32_t dataRead = 0;  // data bytes read so far; must come to inputLength exactly
  bool EndOfInput = false;
  std::uint16_t plainBlockSize = 0;
  std::uint16_t cipherBlockSize = 0;
  CryptUtilities::KeyNumber plainBlock{};
  CryptUtilities::KeyNumber cipherBlock{};
  CryptUtilities::KeyNumber modulus{};
  CryptUtilities::KeyNumber exponent{};
};

// Set by the dialogue, advanced by the block loop.
extern Encryption state;

// The header, naming keyName, to the output file.
void WriteHeader();

// The next plainBlockSize bytes of the plain stream; the filler after the data's closing 0 is
// drawn from the random generator, one number per byte, in stream order. False when a read of the
// input failed, the block then incomplete: the loop stops the program with "file error: aborting"
// once the blocks before it have been written.
[[nodiscard]] bool TryFillBlock(CryptUtilities::KeyNumber& block);

// The first cipherBlockSize bytes of the block to the output file.
void WriteBlock(const CryptUtilities::KeyNumber& block);

// "Please wait...", then one block and one + at a time up to the block in which the input ended.
// Expects the files open, the header written, the key, the sizes, the input name and length set.
// Runs on one worker per processor the program may use, unless the file is too short or the key
// too small to gain from them (CryptUtilities::WorthWorkers).
void EncryptBlocks();

// The same with every block on the calling thread, the powers of a few blocks at a time taken
// together (CryptUtilities::PowerGroup).
void EncryptBlocksOneThread();

// The same with the powers on the given number of worker threads, while this thread fills and
// writes the blocks in order. Every file byte, console character, random number and stop is the
// one EncryptBlocksOneThread gives, in the same order: a read that fails while a block is filled
// stops the program only after the blocks before it have been written.
void EncryptBlocksOnWorkers(std::size_t workers);

}  // namespace Encrypt
