#include "shell/interrupts.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace Terminal {

namespace {

volatile sig_atomic_t stopSignal = 0;
// A pipe the handler writes to: waiting on it together with the keyboard closes the gap between
// testing the flag and starting to wait.
int wakeRead = -1;
int wakeWrite = -1;

void OnStopSignal(int) {
  stopSignal = 1;
  if (wakeWrite >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = write(wakeWrite, &byte, 1);
  }
}

void Catch(int signalNumber) {
  struct sigaction current {};
  // A signal the caller chose to ignore (nohup, a background job) stays ignored.
  if (sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(signalNumber, &action, nullptr);
}

void Ignore(int signalNumber) {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(signalNumber, &action, nullptr);
}

}  // namespace

void InstallSignalHandling() {
  int ends[2];
  if (wakeRead < 0 && pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
    wakeRead = ends[0];
    wakeWrite = ends[1];
  }
  Catch(SIGINT);
  Catch(SIGTERM);
  Catch(SIGHUP);
  Ignore(SIGPIPE);
  Ignore(SIGXFSZ);
}

bool StopRequested() { return stopSignal != 0; }

int StopSignalDescriptor() { return wakeRead; }

}  // namespace Terminal
