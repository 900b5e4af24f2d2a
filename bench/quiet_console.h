// The program's progress characters go to standard output, where the benchmark report goes too:
// while one of these lives, standard output goes to /dev/null, or to the terminal BENCH_CONSOLE
// names (a tmux pane's tty, say, for the figures of a screen that has to show them). The console
// output is held and written in few calls, as in the program after its start-up.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "shell/console_output.h"

namespace BenchSupport {

class QuietConsole {
 public:
  QuietConsole() {
    std::cout.flush();
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    const char* console = std::getenv("BENCH_CONSOLE");
    const int null = open(console != nullptr ? console : "/dev/null", O_WRONLY | O_NOCTTY);
    dup2(null, STDOUT_FILENO);
    close(null);
    Shell::HoldOutput();
  }
  ~QuietConsole() {
    Shell::FlushOutput();
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }
  QuietConsole(const QuietConsole&) = delete;
  QuietConsole& operator=(const QuietConsole&) = delete;

 private:
  int saved_;
};

}  // namespace BenchSupport
