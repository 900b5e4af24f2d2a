// Placeholder until this module is written.
#include "shell/main_program.h"
namespace Quorvanel {
void MainProgram(int, char**) {}
}  // namespace Quorvanel
