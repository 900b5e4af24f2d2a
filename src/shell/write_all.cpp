#include "shell/write_all.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace Shell {

namespace {

// How a write waits for room: as long as it takes until a stop is under way (wake readable), from
// then on at most kStopWaitMs at a time.
struct Waiting {
  int wake;
  bool bounded;
};

// True once fd has room (or an error that the next write reports); false when a bounded wait ends
// without room.
bool WaitForRoom(int fd, Waiting& waiting) {
  for (;;) {
    pollfd fds[2] = {{fd, POLLOUT, 0}, {waiting.wake, POLLIN, 0}};
    const nfds_t count = !waiting.bounded && waiting.wake >= 0 ? 2 : 1;
    const int ready = poll(fds, count, waiting.bounded ? kStopWaitMs : -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    if (fds[0].revents != 0) return true;
    waiting.bounded = true;
  }
}

}  // namespace

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = write(fd, data, size);
    if (put > 0) {
      data += put;
      size -= static_cast<std::size_t>(put);
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Someone else made the descriptor non-blocking: wait until it takes bytes again.
      pollfd out{fd, POLLOUT, 0};
      if (poll(&out, 1, -1) < 0 && errno != EINTR) return false;
    } else {
      return false;
    }
  }
  return true;
}

bool WriteWatched(int fd, const char* data, std::size_t size, int wake, bool stopping) {
  Waiting waiting{wake, stopping};
  const int flags = fcntl(fd, F_GETFL);
  const bool nonBlocking = flags >= 0 && (flags & O_NONBLOCK) != 0;
  while (size > 0) {
    if (!nonBlocking && !WaitForRoom(fd, waiting)) return false;
    const std::size_t part = nonBlocking ? size : std::min<std::size_t>(size, PIPE_BUF);
    const ssize_t put = write(fd, data, part);
    if (put > 0) {
      data += put;
      size -= static_cast<std::size_t>(put);
    } else if (put < 0 && errno == EINTR) {
      continue;  // the next wait looks at the stop
    } else if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitForRoom(fd, waiting)) return false;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace Shell
