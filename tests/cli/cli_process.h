// Helpers for the tests that run the built quillark-cli as a process.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace quillark::testing {

// The whole file, or "" when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The exit status from a wait status, or -1 when the process did not exit normally.
inline int ExitStatus(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1; }

// Runs a shell command line and returns its exit status as ExitStatus does.
inline int RunShell(const std::string& command) { return ExitStatus(std::system(command.c_str())); }

}  // namespace quillark::testing
