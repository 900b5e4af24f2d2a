#include "shell/interrupts.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <iterator>

#include "shell/console_output.h"
#include "shell/file_system.h"
#include "shell/raw_mode.h"

namespace Shell {

namespace {

// Set and read by handlers that may run on any thread, a worker's too: lock-free atomics are safe
// there, and a volatile sig_atomic_t is so only for a handler on the thread that reads it.
std::atomic<int> stopSignal{0};
// See HoldStops: whether stops are held, and a signal that came meanwhile to end the program.
std::atomic<int> holding{0};
std::atomic<int> heldSignal{0};
std::atomic<unsigned> continues{0};
// A pipe the handler writes to: waiting on it together with the keyboard (or the screen) closes
// the gap between testing the flag and starting to wait.
int wakeRead = -1;
int wakeWrite = -1;
// The same for continues; this one is drained.
int continueRead = -1;
int continueWrite = -1;

struct StopSignal {
  int number;
  const char* name;
};

// Signals that ask the program to stop, with the names its reason gives them. The first three are
// the ones a user or a service manager sends on purpose; the others would end the program at once
// (a limit reached, a stray kill), and so leave behind a screen and a folder as unexplained as a
// crash.
constexpr StopSignal kStopSignals[] = {
    {SIGINT, "SIGINT"},   {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"},   {SIGQUIT, "SIGQUIT"},
    {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"}, {SIGALRM, "SIGALRM"}, {SIGVTALRM, "SIGVTALRM"},
    {SIGPROF, "SIGPROF"}, {SIGXCPU, "SIGXCPU"}, {SIGXFSZ, "SIGXFSZ"}};
constexpr int kFirstOtherStopSignal = 3;

// Signals whose default action ends the program, apart from the stop signals and SIGPIPE. The
// real-time signals are added at run time.
constexpr int kEndingSignals[] = {SIGILL,  SIGTRAP, SIGABRT,   SIGBUS, SIGFPE,
                                  SIGSEGV, SIGSYS,  SIGSTKFLT, SIGIO,  SIGPWR};

void Wake() {
  if (wakeWrite < 0) return;
  const char byte = 1;
  // The pipe is never drained: once it is full it is readable all the same.
  [[maybe_unused]] const ssize_t ignored = write(wakeWrite, &byte, 1);
}

void OnStopSignal(int signalNumber) {
  const int saved = errno;
  stopSignal = signalNumber;
  Wake();
  errno = saved;
}

void SetHandler(int signalNumber, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signalNumber, &action, nullptr);
}

// The SIGXFSZ the system sends to a write past `ulimit -f` comes from the program itself: that
// write fails (EFBIG) and is reported as the file error it is. One sent by anyone else is a stop.
void OnFileSizeSignal(int signalNumber, siginfo_t* info, void*) {
  if (info != nullptr && info->si_code == SI_USER && info->si_pid == getpid()) return;
  OnStopSignal(signalNumber);
}

// The shell's job control stops the program: the user's settings go back first, since the shell
// that takes the terminal over expects them. The program then stops as SIGTSTP would have stopped
// it, and takes raw mode up again when it is continued.
void OnTerminalStop(int signalNumber) {
  const int saved = errno;
  GiveBackSettings();
  SetHandler(signalNumber, SIG_DFL, 0);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  raise(signalNumber);
  // Blocked while its handler runs: unblocked, it is delivered here, and the program stops.
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  SetHandler(signalNumber, OnTerminalStop, SA_RESTART);
  TakeRawModeAgain();
  errno = saved;
}

// After any stop, SIGSTOP included: whoever had the terminal meanwhile may have changed it.
void OnContinue(int) {
  const int saved = errno;
  continues.fetch_add(1);
  if (continueWrite >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = write(continueWrite, &byte, 1);
  }
  TakeRawModeAgain();
  errno = saved;
}

// The terminal first and no unfinished output left behind, then the end that the signal asked
// for: the same status for the parent, a core dump where the signal makes one.
void OnEndingSignal(int signalNumber) {
  // A fault comes back from the same instruction and cannot wait; the others can.
  const bool fault = signalNumber == SIGSEGV || signalNumber == SIGBUS || signalNumber == SIGFPE ||
                     signalNumber == SIGILL || signalNumber == SIGTRAP || signalNumber == SIGSYS ||
                     signalNumber == SIGABRT;
  if (holding != 0 && !fault) {
    heldSignal = signalNumber;
    return;
  }
  GiveBackSettings();
  Shell::UnlinkUnfinishedOutputs();
  SetHandler(signalNumber, SIG_DFL, 0);
  // Pending until this handler returns (or, for a fault, raised again by the same instruction).
  raise(signalNumber);
}

void Catch(int signalNumber) {
  struct sigaction current {};
  // A signal the caller chose to ignore (nohup, a background job) stays ignored.
  if (sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) return;
  SetHandler(signalNumber, OnStopSignal, 0);
}

// Only a signal still at its default action: one that is ignored stays ignored, and one that
// someone else handles (a sanitizer's runtime, a test harness) stays theirs.
void CatchIfDefault(int signalNumber, void (*handler)(int), int flags = SA_RESTART) {
  struct sigaction current {};
  if (sigaction(signalNumber, nullptr, &current) != 0) return;
  if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL) {
    SetHandler(signalNumber, handler, flags);
  }
}

void Ignore(int signalNumber) { SetHandler(signalNumber, SIG_IGN, 0); }

void CatchFileSizeSignal() {
  struct sigaction current {};
  if (sigaction(SIGXFSZ, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
      current.sa_handler == SIG_IGN) {
    return;
  }
  struct sigaction action {};
  action.sa_sigaction = OnFileSizeSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO;
  sigaction(SIGXFSZ, &action, nullptr);
}

// Above the standard descriptors, whatever is open at start-up: a closed standard input must
// never become the wake-up pipe, or the program would wait for keys from itself.
int AboveStandardDescriptors(int fd) {
  if (fd > STDERR_FILENO) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  close(fd);
  return moved;
}

}  // namespace

void InstallSignalHandling() {
  int ends[2];
  if (wakeRead < 0 && pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
    wakeRead = AboveStandardDescriptors(ends[0]);
    wakeWrite = AboveStandardDescriptors(ends[1]);
  }
  if (continueRead < 0 && pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
    continueRead = AboveStandardDescriptors(ends[0]);
    continueWrite = AboveStandardDescriptors(ends[1]);
  }
  for (std::size_t i = 0; i < kFirstOtherStopSignal; ++i) Catch(kStopSignals[i].number);
  // The others only where nobody else has taken them (a profiler's SIGPROF, a runtime's SIGUSR1).
  for (std::size_t i = kFirstOtherStopSignal; i < std::size(kStopSignals); ++i) {
    if (kStopSignals[i].number != SIGXFSZ) CatchIfDefault(kStopSignals[i].number, OnStopSignal, 0);
  }
  CatchFileSizeSignal();
  Ignore(SIGPIPE);
  CatchIfDefault(SIGTSTP, OnTerminalStop);
  SetHandler(SIGCONT, OnContinue, SA_RESTART);
  for (const int signalNumber : kEndingSignals) CatchIfDefault(signalNumber, OnEndingSignal);
  for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) {
    CatchIfDefault(signalNumber, OnEndingSignal);
  }
}

bool StopRequested() { return stopSignal != 0 && holding == 0; }

const char* StopSignalName() {
  for (const StopSignal& known : kStopSignals) {
    if (known.number == stopSignal) return known.name;
  }
  return "";
}

unsigned ContinueCount() { return continues.load(); }

int ContinueDescriptor() { return continueRead; }

void DrainContinues() {
  char bytes[64];
  while (continueRead >= 0 && read(continueRead, bytes, sizeof bytes) > 0) {
  }
}

int StopSignalDescriptor() { return wakeRead; }

void AnnounceStop() { Wake(); }

void HoldStops() { holding = 1; }

// A held signal goes through its handler again, now that nothing is held: the terminal, the
// outputs still unfinished, and the end the signal asks for. The screen gets what it was told
// before (the success text), as a stop gives it, within the stop's bounds.
void ReleaseStops() {
  holding = 0;
  const int held = heldSignal;
  heldSignal = 0;
  if (held == 0) return;
  CloseOutput();
  OnEndingSignal(held);
}

}  // namespace Shell
