#include "cli/input_file.h"

#include <cstdio>

#include "core/io/read_file.h"

namespace quillark::cli {

std::string ReadLinesFile(const std::string& path, std::string& bytes) {
  if (path == "-") {
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) bytes.append(buffer, n);
    if (std::ferror(stdin)) return "cannot read standard input";
    return {};
  }
  return ReadRegularFile(path, 256ull << 20, "256 MB", bytes);
}

}  // namespace quillark::cli
