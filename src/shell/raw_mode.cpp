#include "shell/raw_mode.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>

namespace Shell {

namespace {

termios savedSettings{};
termios rawSettings{};
// The terminal in raw mode, or -1. The signal handlers read it, from any thread.
std::atomic<int> rawFd{-1};
bool haveSaved = false;

}  // namespace

bool EnterRawMode(int fd) {
  LeaveRawMode();  // a second start must not save raw mode as the user's settings
  if (!isatty(fd) || tcgetattr(fd, &savedSettings) != 0) return false;
  haveSaved = true;
  termios raw = savedSettings;
  // No break-to-SIGINT, no CR-to-NL mapping (Enter is told apart here), no parity check, no
  // stripping of bit 8, no Ctrl-S/Ctrl-Q flow control (both are keys like any other).
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
  // No output processing: the program writes CR LF itself, so the screen gets exactly its bytes.
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  // Eight-bit characters.
  raw.c_cflag |= CS8;
  // No echo (the line editor echoes), no line buffering, no Ctrl-V literal-next, and no signals
  // from the keyboard: Ctrl-C arrives as the byte 3 and is handled where it is read.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
  // A read returns as soon as one byte is there, and waits for it without a timeout.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  rawSettings = raw;
  // TCSANOW rather than TCSAFLUSH: keys typed during start-up must not be lost.
  if (tcsetattr(fd, TCSANOW, &raw) != 0) return false;
  rawFd = fd;
  return true;
}

void LeaveRawMode() {
  // Off first: a SIGCONT handler that runs meanwhile must not switch raw mode on again.
  const int fd = rawFd.exchange(-1);
  if (fd >= 0) tcsetattr(fd, TCSANOW, &savedSettings);
}

int SavedEraseCharacter() {
  if (!haveSaved || savedSettings.c_cc[VERASE] == _POSIX_VDISABLE) return -1;
  return savedSettings.c_cc[VERASE];
}

int SavedSuspendCharacter() {
  if (!haveSaved || (savedSettings.c_lflag & ISIG) == 0) return -1;
  if (savedSettings.c_cc[VSUSP] == _POSIX_VDISABLE) return -1;
  return savedSettings.c_cc[VSUSP];
}

bool IsTerminal(int fd) { return isatty(fd) != 0; }

int TerminalColumns(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

bool InForeground(int fd) {
  const pid_t foreground = tcgetpgrp(fd);
  return foreground < 0 || foreground == getpgrp();
}

void GiveBackSettings() {
  const int fd = rawFd;
  if (fd >= 0) tcsetattr(fd, TCSANOW, &savedSettings);
}

void TakeRawModeAgain() {
  const int fd = rawFd;
  if (fd < 0) return;
  tcsetattr(fd, TCSANOW, &rawSettings);
  // LeaveRawMode may have run between the test and the call: then its settings win.
  if (rawFd < 0) tcsetattr(fd, TCSANOW, &savedSettings);
}

}  // namespace Shell
