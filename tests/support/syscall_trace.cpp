#include "support/syscall_trace.h"

#include <poll.h>
#include <signal.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>

#include "support/temp_dir.h"

namespace TestSupport {

namespace {

// strace -xx writes every byte of a string or a path as \xHH.
std::string Unhex(std::string_view text) {
  std::string bytes;
  for (std::size_t at = 0; at + 4 <= text.size() && text.compare(at, 2, "\\x") == 0; at += 4) {
    bytes += static_cast<char>(std::stoi(std::string(text.substr(at + 2, 2)), nullptr, 16));
  }
  return bytes;
}

// The result stands after the last " = "; an error is a negative number. No " = " can stand in
// the arguments, which -xx writes in hexadecimal.
bool Succeeded(std::string_view line) {
  const std::size_t equals = line.rfind(" = ");
  return equals != std::string_view::npos && equals + 3 < line.size() && line[equals + 3] != '-';
}

std::size_t Digits(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && std::isdigit(static_cast<unsigned char>(text[n]))) ++n;
  return n;
}

// A descriptor as -y writes it, 3<path>, at the start of text: its length there, or 0.
std::size_t Descriptor(std::string_view text, int& fd, std::string& path) {
  const std::size_t n = Digits(text);
  const std::size_t end = text.find('>', n);
  if (n == 0 || n == text.size() || text[n] != '<' || end == std::string_view::npos) return 0;
  fd = std::stoi(std::string(text.substr(0, n)));
  path = Unhex(text.substr(n + 1, end - n - 1));
  return end + 1;
}

// The result at the end of the line; openat's is the descriptor it opened.
void Finish(SystemCall& call, std::string_view line) {
  call.ok = Succeeded(line);
  if (call.name == "openat" && call.ok)
    Descriptor(line.substr(line.rfind(" = ") + 3), call.fd, call.path);
}

// Every string argument, up to the result (the paths of openat, rename and unlink).
std::vector<std::string> QuotedStrings(std::string_view args) {
  std::vector<std::string> strings;
  const std::size_t end = args.rfind(" = ");
  for (std::size_t at = args.find('"'); at < end; at = args.find('"', at)) {
    const std::size_t close = args.find('"', at + 1);
    if (close == std::string_view::npos) break;
    strings.push_back(Unhex(args.substr(at + 1, close - at - 1)));
    at = close + 1;
  }
  return strings;
}

}  // namespace

void TraceInto(RunOptions& options, const std::string& tracePath, const std::string& more) {
  // Every thread (-f), the path of every descriptor (-y), every string whole and in hexadecimal.
  options.prefix = {"strace", "-f", "-y", "-xx", "-s", "1048576"};
  // The kernel's table differs by processor (aarch64 has no rename or unlink, only their *at
  // forms): a name marked ? may be absent from it.
  options.prefix.insert(
      options.prefix.end(),
      {"-e",
       "trace=openat,write,fsync,fdatasync,close,?rename,?renameat,renameat2,?unlink,unlinkat" +
           more,
       "-o", tracePath, "--"});
  NoLeakCheck(options);
}

bool HaveStrace() { return RunProgram("strace", {"-V"}, "").exitStatus == 0; }

std::vector<std::string> UnderStrace(const std::vector<std::string>& options, const std::string& logPath) {
  std::vector<std::string> command = {"-f", "-o", logPath};
  command.insert(command.end(), options.begin(), options.end());
  command.push_back("--");
  return command;
}

namespace {

// Polls the condition every millisecond until it holds; false after timeoutMs.
template <typename Condition>
bool WaitUntil(const Condition& condition, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    poll(nullptr, 0, 1);
  }
  return true;
}

}  // namespace

pid_t WaitUntilStopped(const std::string& logPath, std::size_t nth, int timeoutMs, PtySession* screen) {
  pid_t held = -1;
  bool gone = false;
  WaitUntil(
      [&] {
        if (screen != nullptr) screen->ReadWritten();
        // The thread the nth SIGSTOP came to, and whether it has stopped since. A SIGCONT ends
        // the stop of every thread, those still on their way to it included.
        std::string signalled;
        bool stopped = false;
        std::size_t signals = 0;
        std::istringstream log(ReadFile(logPath));
        for (std::string line; std::getline(log, line);) {
          const std::string thread = line.substr(0, line.find(' '));
          if (line.find("--- SIGSTOP {") != std::string::npos) {
            if (++signals > nth) break;
            signalled = thread;
          } else if (signals == nth && thread == signalled &&
                     line.find("--- stopped by SIGSTOP ---") != std::string::npos) {
            stopped = true;
          }
        }
        gone = !signalled.empty() && !std::filesystem::exists("/proc/" + signalled);
        if (!stopped || gone) return gone;
        held = static_cast<pid_t>(std::stoi(signalled));
        return true;
      },
      timeoutMs);
  return gone ? -1 : held;
}

std::vector<std::string> HeldAtReads(const std::string& program, const std::string& input, int from,
                                     const std::string& logPath) {
  std::vector<std::string> args = UnderStrace(
      {"-P", input, "-e", "trace=read", "-e", "inject=read:signal=SIGSTOP:when=" + std::to_string(from) + "+"},
      logPath);
  args.push_back(program);
  return args;
}

pid_t HoldWhenShown(PtySession& session, const std::string& logPath, std::string_view text, std::size_t& held) {
  held = 1;
  // The screen is read all the while, so that the program's output never fills the terminal;
  // what it wrote before a hold is there to read at the hold.
  pid_t program = WaitUntilStopped(logPath, held, 10000, &session);
  while (program > 0 && session.screen().find(text) == std::string::npos) {
    kill(program, SIGCONT);
    program = WaitUntilStopped(logPath, ++held, 10000, &session);
  }
  return program;
}

void LetGo(PtySession& session, const std::string& logPath, pid_t program, std::size_t held) {
  while (program > 0) {
    kill(program, SIGCONT);
    program = WaitUntilStopped(logPath, ++held, 10000, &session);
  }
}

void NoLeakCheck(RunOptions& options) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  options.environment.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                                (asan != nullptr && *asan != 0 ? ":" : "") + "detect_leaks=0");
}

std::vector<SystemCall> ReadTrace(const std::string& tracePath) {
  std::vector<SystemCall> calls;
  // A call that another thread interrupted is finished on a later line of the same thread.
  std::map<std::string, std::size_t> unfinished;
  std::istringstream in(ReadFile(tracePath));
  for (std::string line; std::getline(in, line);) {
    std::string_view rest = line;
    std::string thread;
    if (const std::size_t n = Digits(rest); n > 0 && n < rest.size() && rest[n] == ' ') {
      thread = std::string(rest.substr(0, n));
      rest.remove_prefix(n + 1);
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    }
    if (rest.starts_with("<... ")) {
      if (const auto found = unfinished.find(thread); found != unfinished.end()) {
        Finish(calls[found->second], rest);
        unfinished.erase(found);
      }
      continue;
    }
    const std::size_t open = rest.find('(');
    if (open == std::string_view::npos || rest.starts_with("+++") || rest.starts_with("---"))
      continue;
    SystemCall call;
    call.name = std::string(rest.substr(0, open));
    std::string_view args = rest.substr(open + 1);
    if (call.name.starts_with("rename")) call.name = "rename";
    if (call.name.starts_with("unlink")) call.name = "unlink";
    if (call.name == "openat" || call.name == "rename" || call.name == "unlink") {
      call.names = QuotedStrings(args);
      call.creates = args.find("O_CREAT") != std::string_view::npos;
      call.writes = args.find("O_WRONLY") != std::string_view::npos ||
                    args.find("O_RDWR") != std::string_view::npos;
    } else if (const std::size_t n = Descriptor(args, call.fd, call.path); n > 0) {
      args.remove_prefix(n);
      if (args.starts_with(", \"")) call.data = Unhex(args.substr(3, args.find('"', 3) - 3));
    }
    if (rest.find("<unfinished ...>") != std::string_view::npos) {
      unfinished[thread] = calls.size();
    } else {
      Finish(call, rest);
    }
    calls.push_back(std::move(call));
  }
  return calls;
}

Screen ScreenOf(const std::vector<SystemCall>& calls) {
  Screen screen;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].name != "write" || (calls[i].fd != 1 && calls[i].fd != 2)) continue;
    screen.text += calls[i].data;
    screen.callOf.insert(screen.callOf.end(), calls[i].data.size(), i);
  }
  return screen;
}

bool IsTemporaryOf(const std::string& path, const std::string& target) {
  const std::size_t slash = target.rfind('/') + 1;
  const std::string start = target.substr(0, slash) + "." + target.substr(slash) + ".quorvanel-";
  return path.size() == start.size() + 6 && path.compare(0, start.size(), start) == 0 &&
         path.find('/', start.size()) == std::string::npos;
}

}  // namespace TestSupport
