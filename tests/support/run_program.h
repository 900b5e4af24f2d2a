// Runs a program as a user would from a script: standard input from a string, the screen
// (standard output and error together) captured, the exit status returned.
#pragma once

#include <string>
#include <vector>

namespace TestSupport {

// What the program writes when it stops (on standard error): a line end, "===>  warning" and a
// line end.
inline const std::string kStopped = "\r\n===>  warning\r\n";

// A stop as standard error shows it when it is no terminal: the reason's line, then the notice.
inline std::string StoppedBecause(const std::string& reason) {
  return "quorvanel: " + reason + "\n" + kStopped;
}

struct RunResult {
  std::string screen;     // everything written to standard output and standard error
  int exitStatus = -1;    // exit status, or -1 when ended by a signal
  int signal = 0;         // the signal that ended it, or 0
  bool timedOut = false;  // killed after the timeout
};

struct RunOptions {
  std::string directory;               // working directory; empty: the current one
  std::vector<std::string> environment; // extra NAME=value entries
  int timeoutSeconds = 60;
  bool closeInput = false;             // standard input closed at once instead of a pipe
  std::vector<std::string> prefix;     // a command to run it under (for example setpriv ...)
};

RunResult RunProgram(const std::string& binary, const std::vector<std::string>& args,
                     const std::string& input, const RunOptions& options = {});

// As RunProgram, with standard input, output and error on a terminal of their own and the input
// typed ahead, as by a person who knows the questions: a person at a terminal, to whom a refused
// answer is put again. The terminal passes the keys on as they are (no echo of its own, no line
// editing, no signals from keys), so the screen is the program's bytes alone; its settings are
// those the program finds and gives back. The input should end the run (a Q): a terminal's input
// does not end.
RunResult RunTyped(const std::string& binary, const std::vector<std::string>& args,
                   const std::string& input, const RunOptions& options = {});

// The normal program, and the test build whose start-up seed is the given number; with
// QUORVANEL_TEST_BUILD=scalar in the test's environment, their builds without the vector and the
// AVX2 roads, with QUORVANEL_TEST_BUILD=avx2 those without the vector road, with
// QUORVANEL_TEST_BUILD=named those without files that have no name (every output under a named
// temporary file).
std::string ProgramPath();
std::string SeededProgramPath();
// The build without files that have no name, whatever the run: for tests of its roads alone.
std::string NamedFilesProgramPath();
RunOptions Seeded(unsigned seed, const std::string& directory);

}  // namespace TestSupport
