#include <cstddef>
#include <cstdint>

#include "encryption/decrypt_blocks.h"
#include "encryption/key_file.h"
#include "encryption/power_group.h"
#include "encryption/power_pool.h"
#include "shell/terminal.h"

namespace Decrypt {

namespace {

// Blocks are read ahead while the powers (a PowerPool's workers, or a PowerGroup on this thread)
// raise them, and unpacked with their + in order. Reading ahead stops at the first block that
// cannot be read, which counts only if the stream needs it, and, once the stream's length is
// known, at the last block it needs. False when a needed block could not be read: the blocks
// before it have been unpacked then.
template <typename Powers>
bool RunBlocks(Powers& powers) {
  std::uint64_t read = 0;
  std::uint64_t unpacked = 0;
  std::uint64_t needed = kUnknownBlocks;
  bool reading = true;
  do {
    while (reading && read < needed && !powers.Full()) {
      reading = ReadCipherBlock(powers.NextBase());
      if (!reading) break;
      powers.Submit();
      ++read;
    }
    powers.Flush();
    if (unpacked == read) return false;
    UnpackPlainBlock(powers.WaitOldest());
    powers.TakeOldest();
    ++unpacked;
    Terminal::ConsolePutChar('+');
    const std::uint64_t left = BlocksStillNeeded();
    if (left != kUnknownBlocks) needed = unpacked + left;
  } while (!state.EndOfData);
  return true;
}

void StartBlocks() {
  state.BlockPhase = 0;
  state.EndOfData = false;
  Terminal::ConsolePutText("Please wait...");
}

}  // namespace

void DecryptBlocksOneThread() { DecryptBlocksOnWorkers(0); }

void DecryptBlocksOnWorkers(std::size_t workers) {
  const bool complete =
      CryptUtilities::RunBlockLoop(state.exponent, state.modulus, workers, [](auto& powers) {
        StartBlocks();
        return RunBlocks(powers);
      });
  if (!complete) CryptUtilities::FileError();
}

}  // namespace Decrypt
