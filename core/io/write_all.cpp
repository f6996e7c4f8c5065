#include "core/io/write_all.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace quillark {

namespace {

std::atomic<WriteInterrupt> g_interrupt{nullptr};

// How long one wait for room lasts before the interrupt is asked again.
constexpr int kWaitSliceMs = 200;

}  // namespace

void SetWriteInterrupt(WriteInterrupt interrupt) { g_interrupt.store(interrupt); }

bool WriteAll(int fd, std::string_view bytes, std::string& error) {
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  while (!bytes.empty()) {
    if (!regular) {
      // Room first, then at most PIPE_BUF bytes: a pipe that has room takes
      // that much without blocking, so a blocking descriptor waits only here.
      for (;;) {
        if (const WriteInterrupt interrupt = g_interrupt.load())
          if (const char* why = interrupt()) {
            error = why;
            return false;
          }
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, kWaitSliceMs);
        if (ready > 0) break;  // room, or an error the write reports
        if (ready < 0 && errno != EINTR) {
          error = std::strerror(errno);
          return false;
        }
      }
    }
    const std::size_t chunk = regular ? bytes.size() : std::min<std::size_t>(bytes.size(), PIPE_BUF);
    const ssize_t n = ::write(fd, bytes.data(), chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      error = std::strerror(n < 0 ? errno : EIO);
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace quillark
