// The + of a block loop as a progress bar: on a terminal a job's signs fill the room left on the
// line once and never more, so that a long job leaves one line behind rather than thousands.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Shell {

class ProgressLine {
 public:
  // A sign per block, until Start says otherwise.
  ProgressLine() = default;

  // A job of `blocks` blocks whose signs have `room` columns. One that fits (or whose blocks are
  // not known, 0) gets a sign per block; a longer one gets sign k once ceil(k * blocks / room) of
  // its blocks are done, so that its last sign comes with its last block.
  void Start(std::uint64_t blocks, std::uint64_t room);

  // `done` more blocks done: how many signs are due for them.
  std::size_t Signs(std::size_t done);

 private:
  std::uint64_t blocks_ = 0;
  std::uint64_t room_ = 0;  // 0: a sign per block
  std::uint64_t done_ = 0;
  std::uint64_t shown_ = 0;
};

}  // namespace Shell
