// The process's resident memory, for benchmarks that report what a run holds.
#pragma once

#include <fstream>
#include <string>

namespace quillark::bench {

// Resident memory now, in MB (VmRSS of /proc/self/status); 0 when unknown.
inline double ResidentMb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

}  // namespace quillark::bench
