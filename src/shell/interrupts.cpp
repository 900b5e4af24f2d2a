#include "shell/interrupts.h"

#include <signal.h>

namespace Terminal {

namespace {

volatile sig_atomic_t stopSignal = 0;

void OnStopSignal(int) { stopSignal = 1; }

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
  Catch(SIGINT);
  Catch(SIGTERM);
  Catch(SIGHUP);
  Ignore(SIGPIPE);
  Ignore(SIGXFSZ);
}

bool StopRequested() { return stopSignal != 0; }

}  // namespace Terminal
