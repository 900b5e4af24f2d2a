// How many processors the program may run on.
#pragma once

#include <cstddef>

namespace Shell {

// The processors of the program's CPU affinity (so `taskset -c 0,1` gives 2); at least 1.
std::size_t ProcessorCount();

}  // namespace Shell
