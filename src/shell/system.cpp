// Placeholder until this module is written.
#include "shell/system.h"
namespace System {
void EndProgram() {}
}  // namespace System
