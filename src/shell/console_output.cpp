#include "shell/console_output.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "shell/interrupts.h"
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
// How long a stop waits for a writer that holds the lock: every write gives up within
// System::kStopWaitMs once a stop is under way, so this is only the limit for one that cannot.
constexpr long kStopLockNanoseconds = 3 * System::kStopWaitMs * 1'000'000L;

pthread_mutex_t outputLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t firstByte = PTHREAD_COND_INITIALIZER;

// Everything below is guarded by outputLock.
std::array<char, kCapacity> held{};
std::size_t heldCount = 0;
bool holding = false;
bool flusherRunning = false;
bool forkHandled = false;
// Read without the lock too: once the program stops, output is dropped without waiting for a
// writer that may never let go.
std::atomic<bool> closed{false};

// A console that cannot take the bytes (a closed pipe) is not the program's failure, and one that
// takes nothing while the program is stopping gets nothing more (write_all.h): once a write has
// given up, later ones do not wait again. Guarded by outputLock.
bool screenGone = false;

void WriteOut(const char* bytes, std::size_t count) {
  if (screenGone) return;
  screenGone = !System::WriteWatched(STDOUT_FILENO, bytes, count, StopSignalDescriptor());
}

void WriteHeld() {
  if (heldCount == 0) return;
  WriteOut(held.data(), heldCount);
  heldCount = 0;
}

// Standard output on an open file description of the program's own, non-blocking, when it is a
// pipe or a terminal: a write then never blocks, and every wait for room also watches for a stop.
// The description the program was given (shared with the shell and the rest of a pipeline) keeps
// its flags. A regular file keeps its description and offset, and never blocks anyway; a socket
// cannot be opened again and is written as it is.
void OwnOutputDescription() {
  struct stat info {};
  if (fstat(STDOUT_FILENO, &info) != 0) return;
  if (!S_ISFIFO(info.st_mode) && !isatty(STDOUT_FILENO)) return;
  const int flags = fcntl(STDOUT_FILENO, F_GETFL);
  if (flags < 0 || (flags & O_NONBLOCK) != 0) return;
  const int own = open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (own < 0) return;
  if (own != STDOUT_FILENO) {
    dup2(own, STDOUT_FILENO);
    close(own);
  }
}

// The realtime clock's time in nanoseconds from now, for pthread_mutex_timedlock.
timespec After(long nanoseconds) {
  timespec at{};
  clock_gettime(CLOCK_REALTIME, &at);
  at.tv_nsec += nanoseconds;
  at.tv_sec += at.tv_nsec / 1'000'000'000L;
  at.tv_nsec %= 1'000'000'000L;
  return at;
}

// The lock for the program's own threads. The wait comes in slices: a runtime that holds a signal
// back while its thread waits for a lock (ThreadSanitizer's does) hands it over between two of
// them, so that the stop it asks for reaches the writer that holds the lock. Any other wait for the
// lock is short once a stop is under way: every writer then gives up soon.
void LockOutput() {
  constexpr long kSliceNanoseconds = 10'000'000;
  for (;;) {
    const timespec limit = After(kSliceNanoseconds);
    if (pthread_mutex_timedlock(&outputLock, &limit) == 0) return;
  }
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
  LockOutput();
  OwnOutputDescription();
  screenGone = false;
  holding = true;
  pthread_mutex_unlock(&outputLock);
}

void PutOutput(const char* bytes, std::size_t count) {
  if (closed) return;
  LockOutput();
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
    WriteOut(bytes, count);
  }
  pthread_mutex_unlock(&outputLock);
}

void FlushOutput() {
  if (closed) return;
  LockOutput();
  WriteHeld();
  pthread_mutex_unlock(&outputLock);
}

void CloseOutput() {
  // Every writer that waits for room now gives up soon, so the lock comes free; one stuck in a
  // write that cannot be woken is not waited for beyond the limit, and its bytes are lost.
  AnnounceStop();
  const timespec limit = After(kStopLockNanoseconds);
  const bool locked = pthread_mutex_timedlock(&outputLock, &limit) == 0;
  if (locked) WriteHeld();
  closed = true;
  if (locked) pthread_mutex_unlock(&outputLock);
}

}  // namespace Terminal
