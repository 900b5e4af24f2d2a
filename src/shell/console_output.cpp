#include "shell/console_output.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "shell/write_all.h"

namespace Terminal {

namespace {

// The timed write-out is a small thread rather than a POSIX timer: a timer's signal would break
// into the program's reads, writes and waits, and its handler could not take the lock. The thread
// waits on a condition variable until the buffer gets its first byte, sleeps for the hold time and
// writes out what has gathered by then. The pthread objects have static initialisers and no
// destructors, so that exit() never tears them down under a waiting flusher.
constexpr std::size_t kCapacity = 4096;
constexpr long kHoldNanoseconds = 15'000'000;

pthread_mutex_t outputLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t firstByte = PTHREAD_COND_INITIALIZER;

// Everything below is guarded by outputLock.
std::array<char, kCapacity> held{};
std::size_t heldCount = 0;
bool holding = false;
bool closed = false;
bool flusherRunning = false;
bool forkHandled = false;

void WriteHeld() {
  if (heldCount == 0) return;
  // A console that cannot take the bytes (a closed pipe) is not the program's failure.
  System::WriteAll(STDOUT_FILENO, held.data(), heldCount);
  heldCount = 0;
}

void* Flusher(void*) {
  pthread_mutex_lock(&outputLock);
  for (;;) {
    while (heldCount == 0) pthread_cond_wait(&firstByte, &outputLock);
    pthread_mutex_unlock(&outputLock);
    timespec hold{0, kHoldNanoseconds};
    while (nanosleep(&hold, &hold) != 0 && errno == EINTR) {
    }
    pthread_mutex_lock(&outputLock);
    WriteHeld();
  }
}

// A fork (the tests' death tests) copies neither the flusher nor a lock it might hold: the held
// bytes are written out before, and the child starts a flusher of its own when it writes.
void BeforeFork() {
  pthread_mutex_lock(&outputLock);
  WriteHeld();
}

void AfterForkInParent() { pthread_mutex_unlock(&outputLock); }

void AfterForkInChild() {
  flusherRunning = false;
  const pthread_cond_t fresh = PTHREAD_COND_INITIALIZER;
  firstByte = fresh;
  pthread_mutex_unlock(&outputLock);
}

bool StartFlusher() {
  if (!forkHandled) {
    forkHandled = pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild) == 0;
    if (!forkHandled) return false;
  }
  // Every signal blocked in the flusher: the stop signals stay with the program's own threads,
  // whose waits they are meant to end.
  sigset_t all;
  sigset_t saved;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &saved);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const bool started = pthread_create(&thread, &attributes, Flusher, nullptr) == 0;
  pthread_attr_destroy(&attributes);
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  return started;
}

void Hold(const char* bytes, std::size_t count) {
  if (heldCount == 0 && count > 0) pthread_cond_signal(&firstByte);
  while (count > 0) {
    if (heldCount == kCapacity) WriteHeld();
    const std::size_t part = std::min(count, kCapacity - heldCount);
    std::memcpy(held.data() + heldCount, bytes, part);
    heldCount += part;
    bytes += part;
    count -= part;
  }
}

}  // namespace

void HoldOutput() {
  pthread_mutex_lock(&outputLock);
  holding = true;
  pthread_mutex_unlock(&outputLock);
}

void PutOutput(const char* bytes, std::size_t count) {
  pthread_mutex_lock(&outputLock);
  // A system that refuses the thread gets its output written at once, as before holding.
  if (holding && !flusherRunning) {
    flusherRunning = StartFlusher();
    holding = flusherRunning;
  }
  if (closed) {
    // Dropped: the program is stopping.
  } else if (holding) {
    Hold(bytes, count);
  } else {
    System::WriteAll(STDOUT_FILENO, bytes, count);
  }
  pthread_mutex_unlock(&outputLock);
}

void FlushOutput() {
  pthread_mutex_lock(&outputLock);
  WriteHeld();
  pthread_mutex_unlock(&outputLock);
}

void CloseOutput() {
  pthread_mutex_lock(&outputLock);
  WriteHeld();
  closed = true;
  pthread_mutex_unlock(&outputLock);
}

}  // namespace Terminal
