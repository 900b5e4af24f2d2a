/*
 * Counts the bits of the affinity mask; a kernel mask larger than cpu_set_t gives 1.
 */
#include "shell/processors.h"

#include <sched.h>

namespace Shell {

std::size_t ProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? static_cast<std::size_t>(count) : 1;
}

}  // namespace Shell
