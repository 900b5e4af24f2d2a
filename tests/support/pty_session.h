// Runs a program on a real pseudo-terminal, as a user at a keyboard would: keys sent, the screen
// read back with timeouts, the exit status and the terminal's settings before and after. The same
// session can run on pipes instead, as a script that answers each question when it shows.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <string>
#include <string_view>
#include <vector>

namespace TestSupport {

// Where the program's standard input, output and error go. kTerminalJob: on the terminal, as a
// foreground job in a process group of its own, as an interactive shell starts it (the session's
// leader waits for it and ends as it ends), so that a job-control stop (SIGTSTP) stops it.
// kBackgroundJob: the same job started in the background (`quorvanel ... &`), the leader keeping
// the terminal, until Foreground().
enum class Console { kTerminal, kPipes, kTerminalJob, kBackgroundJob };

class PtySession {
 public:
  // Starts binary with args, its standard input, output and error on the terminal (or on a pipe
  // for its input and one for both outputs); directory (when not empty) is its working directory,
  // environment holds NAME=value entries added to its environment (a locale, say); the terminal
  // is 24 rows of `columns` columns.
  PtySession(const std::string& binary, const std::vector<std::string>& args,
             const std::string& directory = "", Console console = Console::kTerminal,
             const std::vector<std::string>& environment = {}, unsigned short columns = 80);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  bool started() const { return pid_ > 0; }
  // The program's process (for kTerminalJob the job, not the session's leader).
  pid_t pid() const { return job_ > 0 ? job_ : pid_; }

  // For kBackgroundJob, as `fg` does: the job gets the terminal and is continued.
  void Foreground() const;

  // Types the bytes, as the keyboard would send them.
  void Send(std::string_view keys);

  // Reads the screen until it contains text at or after position from (true), or the timeout
  // passes (false).
  bool WaitFor(std::string_view text, int timeoutMs = 10000, std::size_t from = 0);

  // Reads the screen until the program ends (true), or the timeout passes (false; the program is
  // then killed).
  bool WaitForExit(int timeoutMs = 10000);

  // What was typed and is still waiting in the terminal for a reader (as the terminal's settings
  // deliver it), taken out; for a terminal session whose program has ended.
  std::string UnreadInput() const;

  // Reads whatever the program has written, without waiting.
  void ReadWritten();

  // Everything the program has written so far.
  const std::string& screen() const { return screen_; }
  int exitStatus() const { return exitStatus_; }  // -1 while running or after a signal
  int signal() const { return signal_; }

  // The terminal's settings as the program found them, and as they are now.
  const termios& settingsBefore() const { return before_; }
  termios Settings() const;
  // Changes them, as a shell does while the program is stopped.
  void SetSettings(const termios& settings) const;

 private:
  void ReadScreen(int timeoutMs);
  bool Reap(bool wait);

  int master_ = -1;  // the screen's side: the terminal's master, or the outputs' pipe
  int input_ = -1;   // where keys go: the master again, or the input pipe
  int slave_ = -1;   // kept open so that the settings outlive the program
  pid_t pid_ = -1;
  pid_t job_ = -1;
  bool exited_ = false;
  int exitStatus_ = -1;
  int signal_ = 0;
  termios before_{};
  std::string screen_;
};

// The fields a program can change: modes and control characters.
bool SameSettings(const termios& a, const termios& b);

}  // namespace TestSupport
