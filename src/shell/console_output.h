// The console's output, gathered and written to standard output in few calls.
//
// Once held, bytes wait in a buffer until it is full, until the program waits for input, stops or
// ends, or at the latest about 15 ms after the first of them, when a flusher thread writes them
// out, so that progress shows as it happens even when no further output follows. Progress signs
// are only counted (PutProgress) and written by the flusher, so a block loop never waits on the
// screen. They reach the
// screen in the order they were put, from whichever thread. A screen that takes nothing (a pipe
// that nobody reads, a terminal on hold) holds the writer up until it does, or until a stop comes:
// then the bytes are dropped (write_all.h), so that no writer keeps the program from stopping.
#pragma once

#include <cstddef>

namespace Shell {

// From now on output is held. Until then every output is written at once: only the console's
// start-up installs the exit hook that writes out what is held at the end. Standard output, when
// it is a pipe or a terminal, gets a non-blocking open file description of the program's own.
void HoldOutput();

void PutOutput(const char* bytes, std::size_t count);

// `count` progress signs (+), counted rather than held: the flusher writes them when the screen
// takes them, so that the thread that counts never waits for the screen however slow it is. They
// keep their place among the bytes put from the counting thread (after the bytes before them,
// before the bytes after them), and a flush or close writes them out as held bytes are. Before
// output is held they are written at once, as any output.
void PutProgress(std::size_t count);

// Writes out everything held.
void FlushOutput();

// The system's error (errno) of the first write to standard output that failed, 0 while none has.
int OutputError();

// Whether the last byte that reached standard output ended a line (true before any): a line
// written after it on the same screen starts on a line of its own.
bool OutputEndsLine();

// Writes out everything held and drops every later output, so that the termination notice comes
// last even while another thread goes on writing. Whatever the screen does, it returns within a
// fraction of a second: it announces the stop, so that every wait for room gives up.
void CloseOutput();

}  // namespace Shell
