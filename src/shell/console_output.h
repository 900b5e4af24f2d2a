// The console's output, gathered and written to standard output in few calls.
//
// Once held, bytes wait in a buffer until it is full, until the program waits for input, stops or
// ends, or at the latest about 15 ms after the first of them, when a flusher thread writes them
// out, so that progress shows as it happens even when no further output follows. They reach the
// screen in the order they were put, from whichever thread.
#pragma once

#include <cstddef>

namespace Terminal {

// From now on output is held. Until then every output is written at once: only the console's
// start-up installs the exit hook that writes out what is held at the end.
void HoldOutput();

void PutOutput(const char* bytes, std::size_t count);

// Writes out everything held.
void FlushOutput();

// Writes out everything held and drops every later output, so that the termination notice comes
// last even while another thread goes on writing.
void CloseOutput();

}  // namespace Terminal
