#include "support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <utmp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace TestSupport {

namespace {

[[noreturn]] void ExecChild(const std::string& binary, const std::vector<std::string>& args,
                            const RunOptions& options, int inFd, int outFd) {
  // The pipes are close-on-exec, but the copies dup2 makes are not, so the program keeps just
  // these.
  dup2(inFd, 0);
  dup2(outFd, 1);
  dup2(outFd, 2);
  if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
  for (const std::string& entry : options.environment) putenv(const_cast<char*>(entry.c_str()));
  std::vector<char*> argv;
  for (const std::string& word : options.prefix) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(const_cast<char*>(binary.c_str()));
  for (const std::string& word : args) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  // An ignored signal stays ignored across exec, and RunProgram ignores SIGPIPE in the test
  // process from its first run on.
  signal(SIGPIPE, SIG_DFL);
  execvp(argv[0], argv.data());
  _exit(127);
}

using Deadline = std::chrono::steady_clock::time_point;

// Milliseconds until the deadline; at it, the child is killed, the run marked as timed out and 0
// returned.
int MillisecondsLeft(Deadline deadline, pid_t pid, RunResult& result) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (left.count() > 0) return static_cast<int>(left.count());
  kill(pid, SIGKILL);
  result.timedOut = true;
  return 0;
}

// Waits for the child's end and records how it ended.
void Reap(pid_t pid, RunResult& result) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
}

}  // namespace

RunResult RunProgram(const std::string& binary, const std::vector<std::string>& args,
                     const std::string& input, const RunOptions& options) {
  int inPipe[2];
  int outPipe[2];
  if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0) return {};
  // The input is in the pipe before the program starts, as far as the pipe holds it: a program that
  // looks for waiting input at start-up must find it there however loaded the machine is.
  std::size_t written = 0;
  fcntl(inPipe[1], F_SETFL, O_NONBLOCK);
  if (!options.closeInput && !input.empty()) {
    const ssize_t put = write(inPipe[1], input.data(), input.size());
    if (put > 0) written = static_cast<std::size_t>(put);
  }
  const pid_t pid = fork();
  if (pid == 0) {
    if (options.closeInput) {
      close(inPipe[0]);
      inPipe[0] = open("/dev/null", O_RDONLY);
    }
    ExecChild(binary, args, options, inPipe[0], outPipe[1]);
  }
  close(inPipe[0]);
  close(outPipe[1]);
  signal(SIGPIPE, SIG_IGN);

  RunResult result;
  int inFd = inPipe[1];
  if (options.closeInput || written == input.size()) {
    close(inFd);
    inFd = -1;
  }
  const Deadline deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
  for (;;) {
    const int left = MillisecondsLeft(deadline, pid, result);
    if (left == 0) break;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {inFd, POLLOUT, 0}};
    const int n = poll(fds, inFd >= 0 ? 2 : 1, left);
    if (n < 0 && errno == EINTR) continue;
    if (fds[0].revents != 0) {
      char chunk[65536];
      const ssize_t got = read(outPipe[0], chunk, sizeof chunk);
      if (got <= 0) break;
      result.screen.append(chunk, static_cast<std::size_t>(got));
    }
    if (inFd >= 0 && fds[1].revents != 0) {
      const ssize_t put = write(inFd, input.data() + written, input.size() - written);
      if (put > 0) written += static_cast<std::size_t>(put);
      if (put < 0 && errno != EAGAIN) written = input.size();
      if (written == input.size()) {
        close(inFd);
        inFd = -1;
      }
    }
  }
  if (inFd >= 0) close(inFd);
  close(outPipe[0]);
  Reap(pid, result);
  return result;
}

RunResult RunTyped(const std::string& binary, const std::vector<std::string>& args,
                   const std::string& input, const RunOptions& options) {
  int master = -1;
  int slave = -1;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 80;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return {};
  termios settings{};
  tcgetattr(slave, &settings);
  cfmakeraw(&settings);
  tcsetattr(slave, TCSANOW, &settings);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(master, F_SETFL, O_NONBLOCK);
  // Typed before the program starts, as far as the terminal holds it; the rest as it reads.
  std::size_t written = 0;
  const ssize_t put = write(master, input.data(), input.size());
  if (put > 0) written = static_cast<std::size_t>(put);
  const pid_t pid = fork();
  if (pid == 0) {
    if (login_tty(slave) != 0) _exit(126);
    ExecChild(binary, args, options, STDIN_FILENO, STDOUT_FILENO);
  }
  close(slave);
  RunResult result;
  const Deadline deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
  for (;;) {
    const int left = MillisecondsLeft(deadline, pid, result);
    if (left == 0) break;
    pollfd fds{master, static_cast<short>(POLLIN | (written < input.size() ? POLLOUT : 0)), 0};
    const int n = poll(&fds, 1, left);
    if (n < 0 && errno == EINTR) continue;
    if ((fds.revents & POLLIN) != 0) {
      char chunk[65536];
      const ssize_t got = read(master, chunk, sizeof chunk);
      if (got <= 0 && errno != EAGAIN) break;
      if (got > 0) result.screen.append(chunk, static_cast<std::size_t>(got));
    } else if ((fds.revents & (POLLHUP | POLLERR)) != 0) {
      break;  // every holder of the terminal's other side has gone
    }
    if (written < input.size() && (fds.revents & POLLOUT) != 0) {
      const ssize_t more = write(master, input.data() + written, input.size() - written);
      if (more > 0) written += static_cast<std::size_t>(more);
    }
  }
  close(master);
  Reap(pid, result);
  return result;
}

namespace {

// QUORVANEL_TEST_BUILD, set by CTest for the further runs of the suites that run the program:
// "scalar" picks the build without the vector and the AVX2 roads, "avx2" the one without the
// vector road, "named" the one without files that have no name.
std::string Build() {
  const char* build = std::getenv("QUORVANEL_TEST_BUILD");
  return build == nullptr ? std::string() : std::string(build);
}

}  // namespace

std::string ProgramPath() {
  const std::string build = Build();
  if (build == "scalar") return QUORVANEL_SCALAR_BINARY;
  if (build == "avx2") return QUORVANEL_AVX2_BINARY;
  if (build == "named") return QUORVANEL_NAMED_BINARY;
  return QUORVANEL_BINARY;
}

std::string SeededProgramPath() {
  const std::string build = Build();
  if (build == "scalar") return QUORVANEL_SCALAR_SEEDED_BINARY;
  if (build == "avx2") return QUORVANEL_AVX2_SEEDED_BINARY;
  if (build == "named") return QUORVANEL_NAMED_SEEDED_BINARY;
  return QUORVANEL_SEEDED_BINARY;
}

std::string NamedFilesProgramPath() { return QUORVANEL_NAMED_BINARY; }

// The seed acts only in a program built with the test clock, so pair this with SeededProgramPath.
// Seed 7 becomes the entry QUORVANEL_TEST_SEED=7.
RunOptions Seeded(unsigned seed, const std::string& directory) {
  RunOptions options;
  options.directory = directory;
  options.environment.push_back("QUORVANEL_TEST_SEED=" + std::to_string(seed));
  return options;
}

}  // namespace TestSupport
