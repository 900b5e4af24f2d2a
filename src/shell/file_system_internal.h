// For the file services and the benchmark that measures what the flush to stable storage costs;
// the program's modules close through FileClose.
#pragma once

#include "shell/file_system.h"

namespace Shell::Internal {

// FileClose without the flush of the file and of its folder.
bool CloseUnflushed(FileRecord& f);

}  // namespace Shell::Internal
