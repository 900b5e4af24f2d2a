#include <cstddef>

#include "encryption/encrypt_blocks.h"
#include "encryption/key_file.h"
#include "encryption/power_pool.h"
#include "shell/terminal.h"

namespace Encrypt {

namespace {

// Blocks are filled ahead while the workers raise them; each is written, with its +, once it and
// every block before it are done. False when a block could not be filled: the blocks before it
// have been written then.
bool RunBlocks(CryptUtilities::PowerPool& pool) {
  bool filling = true;
  bool filled = true;
  for (;;) {
    while (filling && !pool.Full()) {
      filled = TryFillBlock(pool.NextBase());
      if (!filled) break;
      pool.Submit();
      filling = !state.EndOfInput;
    }
    pool.Flush();
    filling = filling && filled;
    if (pool.Empty()) return filled;
    WriteBlock(pool.WaitOldest());
    pool.TakeOldest();
    Terminal::ConsolePutChar('+');
  }
}

}  // namespace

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
    state.BlockPhase = 0;
    state.EndOfInput = false;
    state.dataRead = 0;
    Terminal::ConsolePutText("Please wait...");
    complete = RunBlocks(pool);
  }
  if (!complete) CryptUtilities::FileError();
}

}  // namespace Encrypt
