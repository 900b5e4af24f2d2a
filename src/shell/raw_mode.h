// The keyboard's terminal settings: raw mode while the program runs, the user's settings after.
#pragma once

namespace Shell {

// Saves the settings of the terminal on fd and switches it to raw mode. False when fd is not a
// terminal (nothing is changed then).
bool EnterRawMode(int fd);

// Puts the saved settings back; does nothing when raw mode is not on. Safe to call repeatedly.
void LeaveRawMode();

// The erase character of the saved settings (what the Backspace key sends), or -1 when there is
// none.
int SavedEraseCharacter();

// The suspend character of the saved settings (normally Ctrl-Z), or -1 when there is none or the
// user's settings send no signals from the keyboard.
int SavedSuspendCharacter();

// Whether fd is a terminal; nothing about it is changed.
bool IsTerminal(int fd);

// The width in columns of the terminal on fd, or 0 when it has none or does not say.
int TerminalColumns(int fd);

// Whether this process's group is the foreground of the terminal on fd (or fd has no foreground
// to ask about).
bool InForeground(int fd);

// For the signal handlers, and safe to call from one. GiveBackSettings puts the user's settings
// back while raw mode stays on (the program is about to stop or to end on a signal);
// TakeRawModeAgain applies raw mode again once the program goes on, unless raw mode has been left
// meanwhile.
void GiveBackSettings();
void TakeRawModeAgain();

}  // namespace Shell
