// Writing a whole buffer to a descriptor: the console, the termination notice and the files.
#pragma once

#include <cstddef>

namespace Shell {

// Writes every byte, retrying after a signal or a partial write. Returns false when the descriptor
// refuses the bytes (a closed pipe, a full disk); the bytes not yet written are then dropped.
bool WriteAll(int fd, const char* data, std::size_t size);

// How long a write that a stop has caught waits for a descriptor that takes nothing.
inline constexpr int kStopWaitMs = 100;

// For the screen, which may take nothing for a long time (a pipe that nobody reads, a terminal on
// hold): as WriteAll, but the waits for room look at wake too (-1: nothing to look at). A wait
// lasts as long as it takes until wake becomes readable (a stop is under way); from then on, or
// from the start when stopping, the rest is dropped as soon as the descriptor has taken nothing
// for kStopWaitMs. A blocking descriptor is written only once it has room, a pipe's atomic amount at a
// time, so that the write itself does not block.
bool WriteWatched(int fd, const char* data, std::size_t size, int wake, bool stopping = false);

}  // namespace Shell
