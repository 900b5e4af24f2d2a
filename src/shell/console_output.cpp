#include "shell/console_output.h"

#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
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

namespace Shell {

namespace {

// The timed write-out is a small thread rather than a POSIX timer: a timer's signal would break
// into the program's reads, writes and waits, and its handler could not take the lock. The thread
// waits on a semaphore, posted when the buffer gets its first byte or the count of progress signs
// its first sign (a post needs no lock, so counting a sign never waits for a writer), sleeps for
// the hold time and writes out what has gathered by then. The pthread objects have static
// initialisers, and none of them nor the semaphore has a destructor, so that exit() never tears
// them down under a waiting flusher.
constexpr std::size_t kCapacity = 4096;
constexpr long kHoldNanoseconds = 15'000'000;
// How long a stop waits for a writer that holds the lock: every write gives up within
// Shell::kStopWaitMs once a stop is under way, so this is only the limit for one that cannot.
constexpr long kStopLockNanoseconds = 3 * Shell::kStopWaitMs * 1'000'000L;

pthread_mutex_t outputLock = PTHREAD_MUTEX_INITIALIZER;
// Set up when the first flusher starts, and again in a forked child.
sem_t flusherCue;

// The progress signs counted and not yet written: they come after every held byte. Counted
// without the lock, taken under it.
std::atomic<std::size_t> signsCounted{0};
// A flusher runs and output is held: signs may be counted.
std::atomic<bool> countingSigns{false};
constexpr auto kSigns = [] {
  std::array<char, 1024> signs{};
  signs.fill('+');
  return signs;
}();

// put(bytes, size) for `signs` signs, as many at a time as kSigns holds.
template <typename Put>
void PutSigns(std::size_t signs, Put&& put) {
  while (signs > 0) {
    const std::size_t part = std::min(signs, kSigns.size());
    put(kSigns.data(), part);
    signs -= part;
  }
}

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
// Read by the stop after the output is closed, and by --help's end.
std::atomic<int> outputError{0};
std::atomic<bool> endsLine{true};

// Nothing goes out once the output is closed: the termination notice comes last, even when the
// flusher wakes for signs counted just before the close.
void WriteOut(const char* bytes, std::size_t count) {
  if (screenGone || closed || count == 0) return;
  screenGone = !Shell::WriteWatched(STDOUT_FILENO, bytes, count, StopSignalDescriptor());
  if (screenGone) {
    int expected = 0;
    outputError.compare_exchange_strong(expected, errno != 0 ? errno : EIO);
  }
  endsLine = bytes[count - 1] == '\n';
}

void WriteHeld() {
  if (heldCount == 0) return;
  WriteOut(held.data(), heldCount);
  heldCount = 0;
}

// At a stop, the counted signs go out for at most this long: a screen that takes them slowly (a
// slow link far behind a fast loop) must not hold the stop up for minutes; the rest are dropped,
// as every byte is for a screen that takes nothing.
constexpr long kStopSignsNanoseconds = 10 * Shell::kStopWaitMs * 1'000'000L;

bool Before(const timespec& limit) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec < limit.tv_sec || (now.tv_sec == limit.tv_sec && now.tv_nsec < limit.tv_nsec);
}

// Writes one part of the counted signs; true when more are left. The flusher lets the lock go
// between parts, so that a stop, or any other output, waits for at most one part to reach a slow
// screen, never for a long run of them.
bool WriteSignsPart() {
  const std::size_t signs = signsCounted.exchange(0);
  const std::size_t part = std::min(signs, kSigns.size());
  if (part > 0) WriteOut(kSigns.data(), part);
  if (signs > part) signsCounted.fetch_add(signs - part);
  return signs > part && !closed;
}

// The held bytes, then the signs counted after them.
void WriteEverything() {
  WriteHeld();
  PutSigns(signsCounted.exchange(0), WriteOut);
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

// A cue that finds nothing to write (its bytes went out with an earlier one) costs one empty
// round.
void* Flusher(void*) {
  for (;;) {
    while (sem_wait(&flusherCue) != 0 && errno == EINTR) {
    }
    timespec hold{0, kHoldNanoseconds};
    while (nanosleep(&hold, &hold) != 0 && errno == EINTR) {
    }
    pthread_mutex_lock(&outputLock);
    WriteHeld();
    bool more = WriteSignsPart();
    pthread_mutex_unlock(&outputLock);
    while (more) {
      pthread_mutex_lock(&outputLock);
      more = WriteSignsPart();
      pthread_mutex_unlock(&outputLock);
    }
  }
}

// A fork (the tests' death tests) copies neither the flusher nor a lock it might hold: the held
// bytes and signs are written out before, and the child starts a flusher of its own when it writes.
void BeforeFork() {
  pthread_mutex_lock(&outputLock);
  WriteEverything();
}

void AfterForkInParent() { pthread_mutex_unlock(&outputLock); }

void AfterForkInChild() {
  flusherRunning = false;
  countingSigns = false;
  signsCounted = 0;
  pthread_mutex_unlock(&outputLock);
}

bool StartFlusher() {
  if (!forkHandled) {
    forkHandled = pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild) == 0;
    if (!forkHandled) return false;
  }
  // A flusher's cue starts afresh: in a forked child the old one may have been copied mid-post.
  if (sem_init(&flusherCue, 0, 0) != 0) return false;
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
  if (heldCount == 0 && count > 0) sem_post(&flusherCue);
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
    countingSigns = flusherRunning;
  }
  if (closed) {
    // Dropped: the program is stopping.
  } else if (holding) {
    // The signs counted so far come first.
    PutSigns(signsCounted.exchange(0), Hold);
    Hold(bytes, count);
  } else {
    WriteOut(bytes, count);
  }
  pthread_mutex_unlock(&outputLock);
}

void PutProgress(std::size_t count) {
  if (closed || count == 0) return;
  if (!countingSigns) {
    // Not held yet, or no flusher to write the signs: as any output, which starts the flusher.
    PutSigns(count, PutOutput);
    return;
  }
  if (signsCounted.fetch_add(count, std::memory_order_relaxed) == 0) sem_post(&flusherCue);
}

void FlushOutput() {
  if (closed) return;
  LockOutput();
  WriteEverything();
  pthread_mutex_unlock(&outputLock);
}

int OutputError() { return outputError; }

bool OutputEndsLine() { return endsLine; }

void CloseOutput() {
  // Every writer that waits for room now gives up soon, so the lock comes free; one stuck in a
  // write that cannot be woken is not waited for beyond the limit, and its bytes are lost.
  AnnounceStop();
  const timespec limit = After(kStopLockNanoseconds);
  const bool locked = pthread_mutex_timedlock(&outputLock, &limit) == 0;
  if (locked) {
    WriteHeld();
    const timespec signsLimit = After(kStopSignsNanoseconds);
    while (!screenGone && Before(signsLimit) && WriteSignsPart()) {
    }
    signsCounted = 0;
  }
  closed = true;
  if (locked) pthread_mutex_unlock(&outputLock);
}

}  // namespace Shell
