// Placeholder until this module is written: just enough for the arithmetic to halt.
#include "shell/system.h"

#include <cstdio>
#include <cstdlib>

namespace System {
void StopProgram(int status) {
  std::fputs("\r\n===>  warning\r\n", stdout);
  std::exit(status);
}
void Halt() {
  std::fputs("\r\n===>  HALT called\r\n", stdout);
  std::exit(1);
}
void EndProgram() {}
}  // namespace System
