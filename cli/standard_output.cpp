#include "cli/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace quillark::cli {

bool WriteStandardOutput(std::string_view bytes) {
  // Straight to the descriptor, so the reason is the one of the failing call
  // and nothing waits in a buffer to fail unnoticed at exit.
  std::fflush(stdout);
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : EIO;
      std::fprintf(stderr, "quillark-cli: cannot write standard output: %s\n", std::strerror(err));
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace quillark::cli
