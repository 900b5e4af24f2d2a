// Signals: the ones that ask the program to stop, the ones it must survive, and the ones that
// stop, continue or end it while it has the terminal in raw mode.
#pragma once

namespace Shell {

// SIGINT, SIGTERM, SIGHUP and the other signals that would end the program without a fault
// (SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ) only raise a flag,
// which the next console read or output acts on, and make StopSignalDescriptor readable, so that a
// wait for a key or for room on the screen ends at once. SIGPIPE is ignored, and so is the SIGXFSZ
// the system itself sends at `ulimit -f`, so that a write to a closed pipe or past the limit fails
// instead of killing the program. SIGTSTP gives the terminal back its original settings
// before the program stops, and SIGCONT puts raw mode back (after SIGSTOP too, which no program
// sees coming). Every other signal that would end the program gives the terminal back its
// settings first, then ends it as that signal does; a signal that its caller ignores, or that
// someone else handles already (a sanitizer's runtime), is left as it is.
void InstallSignalHandling();

bool StopRequested();

// The stop signal that arrived ("SIGINT", "SIGTERM", "SIGUSR1", ...), or "" before one has.
const char* StopSignalName();

// How many times the program has been continued after a stop (SIGCONT): a wait that sees it
// change knows that someone else may have written on the terminal meanwhile.
unsigned ContinueCount();

// Becomes readable at each continue, so that a wait for a key sees it even when it comes just
// before the wait begins; DrainContinues empties it. -1 before InstallSignalHandling.
int ContinueDescriptor();
void DrainContinues();

// Becomes readable when a stop signal has arrived or the program has begun to stop
// (AnnounceStop); -1 before InstallSignalHandling. It stays readable from then on.
int StopSignalDescriptor();

// Makes StopSignalDescriptor readable without raising the flag: the program is stopping on its
// own account (a file error, a halt), and whoever waits for room on the screen must not wait for
// ever.
void AnnounceStop();

// Holding stops over a step that a stop must not split: an output's rename and the flush of its
// folder, up to the success text that reports it. From HoldStops to ReleaseStops a stop request
// (SIGINT, SIGTERM, SIGHUP) is not acted on (StopRequested is false), though it still ends the
// waits for the screen, and a signal that would end the program waits too. ReleaseStops lets a
// held signal end the program at once; a held stop request is acted on by the next console read
// or output, as any other. Holds do not nest. Main thread only.
void HoldStops();
void ReleaseStops();

}  // namespace Shell
