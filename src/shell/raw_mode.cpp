#include "shell/raw_mode.h"

#include <termios.h>
#include <unistd.h>

namespace Terminal {

namespace {

termios savedSettings{};
int rawFd = -1;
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
  // TCSANOW rather than TCSAFLUSH: keys typed during start-up must not be lost.
  if (tcsetattr(fd, TCSANOW, &raw) != 0) return false;
  rawFd = fd;
  return true;
}

void LeaveRawMode() {
  if (rawFd < 0) return;
  tcsetattr(rawFd, TCSANOW, &savedSettings);
  rawFd = -1;
}

int SavedEraseCharacter() {
  if (!haveSaved || savedSettings.c_cc[VERASE] == _POSIX_VDISABLE) return -1;
  return savedSettings.c_cc[VERASE];
}

}  // namespace Terminal
