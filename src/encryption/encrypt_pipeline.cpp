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

void EncryptBlocksOneThread() {
  bool complete = false;
  {
    CryptUtilities::PowerKey key;
    CryptUtilities::PowerKeySetUp(key, state.exponent, state.modulus);
    CryptUtilities::PowerGroup group(key);
    StartBlocks();
    complete = RunBlocks(group);
  }
  if (!complete) CryptUtilities::FileError();
}

void EncryptBlocksOnWorkers(std::size_t workers) {
  bool complete = false;
  {
    CryptUtilities::PowerKey key;
    CryptUtilities::PowerKeySetUp(key, state.exponent, state.modulus);
    CryptUtilities::PowerPool pool(key, workers);
    if (pool.Workers() == 0) {
      EncryptBlocksOneThread();
      return;
    }
    StartBlocks();
    complete = RunBlocks(pool);
  }
  if (!complete) CryptUtilities::FileError();
}

}  // namespace Encrypt
