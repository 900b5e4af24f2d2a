// The program's progress characters go to standard output, where the benchmark report goes too:
// while one of these lives, standard output goes to /dev/null. The console output is held and
// written in few calls, as in the program after its start-up.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "shell/console_output.h"

namespace BenchSupport {

class QuietConsole {
 public:
  QuietConsole() {
    std::cout.flush();
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
    Terminal::HoldOutput();
  }
  ~QuietConsole() {
    Terminal::FlushOutput();
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }
  QuietConsole(const QuietConsole&) = delete;
  QuietConsole& operator=(const QuietConsole&) = delete;

 private:
  int saved_;
};

}  // namespace BenchSupport
