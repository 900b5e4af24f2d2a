#include "shell/progress_line.h"

#include <algorithm>

namespace Shell {

void ProgressLine::Start(std::uint64_t blocks, std::uint64_t room) {
  blocks_ = blocks;
  room_ = blocks > room ? room : 0;
  done_ = 0;
  shown_ = 0;
}

std::size_t ProgressLine::Signs(std::size_t done) {
  if (room_ == 0) return done;
  // Blocks past the count the job was started with (a file that grew) bring no sign past the room.
  done_ = std::min(done_ + done, blocks_);
  // Sign k is due once done * room >= k * blocks. The product stays far below 2^64: a stream holds
  // at most 2^32 bytes, and a line a few thousand columns.
  const std::uint64_t due = done_ * room_ / blocks_;
  const std::uint64_t signs = due - shown_;
  shown_ = due;
  return static_cast<std::size_t>(signs);
}

}  // namespace Shell
