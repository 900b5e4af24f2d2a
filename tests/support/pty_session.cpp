#include "support/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace TestSupport {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as waiting without end. A rest below one
// millisecond counts as 0, so the callers give up then.
int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// The job of the session's leader, for its SIGUSR1 handler: fg.
pid_t leadersJob = -1;

void BringToForeground(int) {
  const int saved = errno;
  tcsetpgrp(STDIN_FILENO, leadersJob);
  kill(-leadersJob, SIGCONT);
  errno = saved;
}

// In the session's leader: starts the program as a job in a group of its own, the terminal's
// foreground job unless it is to run in the background, tells its pid on report, waits for it and
// ends as it ended. SIGUSR1 brings the job to the foreground.
[[noreturn]] void RunAsJob(char** argv, int report, bool background) {
  int go[2];
  if (pipe2(go, O_CLOEXEC) != 0) _exit(126);
  const pid_t job = fork();
  if (job == 0) {
    setpgid(0, 0);
    char ready = 0;
    // Only once the job has the terminal (when it is to have it): a read before that would stop
    // it.
    if (read(go[0], &ready, 1) != 1) _exit(126);
    execv(argv[0], argv);
    _exit(127);
  }
  setpgid(job, job);
  leadersJob = job;
  ::signal(SIGUSR1, BringToForeground);
  if (!background) tcsetpgrp(STDIN_FILENO, job);
  if (write(go[1], "g", 1) != 1 || write(report, &job, sizeof job) != sizeof job) _exit(126);
  int status = 0;
  while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
  ::signal(WTERMSIG(status), SIG_DFL);
  kill(getpid(), WTERMSIG(status));
  _exit(126);
}

}  // namespace

PtySession::PtySession(const std::string& binary, const std::vector<std::string>& args,
                       const std::string& directory, Console console,
                       const std::vector<std::string>& environment, unsigned short columns) {
  int inPipe[2] = {-1, -1};
  int outPipe[2] = {-1, -1};
  if (console == Console::kPipes) {
    if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0) return;
    // Keys sent after the program has gone must fail, not kill the test.
    ::signal(SIGPIPE, SIG_IGN);
    master_ = outPipe[0];
    input_ = inPipe[1];
  } else {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
    tcgetattr(slave_, &before_);
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    input_ = master_;
  }

  int report[2] = {-1, -1};
  const bool job = console == Console::kTerminalJob || console == Console::kBackgroundJob;
  if (job && pipe2(report, O_CLOEXEC) != 0) return;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(binary.c_str()));
  for (const std::string& word : args) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);

  pid_ = fork();
  if (pid_ == 0) {
    if (console == Console::kPipes) {
      if (dup2(inPipe[0], 0) < 0 || dup2(outPipe[1], 1) < 0 || dup2(outPipe[1], 2) < 0) _exit(126);
    } else {
      // A new session with the terminal as its controlling terminal, on descriptors 0, 1 and 2.
      if (login_tty(slave_) != 0) _exit(126);
    }
    if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(126);
    for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
    // The signals the tests send, as a shell leaves them for a foreground program.
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGTSTP, SIGUSR1, SIGXCPU}) {
      ::signal(sig, SIG_DFL);
    }
    if (job) RunAsJob(argv.data(), report[1], console == Console::kBackgroundJob);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (console == Console::kPipes) {
    close(inPipe[0]);
    close(outPipe[1]);
  }
  if (job) {
    close(report[1]);
    if (read(report[0], &job_, sizeof job_) != sizeof job_) job_ = -1;
    close(report[0]);
  }
}

PtySession::~PtySession() {
  // The job is a process apart from the leader, so it needs a kill of its own.
  if (job_ > 0 && !exited_) kill(job_, SIGKILL);
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    Reap(true);
  }
  // On a terminal input_ and master_ are the same descriptor, which must be closed only once.
  if (input_ >= 0 && input_ != master_) close(input_);
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
}

void PtySession::Foreground() const {
  if (pid_ > 0) kill(pid_, SIGUSR1);
}

void PtySession::Send(std::string_view keys) {
  while (!keys.empty()) {
    const ssize_t put = write(input_, keys.data(), keys.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    keys.remove_prefix(static_cast<std::size_t>(put));
  }
}

// Makes at most one read, of up to 4096 bytes. On a timeout, an error or the end of output screen_
// stays as it was, so callers loop and check for themselves.
void PtySession::ReadScreen(int timeoutMs) {
  pollfd in{master_, POLLIN, 0};
  if (poll(&in, 1, timeoutMs) <= 0) return;
  char chunk[4096];
  const ssize_t got = read(master_, chunk, sizeof chunk);
  if (got > 0) screen_.append(chunk, static_cast<std::size_t>(got));
}

std::string PtySession::UnreadInput() const {
  std::string input;
  if (slave_ < 0) return input;
  const int flags = fcntl(slave_, F_GETFL);
  fcntl(slave_, F_SETFL, flags | O_NONBLOCK);
  char chunk[256];
  for (ssize_t got; (got = read(slave_, chunk, sizeof chunk)) > 0;) input.append(chunk, static_cast<std::size_t>(got));
  fcntl(slave_, F_SETFL, flags);
  return input;
}

void PtySession::ReadWritten() {
  for (std::size_t before = screen_.size() + 1; screen_.size() != before;) {
    before = screen_.size();
    ReadScreen(0);
  }
}

// The deadline is fixed once, so output that trickles in cannot extend the wait. Text already on
// the screen counts; pass an earlier screen().size() as from to match only newer output.
bool PtySession::WaitFor(std::string_view text, int timeoutMs, std::size_t from) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (screen_.size() < from || screen_.find(text, from) == std::string::npos) {
    const int left = MillisecondsLeft(deadline);
    if (left == 0) return false;
    ReadScreen(left);
  }
  return true;
}

// Without wait, waitpid returns 0 while the child runs, and the result is false. After a signal
// exitStatus_ keeps its -1.
bool PtySession::Reap(bool wait) {
  int status = 0;
  pid_t done = 0;
  do {
    done = waitpid(pid_, &status, wait ? 0 : WNOHANG);
  } while (done < 0 && errno == EINTR);
  if (done != pid_) return false;
  exited_ = true;
  if (WIFEXITED(status)) exitStatus_ = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) signal_ = WTERMSIG(status);
  return true;
}

bool PtySession::WaitForExit(int timeoutMs) {
  if (pid_ <= 0) return false;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!exited_ && !Reap(false)) {
    const int left = MillisecondsLeft(deadline);
    if (left == 0) {
      kill(pid_, SIGKILL);
      Reap(true);
      return false;
    }
    // Keeps reading while it waits, since a program that fills the terminal's queue would block in
    // its write and never end. The slices of at most 20 ms let the exit be noticed soon.
    ReadScreen(left < 20 ? left : 20);
  }
  // What the program wrote last is still in the terminal's queue.
  for (std::size_t before = std::string::npos; before != screen_.size();) {
    before = screen_.size();
    ReadScreen(0);
  }
  return true;
}

termios PtySession::Settings() const {
  termios now{};
  tcgetattr(slave_, &now);
  return now;
}

void PtySession::SetSettings(const termios& settings) const { tcsetattr(slave_, TCSANOW, &settings); }

// Compares field by field; the line discipline and the separate speed fields are left out.
bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace TestSupport
