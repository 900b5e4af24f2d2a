// Ending the program. Both stops close every open file, give the terminal back its settings and
// write the termination notice (line end, "===>  ", the cause, line end) before exiting.
#pragma once

namespace Shell {

// The cause is "warning"; the program always passes 1.
[[noreturn]] void StopProgram(int status);

// StopProgram for a stop signal that has arrived (StopRequested), its name as the reason.
[[noreturn]] void StopBySignal();

// A violated arithmetic precondition: the cause is "HALT called", the status 1.
[[noreturn]] void Halt();

// The normal end after Q: files closed, terminal restored, nothing written. The screen's last
// bytes are written out first; a stop signal that comes while they wait for a reader makes it a
// stop after all.
void EndProgram();

// The end of a run that only wrote its standard output (--help, --version): status 0 when every
// byte reached it; otherwise, as the GNU tools end, "quorvanel: write error: " and the system's
// reason on standard error, and status 1.
[[noreturn]] void ExitAfterOutput();

// The normal end from wherever the program is (the input ended at the menu): EndProgram, then
// exit status 0.
[[noreturn]] void ExitProgram();

// Standard input, output and error that were closed when the program was started are opened on
// /dev/null, so that nothing the program opens later takes their numbers: a closed input is then
// an input at its end, a closed output a screen that nobody sees. Called first thing.
void OpenStandardDescriptors();

}  // namespace Shell
