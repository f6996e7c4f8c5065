#include "cli/standard_output.h"

#include <cstdio>
#include <unistd.h>

#include <string>

#include "core/io/write_all.h"

namespace quillark::cli {

bool WriteStandardOutput(std::string_view bytes) {
  // Straight to the descriptor, so the reason is the one of the failing call
  // and nothing waits in a buffer to fail unnoticed at exit; a reader that
  // stopped reading holds it only until a stop signal (WriteAll).
  std::fflush(stdout);
  std::string error;
  if (WriteAll(STDOUT_FILENO, bytes, error)) return true;
  std::fprintf(stderr, "quillark-cli: cannot write standard output: %s\n", error.c_str());
  return false;
}

}  // namespace quillark::cli
