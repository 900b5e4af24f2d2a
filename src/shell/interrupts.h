// Signals that ask the program to stop, and the ones it must survive.
#pragma once

namespace Terminal {

// SIGINT, SIGTERM and SIGHUP only raise a flag, which the next console read or output acts on;
// they are installed without SA_RESTART so that a read waiting for a key returns. SIGPIPE and
// SIGXFSZ are ignored, so that a write to a closed pipe or past `ulimit -f` fails instead of
// killing the program.
void InstallSignalHandling();

bool StopRequested();

}  // namespace Terminal
