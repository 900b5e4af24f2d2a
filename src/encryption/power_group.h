// The block loops' powers on the calling thread: blocks are handed in a group at a time and raised
// together, since under a small key a single power leaves the processor waiting on its products
// most of the time and PowerModBlocks lets it work on the other blocks meanwhile. (A PowerPool's
// workers take bytes instead, a chunk at a time.)
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "mpc/power_mod.h"

namespace Encryption {

using MPC::KeyNumber;
using MPC::PowerKey;

// Blocks raised in one PowerModBlocks call, by the calling thread and by each worker, on the scalar
// roads. A group is also what the loop fills or reads ahead of the block it writes or unpacks, so
// it stays short; the vector road's groups are longer (MPC::PowerBatchBlocks), since it gains
// little in short calls.
inline constexpr std::size_t kGroupBlocks = 8;

class PowerGroup {
 public:
  explicit PowerGroup(const PowerKey& key) : key_(key), capacity_(MPC::PowerBatchBlocks(key)) {}
  PowerGroup(const PowerGroup&) = delete;
  PowerGroup& operator=(const PowerGroup&) = delete;

  bool Empty() const { return count_ == 0; }
  // The blocks a group holds at most. It takes no more once it has been raised, until every one has
  // been taken back.
  std::size_t Capacity() const { return capacity_; }

  KeyNumber& NextBase() { return blocks_[count_]; }
  void Submit() { ++count_; }
  // Raises the group, however few blocks it holds.
  void Flush() {
    if (raised_ || count_ == 0) return;
    // In place: the bases are not needed again.
    PowerModBlocks(std::span(blocks_).first(count_), std::span(blocks_).first(count_), key_);
    raised_ = true;
  }

  const KeyNumber& WaitOldest() {
    Flush();
    return blocks_[taken_];
  }
  void TakeOldest() {
    if (++taken_ < count_) return;
    count_ = 0;
    taken_ = 0;
    raised_ = false;
  }

 private:
  const PowerKey& key_;
  std::size_t capacity_;
  std::size_t count_ = 0;
  std::size_t taken_ = 0;
  bool raised_ = false;
  std::array<KeyNumber, MPC::kMaxPowerBatchBlocks> blocks_;
};

}  // namespace Encryption
