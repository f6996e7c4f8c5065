#include "cli/input_file.h"

#include <cstdint>

#include "core/io/read_file.h"

namespace quillark::cli {

std::string ReadLinesFile(const std::string& path, std::string& bytes) {
  constexpr std::uint64_t kMaxBytes = 256ull << 20;
  return path == "-" ? ReadStandardInput(kMaxBytes, "256 MB", bytes) : ReadRegularFile(path, kMaxBytes, "256 MB", bytes);
}

}  // namespace quillark::cli
