#include "shell/write_all.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace System {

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

}  // namespace System
