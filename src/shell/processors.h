// How many processors the program may run on, and threads of its own to run on them.
#pragma once

#include <array>
#include <cstddef>

namespace Shell {

// The processors of the program's CPU affinity (so `taskset -c 0,1` gives 2); at least 1.
std::size_t ProcessorCount();

// A worker thread's stack. The powers need a few tens of KiB; on the system's default stack of
// 8 MiB (std::thread's), a thread's end took a tenth of a millisecond or more (its stack handed
// back to the system, and a heap of its own that its state's last free had made), which the end
// of every file on all processors waited for once per worker.
inline constexpr std::size_t kWorkerStackBytes = std::size_t{1} << 20;

struct WorkerThread {
  alignas(8) std::array<unsigned char, 8> handle{};
};

// Starts routine(argument) on a new thread of kWorkerStackBytes; false when the system refuses.
[[nodiscard]] bool StartWorkerThread(WorkerThread& thread, void* (*routine)(void*), void* argument);
// Waits until the thread's routine has returned.
void JoinWorkerThread(WorkerThread& thread);

}  // namespace Shell
