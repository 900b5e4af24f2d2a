#include "shell/processors.h"

#include <pthread.h>
#include <sched.h>

#include <cstring>

namespace Shell {

static_assert(sizeof(pthread_t) <= sizeof(WorkerThread::handle));

std::size_t ProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? static_cast<std::size_t>(count) : 1;
}

bool StartWorkerThread(WorkerThread& thread, void* (*routine)(void*), void* argument) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_t id{};
  const bool started = pthread_attr_setstacksize(&attributes, kWorkerStackBytes) == 0 &&
                       pthread_create(&id, &attributes, routine, argument) == 0;
  pthread_attr_destroy(&attributes);
  if (started) std::memcpy(thread.handle.data(), &id, sizeof id);
  return started;
}

void JoinWorkerThread(WorkerThread& thread) {
  pthread_t id{};
  std::memcpy(&id, thread.handle.data(), sizeof id);
  pthread_join(id, nullptr);
}

}  // namespace Shell
