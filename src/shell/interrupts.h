// Signals that ask the program to stop, and the ones it must survive.
#pragma once

namespace Terminal {

// SIGINT, SIGTERM and SIGHUP only raise a flag, which the next console read or output acts on,
// and make StopSignalDescriptor readable, so that a wait for a key ends at once. SIGPIPE and
// SIGXFSZ are ignored, so that a write to a closed pipe or past `ulimit -f` fails instead of
// killing the program.
void InstallSignalHandling();

bool StopRequested();

// Becomes readable when a stop signal has arrived; -1 before InstallSignalHandling.
int StopSignalDescriptor();

}  // namespace Terminal
