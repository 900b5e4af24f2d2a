#include <cstddef>

#include "encryption/encrypt_blocks.h"
#include "encryption/key_file.h"
#include "encryption/power_group.h"
#include "encryption/power_pool.h"
#include "shell/terminal.h"

namespace Encrypt {

namespace {

// Blocks are filled ahead while the powers (a PowerPool's workers, or a PowerGroup on this thread)
// raise them; each is written, with its +, once it and every block before it are done. False when
// a block could not be filled: the blocks before it have been written then.
template <typename Powers>
bool RunBlocks(Powers& powers) {
  bool filling = true;
  bool filled = true;
  for (;;) {
    while (filling && !powers.Full()) {
      filled = TryFillBlock(powers.NextBase());
      if (!filled) break;
      powers.Submit();
      filling = !state.EndOfInput;
    }
    powers.Flush();
    filling = filling && filled;
    if (powers.Empty()) return filled;
    WriteBlock(powers.WaitOldest());
    powers.TakeOldest();
    Terminal::ConsolePutChar('+');
  }
}

void StartBlocks() {
  state.BlockPhase = 0;
  state.EndOfInput = false;
  state.dataRead = 0;
  Terminal::ConsolePutText("Please wait...");
}

}  // namespace

void EncryptBlocksOneThread() { EncryptBlocksOnWorkers(0); }

void EncryptBlocksOnWorkers(std::size_t workers) {
  const bool complete =
      CryptUtilities::RunBlockLoop(state.exponent, state.modulus, workers, [](auto& powers) {
        StartBlocks();
        return RunBlocks(powers);
      });
  if (!complete) CryptUtilities::FileError();
}

}  // namespace Encrypt
