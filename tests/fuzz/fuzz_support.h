// What every fuzz target shares: a stop or a halt of the program unwinds back to the target as
// Stopped, files live in a private directory on a memory file system, and the keys the program
// reads come from a file put on standard input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace FuzzSupport {

// Thrown where the program would end: by Shell::StopProgram (halt false) or Shell::Halt.
struct Stopped {
  bool halt = false;
};

// Makes the private directory (under /dev/shm when it exists) the working directory and sends
// the console output to /dev/null. Called once, from LLVMFuzzerInitialize.
void Setup();

// Replaces standard input by the given keys and starts the console on them, as the program does
// at start-up with no command-line words.
void StartConsole(std::string_view keys);

void WriteBytes(const char* name, std::string_view bytes);
std::string ReadBytes(const char* name);
bool Exists(const char* name);

// Names in the working directory other than the expected ones, for "nothing written elsewhere".
bool OnlyTheseEntries(std::initializer_list<std::string_view> names);

// Runs body; true when it came to its end, false when the program stopped or halted (the kind in
// stop).
template <typename Body>
bool RunUntilStop(Body body, Stopped& stop) {
  try {
    body();
    return true;
  } catch (const Stopped& s) {
    stop = s;
    return false;
  }
}

// The harness aborts here, so that libFuzzer records the input as a crash.
[[noreturn]] void Fail(const char* what);

}  // namespace FuzzSupport
