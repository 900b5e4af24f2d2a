// Ending the program. Both stops close every open file, give the terminal back its settings and
// write the termination notice (line end, "===>  ", the cause, line end) before exiting.
#pragma once

namespace System {

// The cause is "warning"; the program always passes 1.
[[noreturn]] void StopProgram(int status);

// A violated arithmetic precondition: the cause is "HALT called", the status 1.
[[noreturn]] void Halt();

// The normal end after Q: files closed, terminal restored, nothing written.
void EndProgram();

}  // namespace System
